#include "db/dataset.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <optional>

#include "db/dataset_impl.h"
#include "db/pool.h"
#include "db/text_errors.h"
#include "db/transaction.h"

namespace db {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Dataset: declaration

Dataset::Dataset(std::shared_ptr<Pool> pool, std::string name)
    : pool_(std::move(pool)), name_(std::move(name)), impl_(std::make_unique<Impl>()) {}

Dataset::~Dataset() {
    notify(DatasetChange::Destroyed);
    observers_.clear();
    clearRows();
}

void Dataset::requireClosed(const char* what) const {
    if (active()) throw UsageError(std::string("Feche o dataset ") + name_ + " antes de " + what + ".");
}

void Dataset::setSql(std::string text) {
    requireClosed("trocar o seu comando");
    ParsedSql parsed = parseSql(text);
    sqlText_ = std::move(text);
    countSqlText_.clear();
    parsed_ = std::move(parsed);
    params_.reshape(parsed_.names);
}

Field& Dataset::addField(std::string name, FieldType type, int size, int scale) {
    requireClosed("declarar campos");
    if (findField(name)) throw UsageError("O dataset " + name_ + " já tem o campo " + name + ".");
    declared_ = true;
    fields_.push_back(std::unique_ptr<Field>(new Field(*this, std::move(name), type, size, scale)));
    fields_.back()->index_ = fields_.size() - 1;
    if (type != FieldType::Lookup && type != FieldType::Count) fields_.back()->slot_ = 0;
    return *fields_.back();
}

Field& Dataset::addKey(std::string name) { return addField(std::move(name), FieldType::Key, 0, 0); }
Field& Dataset::addInteger(std::string name) { return addField(std::move(name), FieldType::Integer, 0, 0); }
Field& Dataset::addInt64(std::string name) { return addField(std::move(name), FieldType::Int64, 0, 0); }
Field& Dataset::addDate(std::string name) { return addField(std::move(name), FieldType::Date, 0, 0); }
Field& Dataset::addDateTime(std::string name) { return addField(std::move(name), FieldType::DateTime, 0, 0); }
Field& Dataset::addTime(std::string name) { return addField(std::move(name), FieldType::Time, 0, 0); }
Field& Dataset::addText(std::string name, int width) { return addField(std::move(name), FieldType::Text, width, 0); }
Field& Dataset::addFixedText(std::string name, int width) {
    return addField(std::move(name), FieldType::FixedText, width, 0);
}
Field& Dataset::addDecimal(std::string name, int scale) {
    return addField(std::move(name), FieldType::Decimal, 15, scale);
}
Field& Dataset::addExactDecimal(std::string name, int digits) {
    return addField(std::move(name), FieldType::ExactDecimal, digits, 0);
}
Field& Dataset::addBlob(std::string name) { return addField(std::move(name), FieldType::Blob, 0, 0); }

Field& Dataset::addLookup(std::string name, int width, std::string keyField, Dataset& source, std::string sourceKey,
                          std::string sourceResult) {
    Field& f = addField(std::move(name), FieldType::Lookup, width, 0);
    f.keyField_ = std::move(keyField);
    f.source_ = &source;
    f.sourceKey_ = std::move(sourceKey);
    f.sourceResult_ = std::move(sourceResult);
    return f;
}

Field& Dataset::addCount(std::string name, std::string fieldName) {
    Field& f = addField(std::move(name), FieldType::Count, 0, 0);
    f.keyField_ = std::move(fieldName);
    return f;
}

void Dataset::setUpdateTable(std::string table) { updateTable_ = std::move(table); }

void Dataset::setCachedUpdates(bool cached) {
    requireClosed("mudar o modo de gravação");
    cached_ = cached;
}

void Dataset::setReadOnly(bool readOnly) { readOnly_ = readOnly; }

Field* Dataset::findField(std::string_view name) {
    for (auto& f : fields_)
        if (equalsIgnoreCase(f->name(), name)) return f.get();
    return nullptr;
}

Field& Dataset::fieldByName(std::string_view name) {
    if (Field* f = findField(name)) return *f;
    throw UsageError("O dataset " + name_ + " não tem o campo \"" + std::string(name) + "\".");
}

const Field& Dataset::fieldByName(std::string_view name) const {
    return const_cast<Dataset*>(this)->fieldByName(name);
}

std::size_t Dataset::fieldIndex(std::string_view name) const { return fieldByName(name).index_; }

// ---------------------------------------------------------------------------------------------
// Dataset: opening and reading

void Dataset::open() {
    if (active()) return;
    if (beforeOpen) beforeOpen(*this);
    if (parsed_.empty()) throw UsageError("O dataset " + name_ + " não tem comando.");
    for (auto& f : fields_)
        if (f->isLookup() || f->isAggregate()) fieldIndex(f->keyField_);
    countKnown_ = false;
    readRows(0);
    state_ = DatasetState::Browse;
    current_ = rows_.empty() ? npos : 0;
    bof_ = true;
    eof_ = rows_.empty();
    modified_ = false;
    if (!indexName_.empty()) resort();
    if (afterRead) afterRead(*this);
    notify(DatasetChange::Opened);
}

namespace {

// Keeps the one number a count statement returns.
struct CountSink : RowSink {
    std::size_t count = 0;
    bool found = false;
    void columns(const std::vector<Column>&) override {}
    void row(const char* const* v, const unsigned long*) override {
        found = v[0] != nullptr;
        if (v[0]) count = static_cast<std::size_t>(std::strtoull(v[0], nullptr, 10));
    }
};

// Keeps the first column of every row: the keys of a page, in order.
struct KeySink : RowSink {
    std::vector<std::int64_t> keys;
    void columns(const std::vector<Column>&) override {}
    void row(const char* const* v, const unsigned long*) override {
        if (v[0]) keys.push_back(std::strtoll(v[0], nullptr, 10));
    }
};

// The names the page's own parameters take; a screen's statement never uses them.
constexpr const char* kPageRows = "vialuna_pagina_linhas";
constexpr const char* kPageStart = "vialuna_pagina_inicio";
constexpr const char* kPageKey = "vialuna_pagina_chave";

}  // namespace

void Dataset::setPageReading(std::size_t rows, std::string order, std::string countSql) {
    requireClosed("mudar a leitura por página");
    if (rows > 0 && cached_) throw UsageError("O dataset " + name_ + " guarda alterações e não pode ser lido por página.");
    pageRows_ = rows;
    pageOrderText_ = std::move(order);
    countSqlText_ = std::move(countSql);
    pageStart_ = 0;
    countKnown_ = false;
}

std::size_t Dataset::totalCount() const {
    if (!pagedReading()) return rows_.size();
    // counted_ holds the rows read, so this never goes below zero.
    return counted_ + rows_.size() - rowsRead_;
}

namespace {

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

bool endsWithWord(std::string_view text, std::string_view word) {
    if (text.size() <= word.size()) return false;
    const char before = text[text.size() - word.size() - 1];
    return (before == ' ' || before == '\t' || before == '\n' || before == ')' || before == '`') &&
           equalsIgnoreCase(text.substr(text.size() - word.size()), word);
}

}  // namespace

// The order of a page: the chosen index's field first (a text by its collation alone), then the
// program's order split at its top-level commas, all of it reversed when the index descends, as
// the local indexes order the rows in memory. The field and the program's order (the key last)
// are what an index of the table holds, so the database reads the page from it instead of
// sorting the whole search.
std::vector<Dataset::OrderTerm> Dataset::pageOrderTerms() const {
    std::vector<OrderTerm> terms;
    std::string chosen;
    bool reversed = false;
    for (const Index& i : indexes_) {
        if (indexName_.empty() || !equalsIgnoreCase(i.name, indexName_)) continue;
        const Field& f = fieldByName(i.field);
        chosen = f.name();
        reversed = i.descending;
        terms.push_back({quoteName(chosen), reversed});
        // The key alone is a total order.
        if (f.type() == FieldType::Key) return terms;
        break;
    }
    std::string term;
    const auto flush = [&] {
        std::string t = trimmed(term);
        term.clear();
        if (t.empty()) return;
        bool descending = false;
        if (endsWithWord(t, "desc")) {
            descending = true;
            t = trimmed(std::string_view(t).substr(0, t.size() - 4));
        } else if (endsWithWord(t, "asc")) {
            t = trimmed(std::string_view(t).substr(0, t.size() - 3));
        }
        // The chosen field again adds nothing to the order.
        if (!chosen.empty() && (equalsIgnoreCase(t, chosen) || t == quoteName(chosen))) return;
        terms.push_back({std::move(t), descending != reversed});
    };
    int depth = 0;
    char quote = 0;
    for (char c : pageOrderText_) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            flush();
            continue;
        }
        term += c;
    }
    flush();
    return terms;
}

