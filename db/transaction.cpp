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
    // The connection goes back before the program's memory is put in order.
    pinned_.reset();
    runActions(committed);
}

void Transaction::runActions(bool committed) {
    auto commits = std::move(onCommit_);
    auto rollbacks = std::move(onRollback_);
    if (committed) {
        for (auto& a : commits) a();
    } else {
        for (auto it = rollbacks.rbegin(); it != rollbacks.rend(); ++it) (*it)();
    }
}

void Transaction::detach() {
    if (done_) return;
    done_ = true;
    std::erase(tlsOpen, this);
    pinned_.reset();
}

void Transaction::settle(bool committed) { runActions(committed); }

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
            // unknown, and the user is told so (transactOnce finds it out).
            if (lost && !committing && !reconnected) {
                reconnected = true;
                --attempt;
                continue;
            }
            if (lost && committing)
                throw CommitUnknown(e.code(),
                                    "A conexão com o banco de dados caiu durante a gravação e não se sabe se ela foi "
                                    "concluída. Confira os dados antes de repetir a operação.");
            if (!retryable(e.code())) throw;
            if (attempt >= limitFor(e.code(), attempts)) throw busy(e.code());
            backOff(attempt);
        }
    }
}

namespace {

constexpr unsigned kDuplicateKey = 1062;

Params markParams(const std::string& mark) {
    Params p;
    p.add("marca").setString(mark);
    return p;
}

struct MarkRow : RowSink {
    bool found = false;
    std::optional<std::int64_t> result;
    void columns(const std::vector<Column>&) override {}
    void row(const char* const* values, const unsigned long* lengths) override {
        found = true;
        if (values[0]) result = std::stoll(std::string(values[0], lengths[0]));
    }
};

// Whether the mark was committed, read on a new connection as soon as the database answers
// again, or nothing when it does not within the settings' time-out.
std::optional<MarkRow> lookUpMark(Pool& pool, const std::string& mark) {
    const unsigned seconds = std::max(5u, pool.settings().timeoutSeconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        try {
            Pool::Lease lease = pool.acquire();
            MarkRow row;
            lease->run("SELECT resultado FROM marca_gravacao WHERE marca = :marca", markParams(mark), &row);
            return row;
        } catch (const Error&) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

}  // namespace

void forgetOldMarks(Connection& conn) {
    conn.execute("DELETE FROM marca_gravacao WHERE feita_em < NOW() - INTERVAL 7 DAY LIMIT 1000");
}

Once transactOnce(Pool& pool, const std::string& mark, const std::function<std::optional<std::int64_t>()>& work,
                  int attempts) {
    if (Transaction::current(&pool)) throw UsageError("transactOnce dentro de outra transação.");
    bool reconnected = false;
    for (int attempt = 1;; ++attempt) {
        std::optional<Transaction> tx;
        bool committing = false;
        std::optional<std::int64_t> result;
        try {
            tx.emplace(pool);
            Connection& c = tx->connection();
            try {
                c.run("INSERT INTO marca_gravacao (marca, feita_em) VALUES (:marca, NOW(3))", markParams(mark));
            } catch (const Error& e) {
                if (e.code() != kDuplicateKey) throw;
                // The same request again, done before.
                MarkRow row;
                c.run("SELECT resultado FROM marca_gravacao WHERE marca = :marca", markParams(mark), &row);
                tx->rollback();
                return Once{row.result, true};
            }
            result = work();
            if (!result) {
                tx->rollback();
                return Once{};
            }
            Params p = markParams(mark);
            p.add("resultado").setInteger(*result);
            c.run("UPDATE marca_gravacao SET resultado = :resultado WHERE marca = :marca", p);
            committing = true;
            tx->commit();
            return Once{result, false};
        } catch (const Error& e) {
            const bool lost = connectionLost(e.code());
            if (lost && committing && tx && tx->open()) {
                // Lost during the commit: the mark tells whether it was made.
                tx->detach();
                const std::optional<MarkRow> row = lookUpMark(pool, mark);
                tx->settle(row && row->found);
                if (!row)
                    throw CommitUnknown(e.code(),
                                        "A conexão com o banco de dados caiu durante a gravação e ainda não se sabe se "
                                        "ela foi concluída. Confirme de novo nesta mesma janela em instantes: se já "
                                        "estiver gravada, não será gravada outra vez.");
                if (row->found) return Once{row->result, false};
                // Not made: nothing was written, and the whole unit may run again.
                if (!reconnected) {
                    reconnected = true;
                    --attempt;
                    continue;
                }
                throw;
            }
            if (tx && tx->open()) {
                try {
                    tx->rollback();
                } catch (const Error&) {
                    if (!dropsConnection(e.code())) throw;
                }
            }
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

