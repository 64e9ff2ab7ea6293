// Dataset: editing rows, writing them (one at a time or as cached updates) and the undo of
// what a rolled-back transaction wrote.
#include <algorithm>

#include "db/dataset_impl.h"
#include "db/pool.h"

namespace db {

using namespace detail;

namespace {

const char* kindName(ApplyResult::Failure::Kind k) {
    switch (k) {
    case ApplyResult::Failure::Kind::Insert: return "inclusão";
    case ApplyResult::Failure::Kind::Update: return "alteração";
    default: return "exclusão";
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dataset: editing

void Dataset::requireWritable() const {
    if (!active()) throw UsageError("O dataset " + name_ + " está fechado.");
    if (readOnly_) throw UsageError("O dataset " + name_ + " é somente leitura.");
}

void Dataset::append() {
    requireWritable();
    checkBrowseMode();
    rows_.push_back(Row{nullptr, 0, nextSeq_++});
    buffer_.assign(fields_.size(), Datum{});
    current_ = rows_.size() - 1;
    state_ = DatasetState::Insert;
    modified_ = false;
    eof_ = bof_ = false;
    notify(DatasetChange::Rows);
    notify(DatasetChange::State);
    if (afterInsert) afterInsert(*this);
}

void Dataset::insert() {
    requireWritable();
    checkBrowseMode();
    const std::size_t at = current_ == npos ? 0 : current_;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), Row{nullptr, 0, nextSeq_++});
    buffer_.assign(fields_.size(), Datum{});
    current_ = at;
    state_ = DatasetState::Insert;
    modified_ = false;
    eof_ = bof_ = false;
    notify(DatasetChange::Rows);
    notify(DatasetChange::State);
    if (afterInsert) afterInsert(*this);
}

void Dataset::edit() {
    requireWritable();
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) return;
    if (rows_.empty()) return append();
    buffer_ = decode(rows_[current_].data);
    state_ = DatasetState::Edit;
    modified_ = false;
    notify(DatasetChange::State);
}

void Dataset::cancel() {
    if (state_ == DatasetState::Insert) {
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_));
        if (rows_.empty()) current_ = npos;
        else if (current_ >= rows_.size()) current_ = rows_.size() - 1;
        eof_ = bof_ = rows_.empty();
    } else if (state_ != DatasetState::Edit) {
        return;
    }
    buffer_.clear();
    state_ = DatasetState::Browse;
    modified_ = false;
    notify(DatasetChange::State);
    notify(DatasetChange::Rows);
}

void Dataset::post() {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) return;
    if (beforePost) beforePost(*this);
    for (const auto& f : fields_)
        if (f->required() && buffer_[f->index_].isNull())
            throw InvalidValue("O campo " + f->title() + " precisa ser preenchido.");
    if (updateTable_.empty()) throw UsageError("O dataset " + name_ + " não grava em nenhuma tabela.");
    Row& row = rows_[current_];
    if (!cached_) {
        if (state_ == DatasetState::Insert) writeInsert(*pool_, buffer_);
        else writeUpdate(*pool_, row.data, buffer_);
        std::uint8_t* block = encode(buffer_);
        freeBlock(row.data);
        row.data = block;
    } else if (state_ == DatasetState::Insert) {
        row.data = encode(buffer_);
        changes_.push_back(Change{Change::Kind::Insert, nullptr, ++changeOrder_, {}});
        row.pending = static_cast<std::uint32_t>(changes_.size());
    } else if (decode(row.data) != buffer_) {
        std::uint8_t* block = encode(buffer_);
        if (row.pending == 0) {
            changes_.push_back(Change{Change::Kind::Update, row.data, ++changeOrder_, {}});
            row.pending = static_cast<std::uint32_t>(changes_.size());
        } else {
            freeBlock(row.data);
        }
        row.data = block;
    }
    buffer_.clear();
    state_ = DatasetState::Browse;
    modified_ = false;
    if (!indexName_.empty()) resort();
    notify(DatasetChange::State);
    notify(DatasetChange::Rows);
}