std::string Dataset::pageOrder() const {
    std::string order;
    for (const OrderTerm& t : pageOrderTerms()) order += (order.empty() ? "" : ", ") + t.expression + (t.descending ? " desc" : "");
    return order;
}

void Dataset::readRows(std::size_t start) {
    Loader loader;
    loader.onColumns = [this](const std::vector<Column>& c) { bindColumns(c); };
    loader.onRow = [this](const char* const* v, const unsigned long* l) { loadRow(v, l); };
    try {
        Outcome out;
        {
            Pool::Lease lease = pool_->acquire();
            try {
                if (!pagedReading()) {
                    out = lease->run(parsed_, params_, &loader);
                } else {
                    out = readPage(*lease, start, loader);
                }
            } catch (const Error& e) {
                throwIfTextNotStorable(e, this);
                throw;
            }
        }
        if (!out.resultSet) throw UsageError("O comando do dataset " + name_ + " não retorna registros.");
    } catch (...) {
        clearRows();
        if (!declared_) fields_.clear();
        throw;
    }
    if (rows_.capacity() > rows_.size() + rows_.size() / 4) rows_.shrink_to_fit();
    impl_->trimArena(rows_);
}

// Counts, in the database, the rows that come before the row in the page's order, instead of
// reading every key. First the row's values of the order's terms go into session variables; then
// the rows before them are counted term by term (ascending, NULL comes first; descending, last;
// NULLs tie with each other), the key, the last term, breaking every tie. The variables are
// constants to the count, so it reads the order's index over the range before the row alone.
// Unless `exact`, it counts from the nearer end: the rows after the row are taken from the
// search's count (which may be stale: the caller checks the page).
// npos when the result lacks the key.
std::size_t Dataset::positionOf(std::int64_t key, bool exact) {
    const std::vector<OrderTerm> terms = pageOrderTerms();
    std::string values;
    for (std::size_t i = terms.size(); i-- > 0;)
        values = "@vialuna_valor_" + std::to_string(i) + " := " + terms[i].expression + (values.empty() ? "" : ", ") + values;
    // The rows before the row in the order, or after it when `reversed`.
    const auto condition = [&](bool reversed) {
        std::string before;
        for (std::size_t i = terms.size(); i-- > 0;) {
            const std::string& e = terms[i].expression;
            const std::string v = "@vialuna_valor_" + std::to_string(i);
            const std::string earlier = terms[i].descending != reversed
                                            ? "(" + e + " is not null and (" + v + " is null or " + e + " > " + v + "))"
                                            : "(" + v + " is not null and (" + e + " is null or " + e + " < " + v + "))";
            before = before.empty() ? earlier : "(" + earlier + " or (" + e + " <=> " + v + " and " + before + "))";
        }
        return before;
    };
    const std::string k = quoteName(fields_[keyIndex()]->name());
    Params params = params_;
    params.add(kPageKey).setInteger(key);
    const std::size_t total = totalCount();
    const bool fromNearerEnd = !exact && countKnown_ && total > 2 * pageRows_;
    Pool::Lease lease = pool_->acquire();
    const Outcome row = lease->runFreshlyPrepared(
        parseSql("select " + values + " from (" + sqlText_ + "\n) as vialuna_linha where " + k + " = :" + kPageKey), params,
        nullptr);
    if (row.affectedRows == 0) return npos;
    CountSink count;
    if (!fromNearerEnd) {
        lease->runFreshlyPrepared(parseSql("select count(*) from (" + sqlText_ + "\n) as vialuna_pagina where " + condition(false)),
                                  params_, &count);
        return count.count;
    }
    // Counted on both sides, a stretch four times longer each time, so that the rows read are
    // of the order of the row's distance from the nearer end.
    params.add(kPageRows);
    const ParsedSql bounded[2] = {
        parseSql("select count(*) from (select 1 from (" + sqlText_ + "\n) as vialuna_pagina where " + condition(false) +
                 " limit :" + kPageRows + ") as vialuna_antes"),
        parseSql("select count(*) from (select 1 from (" + sqlText_ + "\n) as vialuna_pagina where " + condition(true) +
                 " limit :" + kPageRows + ") as vialuna_depois")};
    for (std::size_t stretch = 2 * pageRows_;; stretch *= 4) {
        const std::size_t most = std::min(stretch, total / 2 + 1);
        params.byName(kPageRows).setInteger(static_cast<std::int64_t>(most));
        lease->runFreshlyPrepared(bounded[0], params, &count);
        if (count.count < most) return count.count;
        lease->runFreshlyPrepared(bounded[1], params, &count);
        if (count.count < most) return count.count < total ? total - 1 - count.count : 0;
        // More than half on both sides: the count is stale.
        if (most > total / 2) break;
    }
    lease->runFreshlyPrepared(parseSql("select count(*) from (" + sqlText_ + "\n) as vialuna_pagina where " + condition(false)),
                              params_, &count);
    return count.count;
}

