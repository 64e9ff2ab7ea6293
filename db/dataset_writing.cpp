// Dataset: editing rows, writing them (one at a time or as cached updates) and the undo of
// what a rolled-back transaction wrote.
#include <algorithm>

#include "db/dataset_impl.h"
#include "db/pool.h"
#include "db/text_errors.h"
#include "db/transaction.h"

namespace db {

using namespace detail;

namespace {

// The numbers are those applyUpdates assigns: 0 insert, 1 update, anything else delete. The words
// go into its error message.
const char* kindName(int kind) {
    switch (kind) {
    case 0: return "inclusão";
    case 1: return "alteração";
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

// Adds a row at the end whose data stays null until it is posted; what is typed lives in buffer_
// meanwhile.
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
    // The handler runs last, with the dataset already in Insert state, so it can fill in default
    // values.
    if (afterInsert) afterInsert(*this);
}

void Dataset::insert() {
    requireWritable();
    checkBrowseMode();
    // The new row takes the current row's place and pushes it down one; in an empty dataset it
    // becomes row 0.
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
    // Returning here keeps what has been typed so far; decoding the row again would throw it away.
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) return;
    if (rows_.empty()) return append();
    // Editing works on a decoded copy. The stored block is untouched until post, so cancel needs
    // only to drop the buffer.
    buffer_ = decode(rows_[current_].data);
    state_ = DatasetState::Edit;
    modified_ = false;
    notify(DatasetChange::State);
}

void Dataset::cancel() {
    if (state_ == DatasetState::Insert) {
        // A row in Insert state has no block yet, so erasing it from the list is enough.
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
    if (aroundPost) {
        // Calling a local copy keeps the handler alive even if it replaces aroundPost while it
        // runs.
        const auto around = aroundPost;
        return around(*this, [this] { postNow(); });
    }
    postNow();
}

void Dataset::postNow() {
    // The state is tested again because an aroundPost handler decides when, and how often, this
    // gets called.
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) return;
    // Runs before the required fields are checked, so the handler can still fill them.
    if (beforePost) beforePost(*this);
    for (const auto& f : fields_)
        if (f->required() && buffer_[f->index_].isNull())
            throw InvalidValue("O campo " + f->title() + " precisa ser preenchido.");
    if (updateTable_.empty()) throw UsageError("O dataset " + name_ + " não grava em nenhuma tabela.");
    Row& row = rows_[current_];
    if (!cached_) {
        Transaction* tx = Transaction::current(pool_.get());
        std::vector<Datum> typed;
        // Copied before writeInsert, which puts the generated key into buffer_; a rollback has to
        // bring back the values as typed.
        if (tx) typed = buffer_;
        const DatasetState before = state_;
        // The database comes first: if the write throws, the row, the buffer and the state are as
        // before and the user can correct and post again.
        if (state_ == DatasetState::Insert) writeInsert(*pool_, buffer_);
        else writeUpdate(*pool_, row.data, buffer_);
        std::uint8_t* block = encode(buffer_);
        std::uint8_t* old = row.data;
        row.data = block;
        if (tx) {
            // The stored row and the typing come back should the transaction roll back.
            const std::weak_ptr<int> life = life_;
            const std::uint64_t generation = generation_;
            // The row is found again by its sequence number, as its index may have changed by the
            // time the transaction ends.
            const std::uint32_t seq = row.seq;
            // Only a block of its own needs freeing; an arena block goes with its arena.
            std::uint8_t* own = ownBlock(old);
            // The replaced block is kept until the outcome is known. If the dataset is gone or was
            // reloaded, its members must not be used, so the block is deleted directly.
            tx->onCommit([this, life, generation, own] {
                if (life.lock() && generation == generation_) freeBlock(own);
                else delete[] own;
            });
            // Takes the old pointer itself, arena block or not, because undoPost puts it back into
            // the row; own serves only for the case where there is no row to restore.
            tx->onRollback([this, life, generation, seq, before, typed = std::move(typed), old, own]() mutable {
                if (!life.lock() || generation != generation_) {
                    delete[] own;
                    return;
                }
                undoPost(seq, before, std::move(typed), old);
            });
        } else {
            freeBlock(old);
        }
    } else if (state_ == DatasetState::Insert) {
        row.data = encode(buffer_);
        // pending is the position in changes_ plus one, leaving 0 to mean no change. Entries
        // therefore can't be erased singly without breaking the numbers in other rows.
        changes_.push_back(Change{Change::Kind::Insert, nullptr, ++changeOrder_});
        row.pending = static_cast<std::uint32_t>(changes_.size());
    } else if (decode(row.data) != buffer_) {
        std::uint8_t* block = encode(buffer_);
        if (row.pending == 0) {
            // The first change hands the row's block to the change as its original. Later edits
            // free only the block in between, so three edits still compare against what the
            // database holds. A pending insert edited again stays an insert.
            changes_.push_back(Change{Change::Kind::Update, row.data, ++changeOrder_});
            row.pending = static_cast<std::uint32_t>(changes_.size());
        } else {
            freeBlock(row.data);
        }
        row.data = block;
    }
    buffer_.clear();
    state_ = DatasetState::Browse;
    modified_ = false;
    // The posted values may belong elsewhere in the order, so an indexed dataset is sorted again.
    if (!indexName_.empty()) resort();
    notify(DatasetChange::State);
    notify(DatasetChange::Rows);
    if (afterPost) afterPost(*this);
}

void Dataset::remove() {
    // A row still being inserted was never stored, so cancelling it is the whole removal.
    if (state_ == DatasetState::Insert) return cancel();
    if (state_ == DatasetState::Edit) cancel();
    requireWritable();
    if (current_ == npos) throw UsageError("O dataset " + name_ + " não tem registro para excluir.");
    if (updateTable_.empty()) throw UsageError("O dataset " + name_ + " não grava em nenhuma tabela.");
    // A copy, since the row leaves rows_ below while the rollback callback still needs it.
    Row row = rows_[current_];
    const std::size_t at = current_;
    if (!cached_) {
        writeDelete(*pool_, keyOf(row.data));
        if (Transaction* tx = Transaction::current(pool_.get())) {
            const std::weak_ptr<int> life = life_;
            const std::uint64_t generation = generation_;
            std::uint8_t* own = ownBlock(row.data);
            tx->onCommit([this, life, generation, own] {
                if (life.lock() && generation == generation_) freeBlock(own);
                else delete[] own;
            });
            // Holds the row with its block and its former position, so that undoRemove can put it
            // back.
            tx->onRollback([this, life, generation, row, at, own] {
                if (!life.lock() || generation != generation_) {
                    delete[] own;
                    return;
                }
                undoRemove(row, at);
            });
        } else {
            freeBlock(row.data);
        }
    } else if (row.pending && changes_[row.pending - 1].kind == Change::Kind::Insert) {
        // The insert never reached the database, so nothing is to be sent. The entry stays, marked
        // None, to keep the other rows' pending numbers valid.
        changes_[row.pending - 1].kind = Change::Kind::None;
        freeBlock(row.data);
    } else {
        if (row.pending) {
            // An updated row that is now deleted keeps its original in the change, and the key for
            // the delete comes from there; the edited block is no longer needed.
            Change& c = changes_[row.pending - 1];
            c.kind = Change::Kind::Delete;
            freeBlock(row.data);
            row.data = nullptr;
        } else {
            changes_.push_back(Change{Change::Kind::Delete, row.data, ++changeOrder_});
            row.pending = static_cast<std::uint32_t>(changes_.size());
            row.data = nullptr;
        }
        // The row waits here without data, tied to its change, until the updates are applied or
        // cancelled.
        deleted_.push_back(row);
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_));
    // Deleting the last of three rows leaves index 2 out of range, so the current row becomes 1.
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
        // The names p0, p1... follow the order of the values, which must match the order of the
        // question marks in the SQL.
        statement.markers.push_back(name);
        params.add(name).set(std::move(values[i]));
    }
    Outcome out;
    // Statement and parameters are built outside the lambda, so running it again needs no values
    // that were already moved away. The connection is leased inside and given back at its end.
    retryAlone(pool, [&] {
        Pool::Lease lease = pool.acquire();
        try {
            out = lease->run(statement, params, nullptr);
        } catch (const Error& e) {
            // Gets the first chance to throw a clearer error about text; if it returns, the
            // original error goes on.
            throwIfTextNotStorable(e, this);
            throw;
        }
    });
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
        // Copied rather than moved, because the caller still encodes these values into the row.
        bound.push_back(values[f->index_]);
    }
    std::uint64_t id = 0;
    runWrite(pool, "insert into " + quoteName(updateTable_) + " (" + columns + ") values (" + markers + ")",
             std::move(bound), &id);
    const std::size_t k = keyIndex();
    // The generated key goes back into the caller's values, so the block encoded from them
    // afterwards carries it.
    if (k != npos) values[k] = Datum::integer(static_cast<std::int64_t>(id));
}

