#pragma once
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {

class Connection;
class Pool;

// A unit of work of the calling thread (one session's thread): while it is open, every statement
// that thread runs on `pool`, datasets included, goes to one pinned connection inside one
// database transaction. Row locks taken with SELECT ... FOR UPDATE hold until the end.
//
// Cached updates applied inside count as saved only once the transaction commits; a dataset row
// posted or deleted inside goes back to what it was (the typing included) when it rolls back.
// A transaction that is neither committed nor rolled back rolls back when it goes.
//
// A transaction opened while another is open on the same pool and thread joins it: its commit
// does nothing, and the outer one decides. Waiting for the user while a transaction is open is a
// programming error: the forms layer refuses it (see openOnThisThread).
class Transaction {
public:
    explicit Transaction(Pool& pool);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    bool open() const { return !done_; }
    Connection& connection() const;

    // What to do with the program's memory once the database has decided: after commit, or
    // after rollback (run newest first).
    void onCommit(std::function<void()> action);
    void onRollback(std::function<void()> action);

    // The open transaction of this thread on `pool`, or null.
    static Transaction* current(const Pool* pool);
    // Whether this thread holds any open transaction (and so a connection and its locks).
    static bool openOnThisThread();

    // After a connection lost during the commit: lets go of the connection, keeping what to do
    // with the program's memory until settle() says whether the database committed.
    void detach();
    void settle(bool committed);

private:
    Transaction* root();
    void finish(bool committed);
    void runActions(bool committed);

    std::shared_ptr<Pool> pool_;
    struct Pinned;
    std::unique_ptr<Pinned> pinned_;  // the lease of the outermost transaction
    Transaction* outer_ = nullptr;    // the one this joined
    bool done_ = false;
    bool rollbackOnly_ = false;
    std::vector<std::function<void()>> onCommit_, onRollback_;
};

// Runs `work` inside a transaction on `pool` and commits. When the database ends it for a
// deadlock, a lock wait time-out or, on a Galera cluster, a conflict with another node's commit
// (reported as a deadlock) or a node not ready (its connection dropped: the next try goes to a
// new one), everything is rolled back and `work` runs again after a short random pause, up to
// `attempts` times in all; then the failure is reported as db::Error with a Portuguese message.
// Inside an open transaction `work` simply joins it (the outer one retries).
void transact(Pool& pool, const std::function<void()>& work, int attempts = 8);

// What transactOnce did: the result of `work`, or of the earlier run of the same request.
struct Once {
    std::optional<std::int64_t> result;  // none: `work` declined, nothing was written
    bool earlier = false;                // the same mark was committed before: `work` did not run
};

// transact() for a write that must happen once and whose outcome must be known for sure (a
// receipt): `mark` (32 characters, the same when the same request is made again) is written in
// the transaction first, with the result of `work` (none: nothing is written). A mark already
// there means the request was done: its result comes back with `earlier`, and `work` does not
// run. When the connection is lost during COMMIT, the mark is looked up on a new connection
// (waiting up to the settings' time-out for the database to answer): there, the result is
// returned; absent, nothing was written and the whole unit runs again once; not known in time,
// CommitUnknown with a Portuguese message. Not inside another transaction.
Once transactOnce(Pool& pool, const std::string& mark, const std::function<std::optional<std::int64_t>()>& work,
                  int attempts = 8);

// Deletes marks of transactOnce older than a week, a thousand at a time (the servers' lease
// renewals do it, off the users' path).
void forgetOldMarks(Connection& conn);

// Whether the error is one after which the whole transaction may be tried again.
bool retryable(unsigned errorCode);

// Runs `statement`, one statement by itself: outside a transaction of this thread on `pool`, a
// deadlock or lock wait time-out left no trace of it, so it runs again, up to `attempts` times,
// then the failure is reported as transact reports it. Inside one, it runs once and the
// transaction decides.
void retryAlone(Pool& pool, const std::function<void()>& statement, int attempts = 8);

}  // namespace db