bool Dataset::readPageOf(std::int64_t key) {
    const std::string name = fields_[keyIndex()]->name();
    for (const bool exact : {false, true}) {
        const std::size_t at = positionOf(key, exact);
        if (at == npos) return false;
        readPageAt(at / pageRows_ * pageRows_);
        if (locate(name, key)) return true;
        // Missed: the result changed since it was counted. Counted again, from the start.
        countKnown_ = false;
    }
    return false;
}

bool Dataset::locateKey(std::int64_t key) {
    if (!active() || keyIndex() == npos) return false;
    const std::string name = fields_[keyIndex()]->name();
    if (locate(name, key)) return true;
    if (!pagedReading()) return false;
    return readPageOf(key);
}

// A page in two statements: first the keys of its rows in the page's order, which reads only the
// columns the search and the order name (an index alone, when one holds them); then those rows
// by their keys, so that what each row costs (the counts of a package, say) is paid for the page
// only. The statements keep one shape whatever the page, so the server prepares them once.
Outcome Dataset::readPage(Connection& conn, std::size_t& start, Loader& loader) {
    const std::size_t k = keyIndex();
    if (k == npos) throw UsageError("O dataset " + name_ + " não tem campo chave para ser lido por página.");
    const std::string key = quoteName(fields_[k]->name());
    const ParsedSql keysSql = parseSql("select " + key + " from (" + sqlText_ + "\n) as vialuna_pagina order by " +
                                       pageOrder() + " limit :" + kPageRows + " offset :" + kPageStart);
    Params params = params_;
    params.add(kPageRows).setInteger(static_cast<std::int64_t>(pageRows_));
    params.add(kPageStart).setInteger(static_cast<std::int64_t>(start));
    KeySink keys;
    // A page in the back half of a counted search is read from its end, in the reversed order,
    // so that the offset skips the rows after it rather than those before.
    const std::size_t end = std::min(counted_, start + pageRows_);
    if (countKnown_ && start > 0 && start >= counted_ / 2 && start < counted_) {
        std::string reversed;
        for (const OrderTerm& t : pageOrderTerms())
            reversed += (reversed.empty() ? "" : ", ") + t.expression + (t.descending ? "" : " desc");
        Params back = params;
        back.byName(kPageRows).setInteger(static_cast<std::int64_t>(end - start));
        back.byName(kPageStart).setInteger(static_cast<std::int64_t>(counted_ - end));
        conn.runFreshlyPrepared(parseSql("select " + key + " from (" + sqlText_ + "\n) as vialuna_pagina order by " + reversed +
                                         " limit :" + kPageRows + " offset :" + kPageStart),
                                back, &keys);
        std::reverse(keys.keys.begin(), keys.keys.end());
        // The result changed since it was counted: read from the start instead.
        if (keys.keys.size() != end - start) keys.keys.clear();
    }
    if (keys.keys.empty()) conn.runFreshlyPrepared(keysSql, params, &keys);
    if (!keys.keys.empty() && keys.keys.size() < pageRows_) {
        // A page that is not full is the last: the result ends with it, nothing to count.
        counted_ = start + keys.keys.size();
        countKnown_ = true;
    } else if (countKnown_ && !keys.keys.empty()) {
        // Another page or order of the same search: the count made when it was read still holds
        // (with the rows added and removed since); refresh() counts again.
    } else if (start == 0 && keys.keys.empty()) {
        counted_ = 0;
        countKnown_ = true;
    } else {
        countKnown_ = true;
        CountSink count;
        conn.runFreshlyPrepared(parseSql(countSqlText_.empty() ? "select count(*) from (" + sqlText_ + "\n) as vialuna_contagem"
                                                               : countSqlText_),
                                params_, &count);
        counted_ = count.count;
        // The result became shorter than where the page began: its last page.
        if (keys.keys.empty() && counted_ > 0) {
            start = (counted_ - 1) / pageRows_ * pageRows_;
            params.byName(kPageStart).setInteger(static_cast<std::int64_t>(start));
            conn.runFreshlyPrepared(keysSql, params, &keys);
        }
    }
    std::string in;
    Params rowParams = params_;
    for (std::size_t i = 0; i < pageRows_; ++i) {
        const std::string name = std::string(kPageKey) + "_" + std::to_string(i);
        in += (i ? ", :" : ":") + name;
        Param& p = rowParams.add(name);
        if (i < keys.keys.size()) p.setInteger(keys.keys[i]);
        else p.setNull();
    }
    const Outcome out = conn.run(parseSql("select * from (" + sqlText_ + "\n) as vialuna_pagina where " + key + " in (" + in + ")"),
                                 rowParams, &loader);
    // The rows in the page's order; the arena is trimmed first, as it finds its rows at the end.
    impl_->trimArena(rows_);
    std::vector<std::pair<std::size_t, Row>> ordered;
    ordered.reserve(rows_.size());
    for (const Row& r : rows_) {
        const std::int64_t id = keyOf(r.data);
        const auto at = std::find(keys.keys.begin(), keys.keys.end(), id);
        ordered.emplace_back(static_cast<std::size_t>(at - keys.keys.begin()), r);
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        rows_[i] = ordered[i].second;
        rows_[i].seq = static_cast<std::uint32_t>(i);
    }
    // A row written between the statements cannot make the count short of the page.
    counted_ = std::max(counted_, start + rows_.size());
    pageStart_ = start;
    rowsRead_ = rows_.size();
    return out;
}

