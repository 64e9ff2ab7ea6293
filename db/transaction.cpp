#include "db/transaction.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "db/connection.h"
#include "db/errors.h"
#include "db/pool.h"

namespace db {
namespace {

// The open transactions of this thread, oldest first.
thread_local std::vector<Transaction*> tlsOpen;

constexpr unsigned kLockWaitTimeout = 1205;
constexpr unsigned kDeadlock = 1213;

}  // namespace

struct Transaction::Pinned {
    Pool::Lease lease;
};

bool retryable(unsigned code) { return code == kDeadlock || code == kLockWaitTimeout || code == kNodeNotReady; }

namespace {

void backOff(int attempt) {
    // Random, so that two writers refused together do not meet again; growing, so that a busy
    // row or a cluster settling gets time: at most 5, 10, 20, ... 160 ms.
    thread_local std::minstd_rand random{std::random_device{}()};
    const int ceiling = 5 << std::min(attempt - 1, 5);
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int>(ceiling * 200, ceiling * 1000)(random)));
}

// A lock waited for in vain (10 s) is not waited for many times over.
int limitFor(unsigned code, int attempts) { return code == kLockWaitTimeout ? std::min(attempts, 3) : attempts; }

}  // namespace

Transaction* Transaction::current(const Pool* pool) {
    for (auto it = tlsOpen.rbegin(); it != tlsOpen.rend(); ++it)
        if ((*it)->pool_.get() == pool) return *it;
    return nullptr;
}

bool Transaction::openOnThisThread() { return !tlsOpen.empty(); }

Transaction::Transaction(Pool& pool) : pool_(pool.shared_from_this()) {
    outer_ = current(&pool);
    if (!outer_) {
        pinned_ = std::make_unique<Pinned>(Pinned{pool.acquire()});
        pinned_->lease->begin();
    }
    tlsOpen.push_back(this);
}

Transaction::~Transaction() {
    if (done_) return;
    try {
        if (outer_) {
            // Left without a commit: the work failed, so the whole unit of work must not commit.
            root()->rollbackOnly_ = true;
            finish(false);
        } else {
            rollback();
        }
    } catch (...) {
        // A rollback that fails leaves a broken connection, which the pool drops.
    }
}

Transaction* Transaction::root() {
    Transaction* t = this;
    while (t->outer_) t = t->outer_;
    return t;
}

Connection& Transaction::connection() const {
    const Transaction* t = this;
    while (t->outer_) t = t->outer_;
    return *t->pinned_->lease;
}

void Transaction::onCommit(std::function<void()> action) {
    if (done_) throw UsageError("A transação já terminou.");
    root()->onCommit_.push_back(std::move(action));
}

void Transaction::onRollback(std::function<void()> action) {
    if (done_) throw UsageError("A transação já terminou.");
    root()->onRollback_.push_back(std::move(action));
}

void Transaction::commit() {
    if (done_) throw UsageError("A transação já terminou.");
    if (outer_) {
        finish(false);
        return;
    }
    if (rollbackOnly_) {
        rollback();
        throw UsageError("Uma parte da transação falhou; nada foi gravado.");
    }
    pinned_->lease->commit();
    finish(true);
}

void Transaction::rollback() {
    if (done_) return;
    if (outer_) {
        root()->rollbackOnly_ = true;
        finish(false);
        return;
    }
    std::exception_ptr failure;
    try {
        pinned_->lease->rollback();
    } catch (...) {
        failure = std::current_exception();
    }
    finish(false);
    if (failure) std::rethrow_exception(failure);
}

void Transaction::finish(bool committed) {
    done_ = true;
    std::erase(tlsOpen, this);
    if (outer_) return;
    auto commits = std::move(onCommit_);
    auto rollbacks = std::move(onRollback_);
    // The connection goes back before the program's memory is put in order.
    pinned_.reset();
    if (committed) {
        for (auto& a : commits) a();
    } else {
        for (auto it = rollbacks.rbegin(); it != rollbacks.rend(); ++it) (*it)();
    }
}

namespace {

Error busy(unsigned code) {
    if (code == kNodeNotReady)
        return Error(code, "O banco de dados está se reorganizando; tente novamente em instantes.");
    return Error(code,
                 "Outra operação está usando os mesmos registros e a gravação não pôde ser concluída. "
                 "Nada foi gravado; tente novamente em instantes.");
}

}  // namespace

void retryAlone(Pool& pool, const std::function<void()>& statement, int attempts) {
    if (Transaction::current(&pool)) return statement();
    for (int attempt = 1;; ++attempt) {
        try {
            return statement();
        } catch (const Error& e) {
            if (!retryable(e.code())) throw;
            if (attempt >= limitFor(e.code(), attempts)) throw busy(e.code());
            backOff(attempt);
        }
    }
}

void transact(Pool& pool, const std::function<void()>& work, int attempts) {
    if (Transaction::current(&pool)) {
        work();
        return;
    }
    bool reconnected = false;
    for (int attempt = 1;; ++attempt) {
        std::optional<Transaction> tx;
        bool committing = false;
        try {
            tx.emplace(pool);
            work();
            committing = true;
            tx->commit();
            return;
        } catch (const Error& e) {
            const bool lost = connectionLost(e.code());
            if (tx) {
                try {
                    tx->rollback();
                } catch (const Error&) {
                    if (!dropsConnection(e.code())) throw;
                }
            }
            // A connection lost before the commit took its transaction with it (the server
            // drops what was not committed): once, the whole unit runs again on a new one, as
            // when the database has just come back. Lost during the commit, the outcome is
            // unknown and is reported.
            if (lost && !committing && !reconnected) {
                reconnected = true;
                --attempt;
                continue;
            }
            if (!retryable(e.code())) throw;
            if (attempt >= limitFor(e.code(), attempts)) throw busy(e.code());
            backOff(attempt);
        }
    }
}

}  // namespace db
