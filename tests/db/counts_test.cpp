// The counts of clients and packages the database keeps: after every kind of write, rolled back
// or not, from writers at once while the rows are folded, they are what count(*) says in the
// same snapshot; a wrong count is counted again by the set-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "db/counts.h"
#include "db/history.h"
#include "tests/support/fresh_database.h"

namespace {

// Each test gets a database of its own, so keys and counts can be checked as fixed numbers. The
// connection takes its settings from the fresh database and must therefore be declared after it;
// as members are destroyed in reverse order, the connection also goes before the database object
// does.
class CountsTest : public ::testing::Test {
protected:
    vtest::FreshDatabase fresh{"counts"};
    db::Connection conn{fresh.settings()};

    // Gives the first column of the first row as text, with SQL NULL as the word NULL. A statement
    // that returns no row throws through at(0), so it suits aggregates, which return a row even
    // over an empty table.
    std::string scalar(const std::string& sql) { return conn.query(sql).at(0).at(0).value_or("NULL"); }

    // The kept counts against the table's own, all and active, read in one snapshot.
    void expectExact(db::Connection& c, const std::string& table) {
        SCOPED_TRACE(table);
        // One read view serves the four queries below. Otherwise a writer committing between a
        // kept count and its count(*) would make the two differ although both are right, which
        // matters when this runs beside other threads.
        c.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
        const auto one = [&](const std::string& sql) { return c.query(sql).at(0).at(0).value_or("NULL"); };
        EXPECT_EQ(one(db::keptCountSql(table, false)), one("select count(*) from " + table));
        // A NULL ativo makes the comparison NULL, so such a row counts in the total but not among
        // the active ones.
        EXPECT_EQ(one(db::keptCountSql(table, true)), one("select count(*) from " + table + " where ativo = 'S'"));
        // Ends the snapshot; left open, later reads on this connection would go on seeing the old
        // rows.
        c.commit();
    }
};

// The cases run in order on one table, each starting from the rows the earlier ones left, so they
// can't be reordered or run alone. The counts are compared after each case, so a wrong one is
// reported under its own name.
TEST_F(CountsTest, EveryKindOfWriteKeepsTheCountsOfClientsAndPackages) {
    struct Case {
        const char* what;
        const char* sql;
    };
    // `$` is the table, `#` its name column.
    const std::vector<Case> cases = {
        {"an active row", "insert into $ (#, ativo) values ('A', 'S')"},
        {"an inactive row", "insert into $ (#, ativo) values ('B', 'N')"},
        {"a row without ativo", "insert into $ (#) values ('C')"},
        {"a lower-case s, active as the search reads it", "insert into $ (#, ativo) values ('D', 's')"},
        {"several rows in one statement", "insert into $ (#, ativo) values ('E', 'S'), ('F', 'S'), ('G', 'N')"},
        {"retired", "update $ set ativo = 'N' where # = 'A'"},
        {"active again", "update $ set ativo = 'S' where # in ('A', 'B')"},
        {"from nothing to active", "update $ set ativo = 'S' where # = 'C'"},
        {"from active to nothing", "update $ set ativo = NULL where # = 'E'"},
        {"another column only", "update $ set # = concat(#, 'X') where ativo = 'S'"},
        {"s to S: still active", "update $ set ativo = 'S' where # = 'DX'"},
        {"a removal", "delete from $ where # = 'F'"},
        {"every row retired", "update $ set ativo = 'N'"},
        {"every row removed", "delete from $"},
        {"rows again", "insert into $ (#, ativo) values ('H', 'S'), ('I', NULL)"},
    };
    for (const char* table : {"cliente", "pacote"}) {
        // In pacote the name column is called like the table itself.
        const std::string name = std::string(table) == "cliente" ? "nome" : "pacote";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string sql = c.sql;
            // The condition assigns `at` before each use, so it needs no starting value. Each pass
            // replaces one marker, and no replacement text holds one, so the loop ends: "insert
            // into $ (#) values ('C')" becomes "insert into cliente (nome) values ('C')".
            for (std::size_t at; (at = sql.find('$')) != std::string::npos;) sql.replace(at, 1, table);
            for (std::size_t at; (at = sql.find('#')) != std::string::npos;) sql.replace(at, 1, name);
            conn.execute(sql);
            expectExact(conn, table);
        }
        // A write rolled back leaves its count as it was.
        conn.begin();
        // Inside the transaction the active count moves twice: J adds one, then the update retires
        // J and H together. The rollback has to undo what was recorded for both statements.
        conn.execute("insert into " + std::string(table) + " (" + name + ", ativo) values ('J', 'S')");
        conn.execute("update " + std::string(table) + " set ativo = 'N'");
        conn.rollback();
        expectExact(conn, table);
        EXPECT_EQ(scalar(db::keptCountSql(table, true)), "1");
    }
}