void Dataset::readPageAt(std::size_t start) {
    if (!active()) throw UsageError("O dataset " + name_ + " está fechado.");
    if (!pagedReading()) {
        if (start < rows_.size()) moveTo(start);
        return;
    }
    checkBrowseMode();
    if (updatesPending()) throw UsageError("O dataset " + name_ + " tem alterações não gravadas.");
    // The count, with the rows added and removed on this page, holds for the next one.
    counted_ = totalCount();
    rowsRead_ = 0;
    clearRows();
    current_ = npos;
    try {
        readRows(start);
    } catch (...) {
        // Nothing in memory: the dataset stays open and empty, as a search that found nothing.
        eof_ = bof_ = true;
        notify(DatasetChange::Rows);
        throw;
    }
    current_ = rows_.empty() ? npos : 0;
    bof_ = true;
    eof_ = rows_.empty();
    if (afterRead) afterRead(*this);
    notify(DatasetChange::Rows);
    notify(DatasetChange::CurrentRow);
}

void Dataset::close() {
    if (!active()) return;
    buffer_.clear();
    clearRows();
    if (!declared_) fields_.clear();
    state_ = DatasetState::Inactive;
    current_ = npos;
    eof_ = bof_ = true;
    modified_ = false;
    notify(DatasetChange::Closed);
}

