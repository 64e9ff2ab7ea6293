// Units of work: several datasets and statements written all or nothing on one pinned
// connection, the datasets' memory following the database's decision, row locks that serialise
// two sessions, deadlocks retried, and a pool that never leaks or hangs under them.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

#include "db/connection.h"
#include "db/dataset.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "tests/support/fresh_database.h"

namespace {

using db::Dataset;
using db::DatasetState;

class TransactionTest : public ::testing::Test {
protected:
    vtest::FreshDatabase fresh{"transaction"};
    // Both members below are built from fresh.settings(), so fresh must stay declared first; it is
    // then also destroyed last, after the pool and the connection. conn is separate from the pool,
    // so it sees only what the pool's transactions have committed.
    std::shared_ptr<db::Pool> pool = db::Pool::create(fresh.settings());
    db::Connection conn{fresh.settings()};

    // First column of the first row as text. No row at all and an SQL NULL both come back as
    // "NULL", so a failed comparison prints something readable.
    std::string one(const std::string& sql) {
        auto rows = conn.query(sql);
        return rows.empty() || !rows[0][0] ? "NULL" : *rows[0][0];
    }
    // One string for the contents of three tables, so a single comparison shows whether anything
    // was written. An empty table makes its group_concat NULL, and concat_ws leaves a NULL out
    // together with its separator.
    std::string tables() {
        return one("select concat_ws('|', (select group_concat(concat_ws(',', codigo, pacote, vagas) order by codigo) "
                   "from pacote), (select group_concat(concat_ws(',', codigo, pacote, opcao, valor) order by codigo) "
                   "from forma_pacote), (select group_concat(concat_ws(',', codigo, contrato, nome) order by codigo) "
                   "from cliente_contrato))");
    }
    // Waits (bounded) until `sql` returns `value`.
    bool eventually(const std::string& sql, const std::string& value) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (one(sql) == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // No cached updates here, unlike the two lists below: post() sends the row to the database at
    // once, while the lists keep their posted rows in memory until applyUpdates().
    static void declarePackage(Dataset& ds) {
        ds.setSql("select * from pacote where codigo = :codigo");
        ds.addKey("codigo");
        ds.addText("pacote", 250);
        ds.addInteger("vagas");
        ds.setUpdateTable("pacote");
    }
    static void declareOptions(Dataset& ds) {
        ds.setSql("select * from forma_pacote where pacote = :pacote");
        ds.addKey("codigo");
        ds.addInteger("pacote").setRequired();
        ds.addInteger("opcao");
        ds.addDecimal("valor", 2);
        ds.setUpdateTable("forma_pacote");
        ds.setCachedUpdates(true);
    }
    static void declarePassengers(Dataset& ds) {
        ds.setSql("select * from cliente_contrato where contrato = :contrato");
        ds.addKey("codigo");
        ds.addInteger("contrato");
        ds.addText("nome", 150);
        ds.addCount("totqtde", "codigo");
        ds.setUpdateTable("cliente_contrato");
        ds.setCachedUpdates(true);
    }
};

// Six statements in three tables; a trigger makes the one numbered @fail_at fail.
TEST_F(TransactionTest, AThreeDatasetSaveFailingAtAnyStatementWritesNothingAndKeepsEverythingTyped) {
    conn.execute("insert into cliente_contrato (contrato, nome) values (9, 'ANA'), (9, 'BIA')");
    // Each entry splits at the colon: "pacote:insert" becomes trigger falha_pacote_insert, before
    // insert on pacote. @n and @fail_at are session variables, so the count runs across all three
    // tables but within one connection. In a session that never set @fail_at the comparison with
    // NULL is not true and nothing fails.
    for (const char* t : {"pacote:insert", "forma_pacote:insert", "cliente_contrato:insert",
                          "cliente_contrato:update", "cliente_contrato:delete"}) {
        const std::string spec = t, table = spec.substr(0, spec.find(':')), action = spec.substr(spec.find(':') + 1);
        conn.execute("create trigger falha_" + table + "_" + action + " before " + action + " on " + table +
                     " for each row begin set @n = ifnull(@n, 0) + 1; if @n = @fail_at then signal sqlstate '45000' "
                     "set message_text = 'falha injetada'; end if; end");
    }
    const std::string before = tables();

    Dataset pacote(pool, "qpacote"), formas(pool, "qforma_pacote"), passageiros(pool, "qcliente_contrato");
    declarePackage(pacote);
    declareOptions(formas);
    declarePassengers(passageiros);
    // A query for code 0 matches no package, so the dataset opens empty and is used only to
    // append.
    pacote.paramByName("codigo").setInteger(0);
    pacote.open();
    pacote.append();
    pacote.fieldByName("pacote").setString("PORTO SEGURO");
    pacote.fieldByName("vagas").setInteger(46);
    formas.paramByName("pacote").setInteger(0);
    formas.open();
    for (int opcao : {1, 2}) {
        formas.append();
        // The package has no code yet and the field is required, so -1 holds the place until
        // save() writes the real code.
        formas.fieldByName("pacote").setInteger(-1);
        formas.fieldByName("opcao").setInteger(opcao);
        formas.fieldByName("valor").setString(opcao == 1 ? "1.234,50" : "99,90");
        formas.post();
    }
    passageiros.paramByName("contrato").setInteger(9);
    passageiros.open();
    passageiros.edit();
    passageiros.fieldByName("nome").setString("ANA MARIA");
    passageiros.post();
    passageiros.append();
    passageiros.fieldByName("contrato").setInteger(9);
    passageiros.fieldByName("nome").setString("CAIO");
    passageiros.post();
    // The rows are now ANA MARIA, BIA, CAIO: last() stands on CAIO and prior() on BIA, the one to
    // remove.
    passageiros.last();
    passageiros.prior();
    passageiros.remove();  // BIA

    auto save = [&](int failAt) {
        db::transact(*pool, [&] {
            db::Params p;
            p.add("f").setInteger(failAt);
            // The variables must be set on the transaction's own connection, since the triggers
            // read them in the session that runs the statements. Setting @n back to 0 on every
            // call makes each save count from 1, even if the pool lends a connection used before.
            db::Transaction::current(pool.get())->connection().run("set @n = 0, @fail_at = :f", p);
            // The package goes first because its post() fills in codigo, which the loop then
            // copies into the waiting options. Those posts only change memory; the rows are sent
            // by applyUpdates().
            pacote.post();
            const std::int64_t codigo = pacote.fieldByName("codigo").asInt64();
            for (formas.first(); !formas.eof(); formas.next()) {
                formas.edit();
                formas.fieldByName("pacote").setInteger(codigo);
                formas.post();
            }
            formas.applyUpdates();
            passageiros.applyUpdates();
        });
    };
    // Statement 1 is the package, 2 and 3 are its options, and 4 to 6 are the passengers' update,
    // insert and delete. The same datasets go through all six failures, so each round also proves
    // that the one before restored them well enough to be saved again.
    for (int failAt = 1; failAt <= 6; ++failAt) {
        SCOPED_TRACE("failing statement " + std::to_string(failAt));
        try {
            save(failAt);
            FAIL() << "the save went through";
        } catch (const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find("falha injetada"), std::string::npos) << e.what();
        }
        EXPECT_EQ(tables(), before);
        // The package is still being typed, as it was; the lists still wait.
        EXPECT_EQ(pacote.state(), DatasetState::Insert);
        EXPECT_EQ(pacote.fieldByName("pacote").asString(), "PORTO SEGURO");
        // The failing rounds after the first had already received a code from the database; it
        // must be gone again, or the next save would start from the key of a row that was rolled
        // back.
        EXPECT_TRUE(pacote.fieldByName("codigo").isNull());
        EXPECT_TRUE(formas.updatesPending());
        EXPECT_EQ(formas.recordCount(), 2u);
        formas.first();
        EXPECT_TRUE(formas.fieldByName("codigo").isNull());
        EXPECT_TRUE(passageiros.updatesPending());
        // ANA MARIA and CAIO; BIA stays removed in memory although her delete never reached the
        // table.
        EXPECT_EQ(passageiros.fieldByName("totqtde").asInteger(), 2);
    }

