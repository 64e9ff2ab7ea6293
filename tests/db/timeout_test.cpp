// A database server that stops answering (frozen, not down) cannot hang a session: every
// connection gives up after its time-out, the user reads a Portuguese message, the connection is
// dropped and the pool lends a fresh one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/pool.h"
#include "server/session.h"
#include "tests/support/fresh_database.h"

namespace {

using Clock = std::chrono::steady_clock;

// The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname reads it
// back into `port`. The kernel completes connections up to the backlog even if nobody calls
// accept, so a bare listener already looks like a server that never speaks.
int listenOnLoopback(unsigned& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Returns a socket the caller must close, or -1 with nothing left open. `host` must be a numeric
// IPv4 address, since inet_pton resolves no names.
int connectTo(const std::string& host, unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A TCP relay to the real server that can be frozen: while frozen it reads and forwards nothing,
// as a server that hangs would.
class FreezingRelay {
public:
    FreezingRelay(std::string host, unsigned port) : host_(std::move(host)), upstream_(port) {
        listener_ = listenOnLoopback(port_);
        // The thread starts last, when listener_ and port_ are already set, because run() polls
        // the listener from its first round.
        thread_ = std::thread([this] { run(); });
    }
    ~FreezingRelay() {
        // run() checks stop_ once a round and its poll waits at most 50 ms. The listener is closed
        // only after the join because the thread still polls it.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    unsigned port() const { return port_; }
    void freeze(bool on) { frozen_ = on; }

private:
    void run() {
        std::vector<std::pair<int, int>> pairs;
        while (!stop_) {
            // Rebuilt each round: the listener at 0, pair k at 1 + 2k and 2 + 2k. While frozen
            // only the listener is listed, so connections are still accepted but no bytes move;
            // unread data waits in the sockets until the thaw.
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            if (!frozen_)
                for (auto [a, b] : pairs) {
                    fds.push_back({a, POLLIN, 0});
                    fds.push_back({b, POLLIN, 0});
                }
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(listener_, nullptr, nullptr);
                const int server = connectTo(host_, upstream_);
                if (server < 0) ::close(client);
                else pairs.emplace_back(client, server);
            }
            std::vector<std::size_t> ended;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                // Undoes that layout: i = 3 and i = 4 both give k = 1. A pair accepted in this
                // round sits at the end of pairs, so it shifts no index.
                const std::size_t k = (i - 1) / 2;
                const int from = fds[i].fd, to = from == pairs[k].first ? pairs[k].second : pairs[k].first;
                char buf[65536];
                const ssize_t n = ::recv(from, buf, sizeof buf, 0);
                if (n > 0) ::send(to, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                else if (ended.empty() || ended.back() != k) ended.push_back(k);
            }
            // The indexes in ended rise and do not repeat, so erasing from the back keeps the
            // smaller ones valid: with 0 and 2 ended, 2 goes first.
            for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
                ::close(pairs[*it].first);
                ::close(pairs[*it].second);
                pairs.erase(pairs.begin() + static_cast<long>(*it));
            }
        }
        for (auto [a, b] : pairs) {
            ::close(a);
            ::close(b);
        }
    }

    std::string host_;
    unsigned upstream_, port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false}, frozen_{false};
    std::thread thread_;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

TEST(DatabaseTimeout, AServerThatAcceptsAndNeverAnswersIsGivenUpOn) {
    unsigned port = 0;
    const int silent = listenOnLoopback(port);
    config::Database s = config::fromEnvironment().db;
    s.host = "127.0.0.1";
    s.port = port;
    s.timeoutSeconds = 1;
    const auto start = Clock::now();
    try {
        db::Connection c(s);
        FAIL() << "connected to a server that never answered";
    } catch (const db::Error& e) {
        // Codes 2000 to 2999 are the MySQL client library's own: a silent server cannot send an
        // error, so the client must notice.
        EXPECT_GE(e.code(), 2000u) << e.what();
        EXPECT_LT(e.code(), 3000u) << e.what();
        // The user reads Portuguese, never the client library's text.
        const std::string shown = server::userMessage(e);
        EXPECT_EQ(shown.find("server"), std::string::npos) << shown;
        EXPECT_NE(shown.find("banco de dados"), std::string::npos) << shown;
    }
    EXPECT_LT(secondsSince(start), 8.0);
    ::close(silent);
}

TEST(DatabaseTimeout, AFrozenServerFailsTheStatementAndThePoolLendsAFreshConnection) {
    vtest::FreshDatabase fresh("timeout");
    config::Database s = fresh.settings();
    const std::string host = s.host.empty() ? "127.0.0.1" : s.host;
    {
        // The relay needs the server on TCP.
        const int probe = connectTo(host, s.port);
        if (probe < 0) GTEST_SKIP() << "no database server on " << host << ":" << s.port;
        ::close(probe);
    }
    // Built while s still holds the real port; the next lines point s at the relay instead.
    FreezingRelay relay(host, s.port);
    s.host = "127.0.0.1";
    s.port = relay.port();
    s.socket.clear();
    s.timeoutSeconds = 1;
    // With a single place in the pool, the last acquire depends on the broken connection having
    // given its place up.
    s.poolSize = 1;
    auto pool = db::Pool::create(s);
    pool->setWaitLimit(std::chrono::seconds(20));
    {
        // Connects before the freeze, so that an established connection is what meets the silence,
        // and gives the lease back at the brace.
        auto lease = pool->acquire();
        EXPECT_EQ(lease->query("select 1")[0][0], "1");
    }
    relay.freeze(true);
    const auto start = Clock::now();
    try {
        auto lease = pool->acquire();
        lease->run("select count(*) from cliente");
        FAIL() << "a frozen server answered";
    } catch (const db::Error& e) {
        EXPECT_GE(e.code(), 2000u) << e.what();
        EXPECT_LT(e.code(), 3000u) << e.what();
        EXPECT_NE(server::userMessage(e).find("não respondeu a tempo"), std::string::npos) << e.code() << " " << e.what();
    }
    // A few seconds at most, never the minutes of a connection without a time-out.
    EXPECT_LT(secondsSince(start), 8.0);
    // The broken connection was dropped, not given back.
    EXPECT_EQ(pool->openConnections(), 0u);
    relay.freeze(false);
    const auto again = Clock::now();
    auto lease = pool->acquire();
    EXPECT_EQ(lease->query("select 1")[0][0], "1");
    EXPECT_LT(secondsSince(again), 3.0);
}