void Dataset::refresh() {
    std::optional<std::int64_t> key;
    if (active()) {
        checkBrowseMode();
        if (current_ != npos && keyIndex() != npos) key = fieldByName(fields_[keyIndex()]->name()).asInt64();
    }
    const std::size_t position = current_;
    if (active() && pagedReading()) {
        countKnown_ = false;
        readPageAt(pageStart_);
    } else {
        close();
        open();
    }
    if (key && locate(fields_[keyIndex()]->name(), *key)) return;
    if (position != npos && !rows_.empty()) setCurrent(std::min(position, rows_.size() - 1));
}

std::uint64_t Dataset::execute() {
    if (parsed_.empty()) throw UsageError("O dataset " + name_ + " não tem comando.");
    Outcome out;
    retryAlone(*pool_, [&] {
        Pool::Lease lease = pool_->acquire();
        try {
            out = lease->run(parsed_, params_, nullptr);
        } catch (const Error& e) {
            throwIfTextNotStorable(e, this);
            throw;
        }
    });
    rowsAffected_ = out.affectedRows;
    lastInsertId_ = out.insertId;
    return rowsAffected_;
}

// ---------------------------------------------------------------------------------------------
// Dataset: values

std::size_t Dataset::keyIndex() const {
    for (const auto& f : fields_)
        if (f->type() == FieldType::Key) return f->index_;
    return npos;
}