void Dataset::remove() {
    if (state_ == DatasetState::Insert) return cancel();
    if (state_ == DatasetState::Edit) cancel();
    requireWritable();
    if (current_ == npos) throw UsageError("O dataset " + name_ + " não tem registro para excluir.");
    if (updateTable_.empty()) throw UsageError("O dataset " + name_ + " não grava em nenhuma tabela.");
    Row row = rows_[current_];
    if (!cached_) {
        writeDelete(*pool_, keyOf(row.data));
        freeBlock(row.data);
    } else if (row.pending && changes_[row.pending - 1].kind == Change::Kind::Insert) {
        changes_[row.pending - 1].kind = Change::Kind::None;
        freeBlock(row.data);
    } else {
        if (row.pending) {
            Change& c = changes_[row.pending - 1];
            c.kind = Change::Kind::Delete;
            freeBlock(row.data);
            row.data = nullptr;
        } else {
            changes_.push_back(Change{Change::Kind::Delete, row.data, ++changeOrder_, {}});
            row.pending = static_cast<std::uint32_t>(changes_.size());
            row.data = nullptr;
        }
        deleted_.push_back(row);
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_));
    if (rows_.empty()) current_ = npos;
    else if (current_ >= rows_.size()) current_ = rows_.size() - 1;
    eof_ = bof_ = rows_.empty();
    notify(DatasetChange::Rows);
    notify(DatasetChange::CurrentRow);
}

// ---------------------------------------------------------------------------------------------
// Dataset: writing

void Dataset::runWrite(Pool& pool, const std::string& sql, std::vector<Datum> values, std::uint64_t* insertId) {
    ParsedSql statement;
    statement.sql = sql;
    Params params;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string name = "p" + std::to_string(i);
        statement.markers.push_back(name);
        params.add(name).set(std::move(values[i]));
    }
    Pool::Lease lease = pool.acquire();
    const Outcome out = lease->run(statement, params, nullptr);
    if (insertId) *insertId = out.insertId;
}

namespace {

bool writable(const Field& f) { return !f.readOnly() && !f.neverWritten(); }

}  // namespace

void Dataset::writeInsert(Pool& pool, std::vector<Datum>& values) {
    std::string columns, markers;
    std::vector<Datum> bound;
    for (const auto& f : fields_) {
        if (!writable(*f)) continue;
        if (!columns.empty()) {
            columns += ", ";
            markers += ", ";
        }
        columns += quoteName(f->name());
        markers += '?';
        bound.push_back(values[f->index_]);
    }
    std::uint64_t id = 0;
    runWrite(pool, "insert into " + quoteName(updateTable_) + " (" + columns + ") values (" + markers + ")",
             std::move(bound), &id);
    const std::size_t k = keyIndex();
    if (k != npos) values[k] = Datum::integer(static_cast<std::int64_t>(id));
}

bool Dataset::writeUpdate(Pool& pool, const std::uint8_t* original, const std::vector<Datum>& values) {
    const std::vector<Datum> before = decode(original);
    std::string sets;
    std::vector<Datum> bound;
    for (const auto& f : fields_) {
        if (!writable(*f) || values[f->index_] == before[f->index_]) continue;
        if (!sets.empty()) sets += ", ";
        sets += quoteName(f->name()) + " = ?";
        bound.push_back(values[f->index_]);
    }
    if (bound.empty()) return false;
    const std::size_t k = keyIndex();
    bound.push_back(Datum::integer(keyOf(original)));
    runWrite(pool, "update " + quoteName(updateTable_) + " set " + sets + " where " + quoteName(fields_[k]->name()) + " = ?",
             std::move(bound), nullptr);
    return true;
}