// Sends just the columns whose values differ from the original block, and no statement when none
// do. Changing only nome gives: update `t` set `nome` = ? where `id` = ?.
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
    // The key is taken from the original and bound last, for the final question mark; an edited
    // key field can't make the update hit another row.
    bound.push_back(Datum::integer(keyOf(original)));
    runWrite(pool, "update " + quoteName(updateTable_) + " set " + sets + " where " + quoteName(fields_[k]->name()) + " = ?",
             std::move(bound), nullptr);
    // True means a statement was sent; it does not tell whether a row matched.
    return true;
}

void Dataset::writeDelete(Pool& pool, std::int64_t key) {
    runWrite(pool, "delete from " + quoteName(updateTable_) + " where " + quoteName(fields_[keyIndex()]->name()) + " = ?",
             {Datum::integer(key)}, nullptr);
}

// Looks at the kinds, since entries marked None may remain in the list with nothing left to send.
bool Dataset::updatesPending() const {
    return std::any_of(changes_.begin(), changes_.end(), [](const Change& c) { return c.kind != Change::Kind::None; });
}

// Sends the pending changes in one transaction. Rows and changes stay untouched until the commit,
// so after a failure all of them are still pending.
std::size_t Dataset::applyUpdates() {
    checkBrowseMode();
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
    if (items.empty()) {
        // With nothing to send, this still clears out the leftover None entries.
        markApplied({});
        return 0;
    }
    // The order is that of each row's first change. If A is updated, B inserted and A then
    // deleted, the delete of A goes before the insert of B.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });

    // One transaction for all of them: the caller's unit of work, or one of its own.
    Transaction tx(*pool_);
    std::vector<Applied> applied;
    applied.reserve(items.size());
    for (const Item& item : items) {
        const Row& row = item.deleted ? deleted_[item.index] : rows_[item.index];
        const Change& c = changes_[row.pending - 1];
        Applied done{item.deleted, row.seq, {}};
        try {
            if (c.kind == Change::Kind::Insert) {
                // The new key lands in this copy, not in the row; markApplied encodes it into the
                // row after the commit.
                done.inserted = decode(row.data);
                writeInsert(*pool_, done.inserted);
            } else if (c.kind == Change::Kind::Update) {
                writeUpdate(*pool_, c.original, decode(row.data));
            } else {
                // A deleted row has no data of its own, so the key comes from the original.
                writeDelete(*pool_, keyOf(c.original));
            }
        } catch (const Error& e) {
            const int kind = c.kind == Change::Kind::Insert ? 0 : c.kind == Change::Kind::Update ? 1 : 2;
            throw Error(e.code(), std::string("Falha na ") + kindName(kind) + ": " + e.what());
        }
        applied.push_back(std::move(done));
    }
    // Taken now, because the list is moved into the callback below.
    const std::size_t count = applied.size();
    const std::weak_ptr<int> life = life_;
    tx.onCommit([this, life, generation = generation_, applied = std::move(applied)] {
        if (life.lock() && generation == generation_) markApplied(applied);
    });
    tx.commit();
    return count;
}

