#include "db/pool.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "db/transaction.h"

namespace db {
namespace {

// A connection idle longer than this is checked before it is lent again (a round trip of a
// few microseconds), so that one the database dropped while it was idle, a restart say, is
// replaced before a user's statement fails on it.
constexpr auto kCheckAfterIdle = std::chrono::seconds(1);

}  // namespace

Pool::Pool(const config::Database& settings) : settings_(settings) {}

std::shared_ptr<Pool> Pool::create(const config::Database& settings) {
    return std::shared_ptr<Pool>(new Pool(settings));
}

std::shared_ptr<Pool> Pool::forSettings(const config::Database& s) {
    using Key = std::tuple<std::string, unsigned, std::string, std::string, std::string, std::string, unsigned, unsigned>;
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<Pool>> pools;
    const Key key{s.host, s.port, s.socket, s.user, s.password, s.name, s.poolSize, s.timeoutSeconds};
    std::lock_guard lock(mutex);
    auto& pool = pools[key];
    if (!pool) pool = create(s);
    return pool;
}

Pool::Lease::~Lease() {
    if (conn_) pool_->giveBack(std::move(conn_));
}

Pool::Lease Pool::acquire() {
    if (Transaction* tx = Transaction::current(this)) return Lease(&tx->connection());
    Lease lease = lend();
    lease->followThreadActor();
    lease->followAgencyClock();
    return lease;
}

Pool::Lease Pool::lend() {
    std::unique_lock lock(mutex_);
    const std::size_t limit = std::min<std::size_t>(settings_.poolSize ? settings_.poolSize : 1, serverLimit_);
    const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
    for (;;) {
        while (!idle_.empty()) {
            Idle item = std::move(idle_.back());
            idle_.pop_back();
            if (item.conn->host() != host_) {
                // Left from before the pool moved to another node: all go to one node.
                lock.unlock();
                item.conn.reset();
                lock.lock();
                --open_;
                continue;
            }
            if (std::chrono::steady_clock::now() - item.since < kCheckAfterIdle) {
                return Lease(shared_from_this(), std::move(item.conn));
            }
            lock.unlock();
            const bool ok = item.conn->alive();
            if (ok) return Lease(shared_from_this(), std::move(item.conn));
            item.conn.reset();
            lock.lock();
            --open_;
        }
        if (open_ < limit) {
            ++open_;
            const bool readLimit = !serverLimitRead_;
            const std::size_t host = host_;
            lock.unlock();
            try {
                auto conn = std::make_unique<Connection>(settings_, true, host);
                noteHost(conn->host());
                if (readLimit) readServerLimit(*conn);
                return Lease(shared_from_this(), std::move(conn));
            } catch (...) {
                lock.lock();
                --open_;
                freed_.notify_one();
                throw;
            }
        }
        if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() && open_ >= limit)
            throw Error(0, "Todas as conexões com o banco de dados estão ocupadas; tente novamente em instantes.");
    }
}

// At most half the database's connections: the other half stays for other processes (a second
// server, the backup's dump, an administrator), whatever the pool size asks.
void Pool::readServerLimit(Connection& conn) {
    std::size_t limit = SIZE_MAX;
    try {
        const auto rows = conn.query("select @@max_connections");
        if (!rows.empty() && rows[0][0]) limit = std::max<std::size_t>(1, std::stoul(*rows[0][0]) / 2);
    } catch (const std::exception&) {
        return;  // read again with the next connection
    }
    std::lock_guard lock(mutex_);
    serverLimit_ = limit;
    serverLimitRead_ = true;
}

void Pool::noteHost(std::size_t host) {
    std::lock_guard lock(mutex_);
    host_ = host;
}

std::size_t Pool::currentHost() const {
    std::lock_guard lock(mutex_);
    return host_;
}

std::unique_ptr<Connection> Pool::connectAside(const config::Database& settings) {
    auto conn = std::make_unique<Connection>(settings, true, currentHost());
    noteHost(conn->host());
    return conn;
}

void Pool::giveBack(std::unique_ptr<Connection> conn) {
    // A transaction left open must not reach the next borrower with its writes and locks.
    if (!conn->broken() && conn->inTransaction()) {
        try {
            conn->rollback();
        } catch (const Error&) {
        }
        if (conn->inTransaction()) conn.reset();
    }
    std::lock_guard lock(mutex_);
    if (!conn) {
        --open_;
        freed_.notify_one();
        return;
    }
    if (conn->broken() || conn->host() != host_) {
        // Lost, or on a node that is not ready: the idle ones of that node most likely are too,
        // and would each fail a user's next statement. New ones are cheap.
        if (conn->broken()) {
            const std::size_t host = conn->host();
            std::erase_if(idle_, [&](const Idle& i) {
                if (i.conn->host() != host) return false;
                --open_;
                return true;
            });
        }
        conn.reset();
        --open_;
    } else {
        idle_.push_back(Idle{std::move(conn), std::chrono::steady_clock::now()});
    }
    freed_.notify_one();
}

std::size_t Pool::openConnections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t Pool::idleConnections() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void Pool::setWaitLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    waitLimit_ = limit;
}

void Pool::closeIdle() {
    std::vector<Idle> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(idle_);
        open_ -= closing.size();
    }
}

}  // namespace db
