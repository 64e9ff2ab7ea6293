// A COMMIT cut by the database's death, answered truthfully: the mark written in the transaction
// is looked up once the database is back, so that a commit that was made is reported made and
// one that was not is made once; a database that stays away leaves the outcome unknown, and the
// same request made again later is recognised if it had been made.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/connection.h"
#include "db/errors.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "server/session.h"
#include "tests/support/private_mariadb.h"

namespace {

class CommitCut : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new vtest::PrivateMariaDb("corte"); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->up()) << server_->log();
        db::Connection c(server_->settings());
        c.execute("delete from clausulas");
        c.execute("delete from marca_gravacao");
    }
    void TearDown() override {
        db::setCommitHook(nullptr);
        if (restarting_.joinable()) restarting_.join();
        if (!alive()) server_->start();
    }

    static bool alive() {
        try {
            db::Connection c(server_->settings());
            return c.alive();
        } catch (const db::Error&) {
            return false;
        }
    }
    static std::string scalar(const std::string& sql) {
        db::Connection c(server_->settings());
        const auto rows = c.query(sql);
        return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
    }
    // Kills the server the first time the commit reaches `step`, and starts it again `after`
    // later (never, when negative). Once sent, the commit is let through and its answer lost:
    // the connection is cut under the client when the commit is there, then the server dies.
    void cutAt(db::CommitStep step, std::chrono::milliseconds after) {
        db::setCommitHook([this, step, after](db::CommitStep now, db::Connection& c) {
            if (now != step || cut_.exchange(true)) return;
            if (step == db::CommitStep::Sent) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (scalar("select count(*) from marca_gravacao") == "0" && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // Its answer lost: the client's socket becomes one that never connected.
                const int never = ::socket(AF_UNIX, SOCK_STREAM, 0);
                ::dup2(never, static_cast<int>(mysql_get_socket(c.handle())));
                ::close(never);
            }
            server_->kill9();
            if (after.count() >= 0)
                restarting_ = std::thread([after] {
                    std::this_thread::sleep_for(after);
                    server_->start();
                });
        });
    }
    // The work of a receipt: one row, its key the result.
    std::function<std::optional<std::int64_t>()> work(std::shared_ptr<db::Pool> pool) {
        return [this, pool]() -> std::optional<std::int64_t> {
            ++runs_;
            db::Connection& c = db::Transaction::current(pool.get())->connection();
            return static_cast<std::int64_t>(c.run("insert into clausulas (ordem, descricao) values (1, 'recibo')").insertId);
        };
    }
    std::shared_ptr<db::Pool> pool(unsigned timeout = 30) {
        config::Database s = server_->settings();
        s.timeoutSeconds = timeout;
        return db::Pool::create(s);
    }

    static vtest::PrivateMariaDb* server_;
    std::atomic<bool> cut_{false};
    std::atomic<int> runs_{0};
    std::thread restarting_;
};

vtest::PrivateMariaDb* CommitCut::server_ = nullptr;

TEST_F(CommitCut, ACommitMadeBeforeTheDatabaseDiedIsReportedMade) {
    auto p = pool();
    cutAt(db::CommitStep::Sent, std::chrono::milliseconds(300));
    const db::Once once = db::transactOnce(*p, std::string(32, '1'), work(p));
    ASSERT_TRUE(once.result);
    EXPECT_FALSE(once.earlier);
    EXPECT_EQ(runs_, 1);
    EXPECT_EQ(scalar("select group_concat(codigo) from clausulas"), std::to_string(*once.result));
}

TEST_F(CommitCut, ACommitThatNeverReachedTheDatabaseIsMadeOnceWhenItIsBack) {
    auto p = pool();
    cutAt(db::CommitStep::BeforeSending, std::chrono::milliseconds(300));
    const db::Once once = db::transactOnce(*p, std::string(32, '2'), work(p));
    ASSERT_TRUE(once.result);
    EXPECT_EQ(runs_, 2);
    EXPECT_EQ(scalar("select count(*) from clausulas"), "1");
    EXPECT_EQ(scalar("select group_concat(codigo) from clausulas"), std::to_string(*once.result));
}

TEST_F(CommitCut, ADatabaseAwayTooLongLeavesItUnknownAndTheSameRequestLaterIsRecognised) {
    auto p = pool(5);
    cutAt(db::CommitStep::Sent, std::chrono::milliseconds(-1));
    try {
        db::transactOnce(*p, std::string(32, '3'), work(p));
        FAIL() << "reported as done";
    } catch (const db::CommitUnknown& e) {
        // Neither "done" nor "not done": what the seller should do.
        const std::string shown = server::userMessage(e);
        EXPECT_NE(shown.find("ainda não se sabe se ela foi concluída"), std::string::npos) << shown;
        EXPECT_NE(shown.find("não será gravada outra vez"), std::string::npos) << shown;
    }
    ASSERT_TRUE(server_->start());
    db::setCommitHook(nullptr);
    // Confirmed again in the same dialog: known as made, the work not run again.
    const db::Once again = db::transactOnce(*p, std::string(32, '3'), work(p));
    EXPECT_TRUE(again.earlier);
    EXPECT_EQ(runs_, 1);
    EXPECT_EQ(scalar("select count(*) from clausulas"), "1");
    ASSERT_TRUE(again.result);
    EXPECT_EQ(scalar("select codigo from clausulas"), std::to_string(*again.result));
}

}  // namespace
