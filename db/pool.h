#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "config/settings.h"
#include "db/connection.h"

namespace db {

// The few database connections that all sessions share. A session borrows one for a single
// operation (an open, an execute, a post, an apply) and gives it back at once, so a thousand
// idle sessions need no more connections than the pool's size.
class Pool : public std::enable_shared_from_this<Pool> {
public:
    // A borrowed connection, given back when the lease goes (closed instead if it broke). Inside
    // a transaction of the borrowing thread it is that transaction's connection, which stays
    // pinned until the transaction ends.
    class Lease {
    public:
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *view_; }
        Connection* operator->() const { return view_; }

    private:
        friend class Pool;
        Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
            : pool_(std::move(pool)), conn_(std::move(conn)), view_(conn_.get()) {}
        explicit Lease(Connection* pinned) : view_(pinned) {}
        std::shared_ptr<Pool> pool_;
        std::unique_ptr<Connection> conn_;
        Connection* view_;
    };

    static std::shared_ptr<Pool> create(const config::Database& settings);
    // The process-wide pool for these settings, made on first use.
    static std::shared_ptr<Pool> forSettings(const config::Database& settings);

    // The connection of this thread's open transaction on this pool; else a free connection: an
    // idle one, a new one while fewer than poolSize are open, or the first one given back within
    // the wait limit (then Error).
    Lease acquire();

    // A connection of its own for the caller, outside the pool's count (a lease's renewals), to
    // the node the pool uses, with `settings`' time-outs; a move to another node counts for the pool.
    std::unique_ptr<Connection> connectAside(const config::Database& settings);
    // Which of the settings' hosts the pool's connections go to: the first that answered and was
    // ready, kept while it lives; when it stops answering, the next that does.
    std::size_t currentHost() const;

    const config::Database& settings() const { return settings_; }
    std::size_t openConnections() const;
    std::size_t idleConnections() const;
    void setWaitLimit(std::chrono::milliseconds limit);
    // Closes the connections nobody holds.
    void closeIdle();

private:
    explicit Pool(const config::Database& settings);
    Lease lend();
    void readServerLimit(Connection& conn);
    void giveBack(std::unique_ptr<Connection> conn);
    void noteHost(std::size_t host);

    struct Idle {
        std::unique_ptr<Connection> conn;
        std::chrono::steady_clock::time_point since;
    };
    const config::Database settings_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Idle> idle_;
    std::size_t open_ = 0;  // idle, lent out, or being opened
    std::chrono::milliseconds waitLimit_{30000};
    std::size_t serverLimit_ = SIZE_MAX;  // half the database's max_connections, once read
    bool serverLimitRead_ = false;
    std::size_t host_ = 0;
};

}  // namespace db