TEST_F(CountsTest, WritersAtOnceAndFoldsBetweenThemLeaveExactCounts) {
    std::atomic<bool> stop{false};
    // Each writer touches its own rows by key, so that only the counts could make two of them wait
    // for each other.
    const auto writer = [&](int seed) {
        // A connection carries one transaction at a time, so each thread opens its own.
        db::Connection c(fresh.settings());
        // Keys of this writer's committed rows, oldest first: updates take the front, deletes the
        // back.
        std::vector<std::uint64_t> mine;
        for (int i = 0; i < 150; ++i) {
            c.begin();
            c.execute("insert into cliente (nome, ativo) values ('W" + std::to_string(seed) + "_" + std::to_string(i) + "', '" +
                      (i % 3 ? "S" : "N") + "')");
            const std::uint64_t added = c.lastInsertId();
            // The remainders make the steps meet in different ways: at i = 28 an insert, an update
            // and a delete commit together, at i = 35 an insert and a delete are rolled back, and
            // at i = 140 all three are.
            if (i % 4 == 0 && !mine.empty())
                c.execute("update cliente set ativo = if(ativo = 'S', 'N', 'S') where codigo = " + std::to_string(mine.front()));
            const bool removes = i % 7 == 0 && !mine.empty();
            if (removes) c.execute("delete from cliente where codigo = " + std::to_string(mine.back()));
            if (i % 5 == 0) {
                // The list stays untouched after a rollback: the new row is gone, and a deleted
                // one is back in the table, so its key must stay too.
                c.rollback();
                continue;
            }
            c.commit();
            // The deleted key is the last in the list, so it comes off before the new one goes on.
            // The other way round, the new key would be lost and the deleted one kept.
            if (removes) mine.pop_back();
            mine.push_back(added);
        }
    };
    // Only the fold thread adds to this, and the test reads it after folder.get() has waited for
    // that thread, so it needs no atomic; `stop` is read and written by different threads at once
    // and does.
    std::size_t folded = 0;
    auto folder = std::async(std::launch::async, [&] {
        db::Connection c(fresh.settings());
        while (!stop) {
            folded += db::foldCounts(c, 40);
            expectExact(c, "cliente");
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) writers.emplace_back(writer, w);
    // The writers are joined before `stop` is set, so folding goes on as long as they write.
    // folder.get() then waits for the last round and rethrows what the fold may have thrown.
    for (auto& t : writers) t.join();
    stop = true;
    folder.get();
    expectExact(conn, "cliente");
    // Folded down to one row a group at most, each fold of its own.
    while (db::foldCounts(conn, 1000) > 0) {
    }
    EXPECT_GT(folded, 0u);
    // A fold also returns 0 when few rows are left, as FewRowsAreLeftAlone shows, so the loop
    // above can end with more than one row a group; hence an upper limit and not an exact number.
    EXPECT_LE(std::stoul(scalar("select count(*) from contagem where tabela = 'cliente'")), 64u);
    expectExact(conn, "cliente");
}

TEST_F(CountsTest, AFoldWaitsForAWriterInFlightAndCountsItOnlyIfItCommits) {
    // seq_1_to_100 is a table of MariaDB's sequence engine holding the numbers 1 to 100, so one
    // statement adds 100 clients, and with them 100 count rows.
    conn.execute("insert into cliente (nome, ativo) select concat('C', seq), 'S' from seq_1_to_100");
    for (bool commits : {true, false}) {
        SCOPED_TRACE(commits ? "committed" : "rolled back");
        db::Connection writer(fresh.settings());
        writer.begin();
        // The open transaction holds an uncommitted count row that the fold has to wait for. The
        // next insert goes through conn while this one is open, so the writers don't block each
        // other.
        writer.execute("insert into cliente (nome, ativo) values ('EM VOO', 'S')");
        // Enough rows to fold, the writer's among them.
        conn.execute("insert into cliente (nome, ativo) select concat('D', seq), 'N' from seq_1_to_100");
        auto fold = std::async(std::launch::async, [&] {
            db::Connection c(fresh.settings());
            return db::foldCounts(c, 100000);
        });
        // A timeout means the fold is still running after 300 ms; one that passed over the
        // writer's row would have returned by then.
        EXPECT_EQ(fold.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        if (commits) writer.commit();
        else writer.rollback();
        // In the first round there are 100 C rows, the writer's and 100 D rows to fold, 201 in
        // all. In the second the writer's row is gone, so passing 100 takes the 100 new rows and
        // at least one left by the first fold.
        EXPECT_GT(fold.get(), 100u);
        expectExact(conn, "cliente");
    }
    // One row for the active, 100 + 1 = 101 clients, and one for the inactive, 100 from each
    // round.
    EXPECT_EQ(scalar("select count(*) from contagem where tabela = 'cliente'"), "2");
}

TEST_F(CountsTest, AWriterHoldingItsRowPastTheFoldsWaitLeavesEverythingForTheNextFold) {
    conn.execute("insert into cliente (nome, ativo) select concat('C', seq), 'S' from seq_1_to_100");
    db::Connection writer(fresh.settings());
    writer.begin();
    writer.execute("insert into cliente (nome, ativo) values ('EM VOO', 'N')");
    conn.execute("insert into cliente (nome, ativo) select concat('D', seq), 'S' from seq_1_to_100");
    db::Connection c(fresh.settings());
    try {
        // The fold has to throw here: 1205 is the server's code for a lock wait that timed out. If
        // it returns, ADD_FAILURE marks the test as failed but lets the checks below run.
        db::foldCounts(c, 100000);
        ADD_FAILURE() << "the fold did not give up";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 1205u) << e.what();
    }
    // Nothing folded: the 200 rows others see are all there (the writer's is its own until it commits).
    EXPECT_EQ(scalar("select count(*) from contagem"), "200");
    writer.commit();
    // The connection whose fold failed is used again. With the writer committed it takes 100 + 1 +
    // 100 rows.
    EXPECT_EQ(db::foldCounts(c, 100000), 201u);
    expectExact(conn, "cliente");
}

TEST_F(CountsTest, FewRowsAreLeftAlone) {
    conn.execute("insert into cliente (nome, ativo) values ('A', 'S'), ('B', 'N')");
    EXPECT_EQ(db::foldCounts(conn), 0u);
    EXPECT_EQ(scalar("select count(*) from contagem"), "2");
}

TEST_F(CountsTest, TheSetUpCountsAgainOnlyWhatIsWrong) {
    conn.execute("insert into cliente (nome, ativo) values ('A', 'S'), ('B', 'N'), ('C', NULL)");
    conn.execute("insert into pacote (pacote, ativo) values ('P', 'S')");
    std::ostringstream out;
    EXPECT_EQ(db::ensureCounts(conn, &out), 0u);
    EXPECT_EQ(out.str(), "");
    // A row written with the triggers off, and a count gone wrong.
    conn.execute("drop trigger contagem_cliente_ins");
    conn.execute("insert into cliente (nome, ativo) values ('D', 'S')");
    conn.execute("insert into contagem (tabela, ativo, n) values ('pacote', 1, 5)");
    // Three repairs, each with its line of output: one trigger created and two tables counted
    // again.
    EXPECT_EQ(db::ensureHistory(conn, &out), 3u);
    EXPECT_EQ(out.str(), "Gatilho contagem_cliente_ins criado.\nContagem da tabela cliente refeita.\nContagem da tabela pacote refeita.\n");
    expectExact(conn, "cliente");
    expectExact(conn, "pacote");
    EXPECT_EQ(scalar(db::keptCountSql("cliente", true)), "2");
    // The recount replaces the earlier rows with one for the active clients, A and D, and one for
    // the others, B and C.
    EXPECT_EQ(scalar("select count(*) from contagem where tabela = 'cliente'"), "2");
    out.str("");
    EXPECT_EQ(db::ensureHistory(conn, &out), 0u);
    EXPECT_EQ(out.str(), "");
}

}  // namespace

// The seats of each package the database keeps: after every kind of write to contracts, their
// passengers and the holds, folded or not, they are what counting the contracts says, package by
// package; a package's statement reads them through keptSeatsJoin; the set-up counts them again
// when they are wrong.
TEST_F(CountsTest, EveryWriteToContractsPassengersAndHoldsKeepsThePackagesSeats) {
    // The keys run from 1 without gaps, so row p of the full result is package p + 1; the
    // comparison with keptOne relies on this.
    conn.execute("insert into pacote (codigo, pacote, ativo, vagas) values (1, 'UM', 'S', 40), (2, 'DOIS', 'S', 40), "
                 "(3, 'TRÊS', 'N', 10)");
    // Counts from the source tables. A NULL status makes the <> comparison NULL, so that
    // contract's passengers drop out just as a cancelled one's do. Without coalesce, a package
    // with no holds would give NULL instead of 0.
    const std::string real =
        "select p.codigo, (select count(*) from contrato c join cliente_contrato cc on cc.contrato = c.codigo "
        "where c.pacote = p.codigo and c.status <> 'C'), coalesce((select sum(quantidade) from reserva r "
        "where r.pacote = p.codigo), 0) from pacote p order by p.codigo";
    const std::string kept = "select pacote.codigo, " + std::string(db::kKeptSeats) + " from pacote " +
                             db::keptSeatsJoin("pacote.codigo") + " order by pacote.codigo";
    // A statement of one package reads only its rows, and the same counts.
    const auto keptOne = [&](int p) {
        return "select pacote.codigo, " + std::string(db::kKeptSeats) + " from pacote " +
               db::keptSeatsJoin("pacote.codigo", std::to_string(p)) + " where pacote.codigo = " + std::to_string(p);
    };
    // Inside this test the lambda hides the fixture's function of the same name. Results are
    // compared value by value, so a package with nothing recorded must read as 0, not as NULL.
    const auto expectExact = [&](const char* what) {
        SCOPED_TRACE(what);
        conn.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
        const auto all = conn.query(real);
        EXPECT_EQ(conn.query(kept), all);
        for (std::size_t p = 0; p < all.size(); ++p) EXPECT_EQ(conn.query(keptOne(static_cast<int>(p + 1))).at(0), all[p]);
        conn.commit();
    };
    // Each case builds on the rows before it. Passengers sold on packages 1 and 2, for instance: 3
    // and 0 after the first case, 3 and 2 after the second, 0 and 2 once contract 10 is cancelled,
    // 4 and 2 when 10 and 12 are reopened, 1 and 5 when 10 moves to package 2. Removing contract
    // 11 takes its three passengers off, and deleting those passengers afterwards must not take
    // them off again.
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"an open contract with three passengers",
         "insert into contrato (codigo, pacote, status) values (10, 1, 'A'); "
         "insert into cliente_contrato (contrato, nome) values (10, 'A'), (10, 'B'), (10, 'C')"},
        {"passengers written before their contract",
         "insert into cliente_contrato (contrato, nome) values (11, 'D'), (11, 'E'); "
         "insert into contrato (codigo, pacote, status) values (11, 2, 'F')"},
        {"a cancelled contract's passengers count for nothing",
         "insert into contrato (codigo, pacote, status) values (12, 1, 'C'); insert into cliente_contrato (contrato, nome) values (12, 'F')"},
        {"a contract without a status or a package counts for nothing",
         "insert into contrato (codigo, pacote, status) values (13, 1, NULL), (14, NULL, 'A'); "
         "insert into cliente_contrato (contrato, nome) values (13, 'G'), (14, 'H')"},
        {"cancelled", "update contrato set status = 'C' where codigo = 10"},
        {"reopened", "update contrato set status = 'A' where codigo in (10, 12)"},
        {"finished: still sold", "update contrato set status = 'F' where codigo = 10"},
        {"another column only", "update contrato set pago = 'S' where codigo = 10"},
        {"moved to another package", "update contrato set pacote = 2 where codigo = 10"},
        {"given a package", "update contrato set pacote = 3 where codigo = 14"},
        {"a passenger moved to another contract", "update cliente_contrato set contrato = 11 where nome = 'A'"},
        {"a passenger's name only", "update cliente_contrato set nome = 'AA' where nome = 'B'"},
        {"a passenger removed", "delete from cliente_contrato where nome = 'C'"},
        {"a contract removed before its passengers",
         "delete from contrato where codigo = 11; delete from cliente_contrato where contrato = 11"},
        {"holds and their releases", "insert into reserva (pacote, quantidade) values (1, 4), (1, -4), (2, 3), (3, 2), (NULL, 5), (2, NULL)"},
        {"a hold changed and moved", "update reserva set quantidade = 5 where pacote = 2 and quantidade = 3; "
                                     "update reserva set pacote = 1 where pacote = 3"},
        {"a hold removed", "delete from reserva where quantidade = 5"},
        {"every contract cancelled", "update contrato set status = 'C'"},
        {"everything removed", "delete from cliente_contrato; delete from contrato; delete from reserva"},
    };
    for (const auto& c : cases) {
        std::string sql = c.sql;
        // Runs the statements of a case one at a time, cutting at "; ". For the last piece `next`
        // is the length of the text, so `at` ends two past it and the loop stops. A literal
        // containing "; " would be cut in the middle.
        for (std::size_t at = 0, next; at < sql.size(); at = next + 2) {
            next = sql.find("; ", at);
            if (next == std::string::npos) next = sql.size();
            conn.execute(sql.substr(at, next - at));
        }
        expectExact(c.what);
    }
    // Folded, the sums stay; a package's rows become one.
    conn.execute("insert into contrato (codigo, pacote, status) values (20, 1, 'A')");
    // One statement a passenger, so that package 1 gathers many rows for the fold to bring down to
    // one.
    for (int i = 0; i < 100; ++i) conn.execute("insert into cliente_contrato (contrato, nome) values (20, 'P')");
    EXPECT_GT(db::foldSeatCounts(conn, 100000), 64u);
    expectExact("folded");
    EXPECT_EQ(scalar("select count(*) from lugares_pacote where pacote = 1"), "1");
    // Rows written past the triggers are found by the set-up, which counts again; then nothing.
    conn.execute("delete from lugares_pacote");
    std::ostringstream out;
    // With its rows deleted, package 1 reads 0 sold against 100 passengers, which is what the
    // set-up notices.
    EXPECT_EQ(db::ensureSeatCounts(conn, &out), 1u);
    EXPECT_EQ(out.str(), "Contagem das vagas vendidas e em andamento dos pacotes refeita.\n");
    expectExact("counted again");
    EXPECT_EQ(db::ensureSeatCounts(conn, &out), 0u);
}