    // @n is already 1 when a trigger first compares it, so it never equals 0 and all six
    // statements pass.
    save(0);
    EXPECT_EQ(pacote.state(), DatasetState::Browse);
    EXPECT_FALSE(formas.updatesPending());
    EXPECT_FALSE(passageiros.updatesPending());
    const std::string codigo = std::to_string(pacote.fieldByName("codigo").asInt64());
    EXPECT_EQ(one("select pacote from pacote where codigo = " + codigo), "PORTO SEGURO");
    EXPECT_EQ(one("select group_concat(concat(opcao, '=', valor) order by opcao) from forma_pacote where pacote = " +
                  codigo),
              "1=1234.50,2=99.90");
    EXPECT_EQ(one("select group_concat(nome order by codigo) from cliente_contrato"), "ANA MARIA,CAIO");
    formas.first();
    // The cached rows must have picked up the codes the database gave them, not only have been
    // written.
    EXPECT_EQ(std::to_string(formas.fieldByName("codigo").asInt64()),
              one("select min(codigo) from forma_pacote"));
}

TEST_F(TransactionTest, ARolledBackPostOrDeleteComesBackAsItWasInMemory) {
    conn.execute("insert into pacote (pacote, vagas) values ('A', 10), ('B', 20)");
    Dataset ds(pool, "qpacote");
    ds.setSql("select * from pacote order by codigo");
    ds.addKey("codigo");
    ds.addText("pacote", 250);
    ds.addInteger("vagas");
    ds.setUpdateTable("pacote");
    ds.open();

    {
        // Three kinds of change to undo in one transaction: A goes from 10 to 11, B is deleted and
        // C is inserted. That leaves A and C, which is why both counts below are 2.
        db::Transaction tx(*pool);
        ds.edit();
        ds.fieldByName("vagas").setInteger(11);
        ds.post();
        ds.last();
        ds.remove();
        ds.append();
        ds.fieldByName("pacote").setString("C");
        ds.post();
        EXPECT_EQ(ds.recordCount(), 2u);
        // Inside, the transaction sees its own writes.
        Dataset inside(pool, "inside");
        inside.setSql("select count(*) as n from pacote");
        inside.open();
        EXPECT_EQ(inside.fieldByName("n").asInteger(), 2);
        tx.rollback();
    }
    EXPECT_EQ(one("select group_concat(concat(pacote, vagas) order by codigo) from pacote"), "A10,B20");
    // The new row is being typed again; the deleted one and the old value are back.
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(ds.fieldByName("pacote").asString(), "C");
    // Drops only the half-typed C; A and B must then be the two records left.
    ds.cancel();
    ASSERT_EQ(ds.recordCount(), 2u);
    ds.first();
    EXPECT_EQ(ds.fieldByName("vagas").asInteger(), 10);
    ds.next();
    EXPECT_EQ(ds.fieldByName("pacote").asString(), "B");

    // Committed, the same work stays.
    {
        db::Transaction tx(*pool);
        ds.first();
        ds.edit();
        ds.fieldByName("vagas").setInteger(11);
        ds.post();
        tx.commit();
    }
    EXPECT_EQ(one("select vagas from pacote where pacote = 'A'"), "11");
    EXPECT_EQ(ds.fieldByName("vagas").asInteger(), 11);
}

TEST_F(TransactionTest, ADatasetGoneBeforeTheEndIsLeftAlone) {
    conn.execute("insert into pacote (pacote, vagas) values ('A', 10)");
    // The rollback round comes first and must leave the row in the table, since the commit round
    // edits and deletes it again. The dataset dies before the transaction ends, so neither ending
    // may reach into its memory.
    for (bool commit : {false, true}) {
        db::Transaction tx(*pool);
        {
            Dataset ds(pool, "qpacote");
            declarePackage(ds);
            // Replaces the query by code with one that needs no parameter, so the dataset opens on
            // the existing row.
            ds.setSql("select * from pacote");
            ds.open();
            ds.edit();
            ds.fieldByName("vagas").setInteger(commit ? 12 : 99);
            ds.post();
            ds.remove();
        }
        if (commit) tx.commit();
        else tx.rollback();
    }
    EXPECT_EQ(one("select count(*) from pacote"), "0");
}

TEST_F(TransactionTest, RowLocksSerialiseTwoSessionsAndTheSecondSeesTheFirstsCommit) {
    conn.execute("insert into pacote (codigo, pacote, vagas) values (1, 'A', 3)");
    auto other = db::Pool::create(fresh.settings());
    // Set once the first session holds the row lock; the main thread waits for it, so the second
    // session cannot get the lock first. The polling in that thread uses conn, which the main
    // thread leaves alone until the join.
    std::atomic<bool> firstLocked{false};
    std::string seenBySecond;
    std::thread first([&] {
        db::Transaction tx(*pool);
        Dataset q(pool, "q");
        q.setSql("select vagas from pacote where codigo = 1 for update");
        q.open();
        firstLocked = true;
        // Hold the lock until the second session waits for it.
        EXPECT_TRUE(eventually("select count(*) from information_schema.processlist where db = '" +
                                   fresh.settings().name + "' and command = 'Query' and info like 'select vagas%for update'",
                               "1"));
        // Reached when the second session's select shows up as a running query. The first
        // session's own select has finished and the polling query starts differently, so neither
        // is counted. A locking read returns the newest committed value, so the second session
        // sees 3 - 1 = 2.
        Dataset u(pool, "u");
        u.setSql("update pacote set vagas = vagas - 1 where codigo = 1");
        u.execute();
        tx.commit();
    });
    while (!firstLocked) std::this_thread::yield();
    {
        db::Transaction tx(*other);
        Dataset q(other, "q");
        q.setSql("select vagas from pacote where codigo = 1 for update");
        q.open();
        seenBySecond = q.fieldByName("vagas").asString();
        tx.commit();
    }
    first.join();
    EXPECT_EQ(seenBySecond, "2");
}

TEST_F(TransactionTest, DeadlocksAreTriedAgainAndAtTheLimitReportedInPortuguese) {
    conn.execute("insert into pacote (codigo, pacote, vagas) values (1, 'A', 0), (2, 'B', 0)");
    for (int attempts : {3, 1}) {
        SCOPED_TRACE("attempts " + std::to_string(attempts));
        auto p1 = db::Pool::create(fresh.settings()), p2 = db::Pool::create(fresh.settings());
        // One barrier for each round, used once by each worker. It makes the deadlock certain:
        // worker 1 holds row 1 and wants row 2, worker 2 the reverse.
        std::barrier meet(2);
        std::atomic<int> runs{0}, failures{0};
        std::string message;
        auto worker = [&](std::shared_ptr<db::Pool> p, int a, int b) {
            // Lives outside the unit of work so that it survives a retry. A worker running again
            // must not wait at the barrier, because the other one will not come back to it.
            bool firstRun = true;
            try {
                db::transact(
                    *p,
                    [&] {
                        ++runs;
                        Dataset q(p, "q");
                        q.setSql("update pacote set vagas = vagas + 1 where codigo = :c");
                        q.paramByName("c").setInteger(a);
                        q.execute();
                        if (firstRun) {
                            firstRun = false;
                            meet.arrive_and_wait();  // both hold one row and want the other's
                        }
                        q.paramByName("c").setInteger(b);
                        q.execute();
                    },
                    attempts);
            } catch (const db::Error& e) {
                ++failures;
                message = e.what();
            }
        };
        std::thread t1(worker, p1, 1, 2), t2(worker, p2, 2, 1);
        t1.join();
        t2.join();
        if (attempts == 3) {
            EXPECT_EQ(failures, 0);
            // Two first runs and one retry. With a limit of 1 the loser gets no second run, so its
            // error reaches the catch above.
            EXPECT_EQ(runs, 3);  // the loser ran again
        } else {
            EXPECT_EQ(failures, 1);
            EXPECT_NE(message.find("Nada foi gravado"), std::string::npos) << message;
        }
    }
    // Two successful runs of each worker, one of the second round: each adds 1 to both rows.
    EXPECT_EQ(one("select group_concat(vagas order by codigo) from pacote"), "3,3");
}

// Far more threads than connections, so sessions must queue for a lease. Each thread has its own
// datasets and shares only the pool and the failure count.
TEST_F(TransactionTest, TwentySessionsOnTwoConnectionsSaveWithoutDeadlockOrLeak) {
    config::Database s = fresh.settings();
    s.poolSize = 2;
    auto small = db::Pool::create(s);
    std::atomic<int> failures{0};
    std::vector<std::thread> sessions;
    for (int t = 0; t < 20; ++t)
        sessions.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                try {
                    Dataset pacote(small, "qpacote"), formas(small, "qforma_pacote");
                    declarePackage(pacote);
                    declareOptions(formas);
                    pacote.paramByName("codigo").setInteger(0);
                    pacote.open();
                    formas.paramByName("pacote").setInteger(0);
                    formas.open();
                    pacote.append();
                    pacote.fieldByName("pacote").setString("S" + std::to_string(t) + "-" + std::to_string(i));
                    for (int o = 1; o <= 2; ++o) {
                        formas.append();
                        formas.fieldByName("pacote").setInteger(0);
                        formas.fieldByName("opcao").setInteger(o);
                        formas.post();
                    }
                    // The unit may run more than once after a deadlock, so it reads the package's
                    // code afresh each time instead of keeping one from a run that was rolled
                    // back.
                    db::transact(*small, [&] {
                        pacote.post();
                        for (formas.first(); !formas.eof(); formas.next()) {
                            formas.edit();
                            formas.fieldByName("pacote").setInteger(pacote.fieldByName("codigo").asInteger());
                            formas.post();
                        }
                        formas.applyUpdates();
                    });
                } catch (const std::exception& e) {
                    ++failures;
                    ADD_FAILURE() << e.what();
                }
            }
        });
    for (auto& t : sessions) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(one("select count(*) from pacote"), "100");
    // 20 sessions times 5 saves give 100 packages with 2 options each. The join counts only
    // options whose package exists, so one left with the placeholder 0 would be missing from the
    // 200.
    EXPECT_EQ(one("select count(*) from forma_pacote f join pacote p on p.codigo = f.pacote"), "200");
    EXPECT_LE(small->openConnections(), 2u);
    // Every connection still open must be idle once the threads have ended; a lease kept by a
    // transaction would make the two numbers differ.
    EXPECT_EQ(small->idleConnections(), small->openConnections());
}