std::int64_t Dataset::keyOf(const std::uint8_t* block) const {
    const std::size_t k = keyIndex();
    if (k == npos) throw UsageError("O dataset " + name_ + " não tem campo chave para gravar.");
    const Datum v = impl_->cell(block, static_cast<std::size_t>(fields_[k]->slot_));
    if (v.isNull()) throw UsageError("O registro do dataset " + name_ + " não tem código.");
    return v.num;
}

Datum Dataset::cellAt(std::size_t row, const Field& f) const {
    if (f.isLookup() || f.isAggregate()) return computed(f, row);
    if (row == current_ && (state_ == DatasetState::Edit || state_ == DatasetState::Insert)) return buffer_[f.index_];
    if (row >= rows_.size() || !rows_[row].data) return Datum{};
    return impl_->cell(rows_[row].data, static_cast<std::size_t>(f.slot_));
}

Datum Dataset::fieldValue(const Field& f) const {
    if (f.isAggregate()) return computed(f, current_);
    if (current_ == npos) return Datum{};
    return cellAt(current_, f);
}

void Dataset::setComputedValue(std::size_t row, std::string_view fieldName, const Datum& value) {
    if (state_ != DatasetState::Browse) throw UsageError("O dataset " + name_ + " não está em consulta.");
    if (row >= rows_.size()) throw UsageError("O dataset " + name_ + " não tem a linha " + std::to_string(row) + ".");
    const Field& f = fieldByName(fieldName);
    if (f.isLookup() || f.isAggregate()) throw UsageError("O campo " + f.name() + " é calculado pelo próprio dataset.");
    std::vector<Datum> values = decode(rows_[row].data);
    values[f.index_] = f.convert(value);
    std::uint8_t* block = encode(values);
    freeBlock(rows_[row].data);
    rows_[row].data = block;
    notify(DatasetChange::Rows);
}

bool Dataset::rereadCurrentRow(const std::string& sql) {
    if (state_ != DatasetState::Browse) throw UsageError("O dataset " + name_ + " não está em consulta.");
    if (current_ == npos || current_ >= rows_.size() || !rows_[current_].data) return false;
    Dataset q(pool_, name_);
    q.setSql(sql);
    q.paramByName("codigo").setInteger(keyOf(rows_[current_].data));
    q.open();
    if (q.isEmpty()) return false;
    std::vector<Datum> values = decode(rows_[current_].data);
    for (std::size_t i = 0; i < q.fieldCount(); ++i) {
        const Field* f = findField(q.field(i).name());
        if (!f || f->isLookup() || f->isAggregate()) continue;
        values[f->index_] = f->convert(q.field(i).value());
    }
    std::uint8_t* block = encode(values);
    freeBlock(rows_[current_].data);
    rows_[current_].data = block;
    notify(DatasetChange::Rows);
    return true;
}