// A fold takes the packages written since their last fold and leaves the others' one row alone:
// folding every row each beat wrote all the packages again for nothing.
TEST_F(CountsTest, AFoldOfTheSeatsLeavesThePackagesAlreadyFoldedAlone) {
    conn.execute("insert into pacote (codigo, pacote, ativo, vagas) select seq, concat('P', seq), 'S', 46 from seq_1_to_200");
    // Contract and package share their number, so passengers added to contract 7 below are package
    // 7's.
    conn.execute("insert into contrato (codigo, pacote, status) select seq, seq, 'A' from seq_1_to_200");
    conn.execute("insert into cliente_contrato (contrato, nome) select seq, 'A' from seq_1_to_200");
    EXPECT_EQ(db::foldSeatCounts(conn, 100000), 0u) << "one row a package: nothing to fold";
    const std::string last = scalar("select max(id) from lugares_pacote");
    // Seventy more passengers on package 7, three on package 9.
    conn.execute("insert into cliente_contrato (contrato, nome) select 7, 'B' from seq_1_to_70");
    conn.execute("insert into cliente_contrato (contrato, nome) select 9, 'C' from seq_1_to_3");
    // Each of the two packages brings its earlier row along: 70 + 1 and 3 + 1. The 198 packages
    // with a single row add nothing to the number.
    EXPECT_EQ(db::foldSeatCounts(conn, 100000), 71u + 4u);
    EXPECT_EQ(scalar("select count(*) from lugares_pacote"), "200");
    EXPECT_EQ(scalar("select concat(vendidos, '/', andamento) from lugares_pacote where pacote = 7"), "71/0");
    EXPECT_EQ(scalar("select concat(vendidos, '/', andamento) from lugares_pacote where pacote = 9"), "4/0");
    // The other packages' rows are the very rows they were.
    EXPECT_EQ(scalar("select count(*) from lugares_pacote where pacote not in (7, 9) and id <= " + last), "198");
    EXPECT_EQ(db::foldSeatCounts(conn, 100000), 0u);
}