TEST_F(TransactionTest, AConnectionGivenBackWithATransactionOpenIsRolledBackFirst) {
    config::Database s = fresh.settings();
    s.poolSize = 1;
    auto single = db::Pool::create(s);
    {
        // The lease ends at the brace with neither commit nor rollback, so the pool has to deal
        // with the open transaction.
        auto lease = single->acquire();
        lease->begin();
        lease->run("insert into pacote (pacote) values ('esquecido')");
        EXPECT_TRUE(lease->inTransaction());
    }
    auto lease = single->acquire();
    // This shows that the transaction is over. The count below, read through conn, shows that
    // giving the lease back did not commit the insert.
    EXPECT_FALSE(lease->inTransaction());
    EXPECT_EQ(one("select count(*) from pacote"), "0");
}

TEST_F(TransactionTest, AJoinedUnitOfWorkThatFailsMakesTheWholeOneRollBack) {
    conn.execute("create unique index forma_unica on forma_pacote (pacote, opcao)");
    conn.execute("insert into forma_pacote (pacote, opcao) values (1, 1)");
    Dataset formas(pool, "qforma_pacote");
    declareOptions(formas);
    // Opens an empty list, so the row for package 1 that already exists is not in memory and the
    // clash is found only by the unique index. The post() below goes through because it is cached.
    formas.paramByName("pacote").setInteger(0);
    formas.open();
    formas.append();
    formas.fieldByName("pacote").setInteger(1);
    formas.fieldByName("opcao").setInteger(1);  // taken: the database refuses it
    formas.post();
    db::Transaction tx(*pool);
    Dataset q(pool, "q");
    q.setSql("insert into pacote (pacote) values ('X')");
    q.execute();
    // applyUpdates() joins the transaction already open on this pool instead of starting its own,
    // so its failure also dooms the insert of X made before it.
    EXPECT_THROW(formas.applyUpdates(), db::Error);
    // The caller went on as if nothing happened: its commit must not write half the work.
    EXPECT_THROW(tx.commit(), db::UsageError);
    EXPECT_EQ(one("select count(*) from pacote"), "0");
    EXPECT_EQ(one("select count(*) from forma_pacote"), "1");
    // The refused row is still waiting in memory, so the user's typing is not lost with the
    // rollback.
    EXPECT_TRUE(formas.updatesPending());
}

}  // namespace