Datum Dataset::storedValue(const Field& f) const {
    if (f.isLookup() || f.isAggregate()) return fieldValue(f);
    if (current_ == npos || current_ >= rows_.size() || !rows_[current_].data) return Datum{};
    return impl_->cell(rows_[current_].data, static_cast<std::size_t>(f.slot_));
}

Datum Dataset::computed(const Field& f, std::size_t row) const {
    if (f.isAggregate()) {
        const Field& counted = fieldByName(f.keyField_);
        const bool key = counted.type() == FieldType::Key;
        std::int64_t n = 0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (!rows_[i].data) continue;
            if (key || !impl_->isNull(rows_[i].data, static_cast<std::size_t>(counted.slot_))) ++n;
        }
        return Datum::integer(n);
    }
    if (!f.source_ || !f.source_->active() || row == npos) return Datum{};
    const Datum key = cellAt(row, fieldByName(f.keyField_));
    if (key.isNull()) return Datum{};
    const Field& sourceKey = f.source_->fieldByName(f.sourceKey_);
    const std::size_t found = f.source_->findRow(sourceKey, key, false);
    if (found == npos) return Datum{};
    Datum v = f.source_->cellAt(found, f.source_->fieldByName(f.sourceResult_));
    if (v.isNull()) return v;
    return Datum::text(textOf(v));
}

Datum Dataset::valueAt(std::size_t row, std::size_t field) const { return cellAt(row, *fields_.at(field)); }

std::string Dataset::displayTextAt(std::size_t row, std::size_t field) const {
    const Field& f = *fields_.at(field);
    return displayOf(f, cellAt(row, f));
}

void Dataset::assign(Field& f, Datum value) {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert)
        throw UsageError("O dataset " + name_ + " não está em edição nem inclusão.");
    if (f.readOnly()) throw UsageError("O campo " + f.name() + " do dataset " + name_ + " é somente leitura.");
    buffer_[f.index_] = std::move(value);
    modified_ = true;
    notify(DatasetChange::Value);
}

// ---------------------------------------------------------------------------------------------
// Dataset: moving

void Dataset::notify(DatasetChange change) {
    if (observers_.empty()) return;
    const auto list = observers_;
    for (const auto& [id, observer] : list) observer(*this, change);
}

int Dataset::subscribe(Observer observer) {
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void Dataset::unsubscribe(int id) {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void Dataset::checkBrowseMode() {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) return;
    if (modified_) post();
    else cancel();
}

void Dataset::setCurrent(std::size_t index) {
    if (index == current_) return;
    current_ = index;
    notify(DatasetChange::CurrentRow);
}

void Dataset::first() {
    checkBrowseMode();
    bof_ = true;
    eof_ = rows_.empty();
    if (!rows_.empty()) setCurrent(0);
}

void Dataset::next() {
    checkBrowseMode();
    bof_ = false;
    if (current_ != npos && current_ + 1 < rows_.size()) {
        eof_ = false;
        setCurrent(current_ + 1);
    } else {
        eof_ = true;
    }
}

void Dataset::prior() {
    checkBrowseMode();
    eof_ = false;
    if (current_ != npos && current_ > 0) {
        bof_ = false;
        setCurrent(current_ - 1);
    } else {
        bof_ = true;
    }
}

void Dataset::last() {
    checkBrowseMode();
    eof_ = true;
    bof_ = rows_.empty();
    if (!rows_.empty()) setCurrent(rows_.size() - 1);
}

void Dataset::moveTo(std::size_t index) {
    if (index >= rows_.size()) throw UsageError("O dataset " + name_ + " não tem o registro " + std::to_string(index + 1) + ".");
    checkBrowseMode();
    if (index >= rows_.size()) index = rows_.size() - 1;
    eof_ = bof_ = false;
    setCurrent(index);
}

std::size_t Dataset::findRow(const Field& f, const Datum& value, bool caseInsensitive) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (sameValue(cellAt(i, f), value, caseInsensitive)) return i;
    return npos;
}

bool Dataset::locate(std::string_view fieldName, const Datum& value, bool caseInsensitive) {
    const Field& f = fieldByName(fieldName);
    checkBrowseMode();
    const std::size_t found = findRow(f, value, caseInsensitive);
    if (found == npos) return false;
    eof_ = bof_ = false;
    setCurrent(found);
    return true;
}

