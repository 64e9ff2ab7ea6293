// The pool lends at most poolSize connections, reuses them, replaces broken ones and makes a
// borrower wait (within a limit) when all are out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/settings.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "tests/support/fresh_database.h"

namespace {

class PoolTest : public ::testing::Test {
protected:
    vtest::FreshDatabase fresh{"pool"};

    std::shared_ptr<db::Pool> pool(unsigned size) {
        config::Database s = fresh.settings();
        s.poolSize = size;
        return db::Pool::create(s);
    }
    // Whether the server comes to list exactly `n` connections to this test's database. A
    // connection closed just before (the fixture's, which made the schema) stays listed until its
    // server thread has ended, which on a busy machine takes a while: the pool's own never go.
    bool settlesAt(int n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (serverConnections() != n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Server connections to this test's database, from any client.
    int serverConnections() {
        db::Connection probe(fresh.settings(), false);
        auto rows = probe.query("select count(*) from information_schema.processlist where db = '" +
                                fresh.settings().name + "'");
        return std::stoi(*rows[0][0]);
    }
};

TEST_F(PoolTest, ManyBorrowersShareThePoolsConnections) {
    auto p = pool(3);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                auto lease = p->acquire();
                lease->run("select count(*) from cliente");
                ++done;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(done.load(), 320);
    EXPECT_LE(p->openConnections(), 3u);
    EXPECT_TRUE(settlesAt(static_cast<int>(p->openConnections())));
}

TEST_F(PoolTest, OneConnectionServesOneOperationAfterAnother) {
    auto p = pool(2);
    // The lease in each block below is a temporary that dies at the end of its statement, after
    // the id is copied out, so the second acquire() finds the first connection idle.
    std::string first, second;
    { first = *p->acquire()->query("select connection_id()")[0][0]; }
    { second = *p->acquire()->query("select connection_id()")[0][0]; }
    EXPECT_EQ(first, second);
    EXPECT_EQ(p->openConnections(), 1u);
    EXPECT_EQ(p->idleConnections(), 1u);
}

TEST_F(PoolTest, ABrokenConnectionIsReplaced) {
    auto p = pool(1);
    std::string id;
    {
        auto lease = p->acquire();
        id = *lease->query("select connection_id()")[0][0];
        db::Connection admin(fresh.settings());
        admin.execute("KILL " + id);
        // This failure happens while the lease is held. When the lease ends the connection must be
        // discarded, hence the count of 0 below.
        EXPECT_THROW(lease->run("select 1"), db::Error);
    }
    EXPECT_EQ(p->openConnections(), 0u);
    auto lease = p->acquire();
    EXPECT_NE(*lease->query("select connection_id()")[0][0], id);
}

TEST_F(PoolTest, AConnectionTheServerDroppedWhileIdleIsReplacedBeforeItIsUsed) {
    // As after a database restart: the first statement of the next borrower goes through.
    auto p = pool(1);
    const std::string id = *p->acquire()->query("select connection_id()")[0][0];
    {
        db::Connection admin(fresh.settings());
        admin.execute("KILL " + id);
    }
    // The connection dies while nobody holds it, so no statement has failed on it by the time it
    // is borrowed again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto lease = p->acquire();
    EXPECT_NE(*lease->query("select connection_id()")[0][0], id);
    EXPECT_EQ(p->openConnections(), 1u);
}

TEST_F(PoolTest, AUnitOfWorkWhoseConnectionWasLostBeforeItsCommitRunsOnceMoreOnANewOne) {
    auto p = pool(2);
    db::Connection admin(fresh.settings());
    admin.execute("create table if not exists perdido (n int)");
    int runs = 0;
    db::transact(*p, [&] {
        ++runs;
        // Looked up inside the work because the second run has a different connection from the
        // first.
        db::Connection& c = db::Transaction::current(p.get())->connection();
        c.run("insert into perdido values (1)");
        // The connection dies under the first run, before anything was committed.
        if (runs == 1) admin.execute("KILL " + *c.query("select connection_id()")[0][0]);
        c.run("insert into perdido values (2)");
    });
    EXPECT_EQ(runs, 2);
    // A result of 1,1,2 would mean the first run's insert had outlived its lost connection.
    EXPECT_EQ(*admin.query("select group_concat(n order by n) from perdido")[0][0], "1,2");
    // Lost again on the second run: reported, nothing written.
    admin.execute("delete from perdido");
    runs = 0;
    // Here the KILL is unconditional, so the one repeat fails too and the error reaches the
    // caller.
    EXPECT_THROW(db::transact(*p,
                              [&] {
                                  ++runs;
                                  db::Connection& c = db::Transaction::current(p.get())->connection();
                                  c.run("insert into perdido values (3)");
                                  admin.execute("KILL " + *c.query("select connection_id()")[0][0]);
                                  c.run("insert into perdido values (4)");
                              }),
                 db::Error);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(*admin.query("select count(*) from perdido")[0][0], "0");
}

// A node that is not ready (1047, a Galera node without quorum) fails the unit of work's first run:
// its connection is dropped, and the work runs again, after a pause, on a new connection.
TEST_F(PoolTest, AUnitOfWorkRefusedByANodeNotReadyRunsAgainOnANewConnection) {
    auto p = pool(2);
    db::Connection admin(fresh.settings());
    admin.execute("create table if not exists pronto (n int, conexao bigint)");
    int runs = 0;
    db::transact(*p, [&] {
        ++runs;
        db::Connection& c = db::Transaction::current(p.get())->connection();
        c.run("insert into pronto values (1, connection_id())");
        if (runs == 1)
            c.run("SIGNAL SQLSTATE '08S01' SET MYSQL_ERRNO = 1047, MESSAGE_TEXT = 'WSREP has not yet prepared node "
                  "for application use'");
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(*admin.query("select count(*) from pronto")[0][0], "1");
    EXPECT_EQ(p->openConnections(), 1u);  // the refused one went
    // Refused at every run: reported in Portuguese, nothing written.
    admin.execute("delete from pronto");
    runs = 0;
    try {
        db::transact(*p, [&] {
            ++runs;
            db::Connection& c = db::Transaction::current(p.get())->connection();
            c.run("insert into pronto values (2, connection_id())");
            c.run("SIGNAL SQLSTATE '08S01' SET MYSQL_ERRNO = 1047, MESSAGE_TEXT = 'WSREP has not yet prepared node "
                  "for application use'");
        }, 3);
        FAIL();
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 1047u);
        EXPECT_NE(std::string(e.what()).find("se reorganizando"), std::string::npos) << e.what();
    }
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(*admin.query("select count(*) from pronto")[0][0], "0");
}

TEST(Endpoints, AListOfHostsEachWithItsPortOrTheSettingsOne) {
    config::Database s;
    s.port = 3307;
    const auto text = [&](const std::string& host) {
        s.host = host;
        std::string out;
        for (const config::Endpoint& e : config::endpoints(s)) out += e.host + "=" + std::to_string(e.port) + ";";
        return out;
    };
    EXPECT_EQ(text(""), "");
    EXPECT_EQ(text("db1"), "db1=3307;");
    EXPECT_EQ(text("db1,db2:3310, db3 ,"), "db1=3307;db2=3310;db3=3307;");
    EXPECT_EQ(text("[::1]:3311,::1,[fe80::1]"), "::1=3311;::1=3307;fe80::1=3307;");
    for (const char* bad : {"db1:", "db1:x", "db1:70000", ":3306", "[::1", "[::1]x", "[]:3306"}) {
        s.host = bad;
        EXPECT_THROW(config::endpoints(s), std::runtime_error) << bad;
    }
    s.host = "127.0.0.1:33661,127.0.0.1:33662";
    EXPECT_EQ(db::describe(s), "127.0.0.1:33661, 127.0.0.1:33662");
}

// With several hosts (a cluster's nodes), the connections go to the first that answers, and the
// pool keeps to that one. 127.0.0.2 does not answer: the test's server listens on 127.0.0.1.
TEST_F(PoolTest, AListOfHostsGoesToTheFirstThatAnswersAndThePoolKeepsToIt) {
    config::Database s = fresh.settings();
    const std::string port = std::to_string(s.port);
    s.host = "127.0.0.2:" + port + ", " + (s.host.empty() || s.host == "localhost" ? std::string("127.0.0.1") : s.host) +
             ":" + port;
    s.socket.clear();
    db::Connection c(s);
    EXPECT_EQ(c.host(), 1u);
    EXPECT_TRUE(c.alive());
    auto p = db::Pool::create(s);
    {
        auto a = p->acquire();
        auto b = p->acquire();
        EXPECT_EQ(a->host(), 1u);
        EXPECT_EQ(b->host(), 1u);
    }
    EXPECT_EQ(p->currentHost(), 1u);
    // A connection of its own (a lease's) starts where the pool is.
    EXPECT_EQ(p->connectAside(s)->host(), 1u);
    // None answering: the first host's failure, naming it.
    s.host = "127.0.0.2:" + port + ",127.0.0.3:" + port;
    try {
        db::Connection none(s);
        FAIL();
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.2:" + port), std::string::npos) << e.what();
    }
}

TEST_F(PoolTest, ABorrowerWaitsForAFreeConnectionWithinTheLimit) {
    auto p = pool(1);
    p->setWaitLimit(std::chrono::milliseconds(200));
    // Held by pointer so that reset() below can end the loan at a chosen moment.
    auto held = std::make_unique<db::Pool::Lease>(p->acquire());
    std::string message;
    std::thread([&] {
        try {
            p->acquire();
        } catch (const db::Error& e) {
            message = e.what();
        }
    }).join();
    EXPECT_NE(message.find("conexões com o banco de dados estão ocupadas"), std::string::npos) << message;

    // Far longer than the 50 ms the lease is still held, so the waiter is served by the release
    // and does not time out.
    p->setWaitLimit(std::chrono::milliseconds(5000));
    std::thread waiter([&] { p->acquire()->run("select 1"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.reset();
    waiter.join();
    EXPECT_EQ(p->openConnections(), 1u);
}

TEST_F(PoolTest, TheSameSettingsShareOnePool) {
    EXPECT_EQ(db::Pool::forSettings(fresh.settings()), db::Pool::forSettings(fresh.settings()));
    config::Database other = fresh.settings();
    other.poolSize = 9;
    EXPECT_NE(db::Pool::forSettings(fresh.settings()), db::Pool::forSettings(other));
}

TEST_F(PoolTest, AServerThatCannotBeReachedIsReportedAndNothingIsHeld) {
    config::Database s = fresh.settings();
    s.host = "127.0.0.1";
    s.port = 1;
    // Creating the pool must succeed without a server: the connection attempt, and its error,
    // belong to acquire().
    auto p = db::Pool::create(s);
    try {
        p->acquire();
        FAIL();
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Não foi possível conectar"), std::string::npos) << e.what();
    }
    // A failed attempt must give its place back, or the pool would count a connection that does
    // not exist.
    EXPECT_EQ(p->openConnections(), 0u);
}

}  // namespace