void Dataset::markApplied(const std::vector<Applied>& applied) {
    for (const Applied& a : applied) {
        std::vector<Row>& list = a.deleted ? deleted_ : rows_;
        // Rows may have moved or left since the updates were sent, so each is looked up by
        // sequence number, and one that is gone or no longer pending is passed over.
        auto it = std::find_if(list.begin(), list.end(), [&](const Row& r) { return r.seq == a.seq; });
        if (it == list.end() || it->pending == 0) continue;
        Change& c = changes_[it->pending - 1];
        if (c.kind == Change::Kind::Insert) {
            // Encoded before the old block is freed, so a failed allocation leaves the row whole.
            std::uint8_t* block = encode(a.inserted);
            freeBlock(it->data);
            it->data = block;
        }
        freeBlock(c.original);
        c.original = nullptr;
        c.kind = Change::Kind::None;
        it->pending = 0;
    }
    std::erase_if(deleted_, [](const Row& r) { return r.pending == 0; });
    // The list can be emptied only when no change is left, as pending numbers are positions in it.
    // Any number still set is then cleared, or it would point into an empty list.
    if (!updatesPending()) {
        for (Change& c : changes_) freeBlock(c.original);
        changes_.clear();
        for (Row& r : rows_) r.pending = 0;
    }
    notify(DatasetChange::Rows);
}