bool Dataset::locate(std::string_view fieldName, std::int64_t value) {
    return locate(fieldName, Datum::integer(value));
}

bool Dataset::locateText(std::string_view fieldName, std::string_view text, bool caseInsensitive) {
    return locate(fieldName, Datum::text(std::string(text)), caseInsensitive);
}

// ---------------------------------------------------------------------------------------------
// Dataset: local indexes

void Dataset::addIndex(std::string name, std::string fieldName, bool descending) {
    if (hasIndex(name)) throw UsageError("O dataset " + name_ + " já tem o índice " + name + ".");
    indexes_.push_back(Index{std::move(name), std::move(fieldName), descending});
}

bool Dataset::hasIndex(std::string_view name) const {
    return std::any_of(indexes_.begin(), indexes_.end(), [&](const Index& i) { return equalsIgnoreCase(i.name, name); });
}

void Dataset::setIndexName(std::string_view name) {
    if (!name.empty() && !hasIndex(name))
        throw UsageError("O dataset " + name_ + " não tem o índice \"" + std::string(name) + "\".");
    checkBrowseMode();
    const bool same = equalsIgnoreCase(indexName_, name);
    indexName_ = std::string(name);
    if (!active()) return;
    // Read by the page, the database orders: the page holding the current row in the new order.
    if (pagedReading()) {
        if (same) return;
        std::optional<std::int64_t> key;
        if (current_ != npos && keyIndex() != npos) key = fieldByName(fields_[keyIndex()]->name()).asInt64();
        // The page where the row stands in the new order.
        if (!key || !readPageOf(*key)) readPageAt(0);
        return;
    }
    resort();
}

void Dataset::resort() {
    // Rows read by the page come in the order of the database.
    if (rows_.empty() || pagedReading()) return;
    const std::uint32_t currentSeq = current_ != npos ? rows_[current_].seq : 0;
    const Index* index = nullptr;
    for (const Index& i : indexes_)
        if (equalsIgnoreCase(i.name, indexName_)) index = &i;
    if (!index) {
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });
    } else {
        const Field& f = fieldByName(index->field);
        struct Key {
            bool null;
            double real;
            std::int64_t num;
            std::u32string text;
            std::string bytes;
        };
        const bool textual = f.type() == FieldType::Text || f.type() == FieldType::FixedText || f.isLookup();
        const bool binary = f.type() == FieldType::Blob;
        std::vector<Key> keys(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const Datum v = cellAt(i, f);
            Key& k = keys[i];
            k.null = v.isNull();
            if (k.null) continue;
            if (textual) k.text = collationKey(v.bytes);
            else if (binary) k.bytes = v.bytes;
            else if (v.kind == Datum::Kind::Double) k.real = v.asDouble();
            else if (v.kind == Datum::Kind::DecimalText) k.real = Decimal::parse(v.bytes).value_or(Decimal{}).toDouble();
            else k.num = v.num;
        }
        const bool real = f.type() == FieldType::Double || f.type() == FieldType::ExactDecimal;
        std::vector<std::size_t> order(rows_.size());
        std::iota(order.begin(), order.end(), 0);
        auto less = [&](std::size_t a, std::size_t b) {
            const Key &x = keys[a], &y = keys[b];
            if (x.null || y.null) return x.null && !y.null;
            if (textual) return collationLess(x.text, y.text);
            if (binary) return x.bytes < y.bytes;
            if (real) return x.real < y.real;
            return x.num < y.num;
        };
        // Equal values keep the order of the result; descending is that order read backwards, so
        // that the database reads a page of either from one index.
        std::stable_sort(order.begin(), order.end(), less);
        if (index->descending) std::reverse(order.begin(), order.end());
        std::vector<Row> sorted;
        sorted.reserve(rows_.size());
        for (std::size_t i : order) sorted.push_back(rows_[i]);
        rows_ = std::move(sorted);
    }
    if (current_ != npos)
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].seq == currentSeq) current_ = i;
    notify(DatasetChange::Rows);
}

}  // namespace db