void Dataset::writeDelete(Pool& pool, std::int64_t key) {
    runWrite(pool, "delete from " + quoteName(updateTable_) + " where " + quoteName(fields_[keyIndex()]->name()) + " = ?",
             {Datum::integer(key)}, nullptr);
}

bool Dataset::updatesPending() const {
    return std::any_of(changes_.begin(), changes_.end(), [](const Change& c) { return c.kind != Change::Kind::None; });
}

ApplyResult Dataset::applyUpdates() {
    checkBrowseMode();
    ApplyResult result;
    struct Item {
        std::uint64_t order;
        std::size_t index;
        bool deleted;
    };
    std::vector<Item> items;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].pending && changes_[rows_[i].pending - 1].kind != Change::Kind::None)
            items.push_back({changes_[rows_[i].pending - 1].order, i, false});
    for (std::size_t i = 0; i < deleted_.size(); ++i)
        if (changes_[deleted_[i].pending - 1].kind != Change::Kind::None)
            items.push_back({changes_[deleted_[i].pending - 1].order, i, true});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });

    for (const Item& item : items) {
        Row& row = item.deleted ? deleted_[item.index] : rows_[item.index];
        Change& c = changes_[row.pending - 1];
        ApplyResult::Failure::Kind kind = c.kind == Change::Kind::Insert   ? ApplyResult::Failure::Kind::Insert
                                          : c.kind == Change::Kind::Update ? ApplyResult::Failure::Kind::Update
                                                                           : ApplyResult::Failure::Kind::Delete;
        std::int64_t key = 0;
        try {
            if (c.kind == Change::Kind::Insert) {
                std::vector<Datum> values = decode(row.data);
                writeInsert(*pool_, values);
                std::uint8_t* block = encode(values);
                freeBlock(row.data);
                row.data = block;
            } else if (c.kind == Change::Kind::Update) {
                key = keyOf(c.original);
                writeUpdate(*pool_, c.original, decode(row.data));
            } else {
                key = keyOf(c.original);
                writeDelete(*pool_, key);
            }
            freeBlock(c.original);
            c.original = nullptr;
            c.kind = Change::Kind::None;
            c.error.clear();
            row.pending = 0;
            ++result.applied;
        } catch (const Error& e) {
            c.error = e.what();
            result.failures.push_back({kind, key, std::string("Falha na ") + kindName(kind) + ": " + e.what()});
        } catch (const UsageError& e) {
            c.error = e.what();
            result.failures.push_back({kind, key, e.what()});
        }
    }
    std::erase_if(deleted_, [](const Row& r) { return r.pending == 0; });
    if (!updatesPending()) {
        for (Change& c : changes_) freeBlock(c.original);
        changes_.clear();
        for (Row& r : rows_) r.pending = 0;
    }
    notify(DatasetChange::Rows);
    return result;
}

void Dataset::cancelUpdates() {
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) cancel();
    std::vector<Row> kept;
    kept.reserve(rows_.size() + deleted_.size());
    for (Row& r : rows_) {
        if (r.pending) {
            Change& c = changes_[r.pending - 1];
            if (c.kind == Change::Kind::Insert) {
                freeBlock(r.data);
                continue;
            }
            if (c.kind == Change::Kind::Update) {
                freeBlock(r.data);
                r.data = c.original;
                c.original = nullptr;
            }
            r.pending = 0;
        }
        kept.push_back(r);
    }
    for (Row& r : deleted_) {
        Change& c = changes_[r.pending - 1];
        if (c.kind == Change::Kind::Delete) {
            r.data = c.original;
            c.original = nullptr;
            r.pending = 0;
            kept.push_back(r);
        }
    }
    for (Change& c : changes_) freeBlock(c.original);
    changes_.clear();
    deleted_.clear();
    rows_ = std::move(kept);
    resort();
    current_ = rows_.empty() ? npos : std::min(current_ == npos ? 0 : current_, rows_.size() - 1);
    eof_ = bof_ = rows_.empty();
    notify(DatasetChange::Rows);
}

}  // namespace db