// Returns npos when the row is no longer in the list, which callers have to check.
std::size_t Dataset::rowBySeq(std::uint32_t seq) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].seq == seq) return i;
    return npos;
}

// Gives the block only if it has its own allocation; for an arena block the result is null, which
// both delete[] and freeBlock accept.
std::uint8_t* Dataset::ownBlock(std::uint8_t* block) { return block && (block[0] & Impl::kHeap) ? block : nullptr; }

void Dataset::undoPost(std::uint32_t seq, DatasetState before, std::vector<Datum> typed, std::uint8_t* old) {
    const std::size_t at = rowBySeq(seq);
    // With the row gone there is nothing to restore, so the old block is released.
    if (at == npos) return freeBlock(old);
    Row& row = rows_[at];
    freeBlock(row.data);
    row.data = old;
    // If nothing else is being edited, the row is opened again with the typed values, as though
    // post had not succeeded. Otherwise the edit in progress keeps its buffer and only the stored
    // block is put back.
    if (state_ == DatasetState::Browse) {
        current_ = at;
        state_ = before;
        buffer_ = std::move(typed);
        modified_ = true;
        eof_ = bof_ = false;
    } else if (!old) {
        // Another row is being typed: the one never stored leaves the list.
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
        // Erasing row 2 while row 4 is being typed moves that one to 3.
        if (current_ != npos && current_ > at) --current_;
    }
    notify(DatasetChange::State);
    notify(DatasetChange::Rows);
}

void Dataset::undoRemove(Row row, std::size_t at) {
    // The list may have become shorter since the removal; the row then goes to the end.
    at = std::min(at, rows_.size());
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row);
    if (state_ == DatasetState::Browse || current_ == npos) current_ = at;
    else if (current_ >= at) ++current_;  // the row being typed moved down one
    eof_ = bof_ = false;
    // Sorting waits while a row is being typed, so current_ keeps pointing at it.
    if (!indexName_.empty() && state_ == DatasetState::Browse) resort();
    notify(DatasetChange::Rows);
    notify(DatasetChange::CurrentRow);
}

void Dataset::cancelUpdates() {
    // A row still being typed is dropped first, so the lists below hold posted rows only.
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) cancel();
    std::vector<Row> kept;
    kept.reserve(rows_.size() + deleted_.size());
    for (Row& r : rows_) {
        if (r.pending) {
            Change& c = changes_[r.pending - 1];
            if (c.kind == Change::Kind::Insert) {
                // An inserted row has no earlier state to return to, so it is freed and left out.
                freeBlock(r.data);
                continue;
            }
            if (c.kind == Change::Kind::Update) {
                freeBlock(r.data);
                r.data = c.original;
                // Ownership goes back to the row; without clearing this pointer the loop over
                // changes_ below would free a block in use.
                c.original = nullptr;
            }
            r.pending = 0;
        }
        kept.push_back(r);
    }
    for (Row& r : deleted_) {
        Change& c = changes_[r.pending - 1];
        if (c.kind == Change::Kind::Delete) {
            // The original returns even if the row was edited before its deletion, so both steps
            // are undone at once.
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
    // The deleted rows were added after the others, so the list is sorted before a current row is
    // chosen.
    resort();
    // The position is kept where possible: index 5 with three rows left becomes 2, and no current
    // row becomes row 0.
    current_ = rows_.empty() ? npos : std::min(current_ == npos ? 0 : current_, rows_.size() - 1);
    eof_ = bof_ = rows_.empty();
    notify(DatasetChange::Rows);
}

}  // namespace db
