// The seat-hold ledger of the session module: a hold is released exactly once, whoever
// releases it (the contract's save, abandoning it, the session's end, another process finding
// its holder dead), and the process leases that tell living holders from dead ones.
#include <gtest/gtest.h>

#include <thread>

#include "db/connection.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "session/seat_holds.h"
#include "tests/server/test_server.h"
#include "tests/support/fresh_database.h"

using ui::testing::Driver;

namespace {

class SeatHolds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fresh_ = new vtest::FreshDatabase("seat_holds");
        // A lease of three seconds: a process may judge others after three seconds in touch.
        settings_ = fresh_->settings();
        settings_.holdLeaseSeconds = 3;
    }
    static void TearDownTestSuite() {
        delete fresh_;
        fresh_ = nullptr;
    }
    void SetUp() override {
        for (const char* t : {"pacote", "reserva", "reserva_aberta", "contrato", "cliente_contrato"})
            conn.execute(std::string("delete from ") + t);
        conn.execute("insert into pacote (codigo, pacote, vagas, ativo, minimo_pessoas) values (1, 'UM', 10, 'S', 1), "
                     "(2, 'DOIS', 10, 'S', 1)");
    }

    std::unique_ptr<Driver> session() {
        ui::testing::DriverSetup s;
        const config::Database settings = settings_;
        s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        auto d = std::make_unique<Driver>(std::move(s));
        d->run([] { session::UniMainModule()._usuario = 7; });
        return d;
    }

    // A hold as another process left it: the +N row and its open-hold row.
    void deadHold(int pacote, int quantidade, const std::string& processo) {
        conn.execute("insert into reserva (data, pacote, usuario, quantidade) values (current_date, " +
                     std::to_string(pacote) + ", 3, " + std::to_string(quantidade) + ")");
        conn.execute("insert into reserva_aberta (pacote, usuario, quantidade, processo, sessao, criado_em) values (" +
                     std::to_string(pacote) + ", 3, " + std::to_string(quantidade) + ", '" + processo + "', 1, now())");
    }
    // Another process's lease, its last sign of life `seconds` ago by the database's UTC clock.
    void lease(const std::string& processo, int seconds) {
        conn.execute("replace into processo_servidor (id, maquina, pid, iniciado_em, sinal_em) values ('" + processo +
                     "', 'outra', 42, utc_timestamp(3) - interval 1 hour, utc_timestamp(3) - interval " + std::to_string(seconds) +
                     " second)");
    }

    std::string scalar(const std::string& sql) {
        const auto rows = conn.query(sql);
        return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
    }
    std::string ledger() {
        return scalar("select concat_ws('|', ifnull(group_concat(concat(pacote, ':', usuario, ':', quantidade) order by id "
                      "separator ' '), ''), (select count(*) from reserva_aberta)) from reserva");
    }

    static vtest::FreshDatabase* fresh_;
    static config::Database settings_;
    db::Connection conn{fresh_->settings()};
};

vtest::FreshDatabase* SeatHolds::fresh_ = nullptr;
config::Database SeatHolds::settings_;

TEST_F(SeatHolds, HoldOpensOnlyForAPositiveQuantityAndEndsOnceWhateverEndsIt) {
    auto d = session();
    int saldo = -99;
    EXPECT_TRUE(d->get<bool>([&] { return session::UniMainModule().holdSeats(1, 4, saldo); }));
    EXPECT_EQ(saldo, 10);
    EXPECT_TRUE(d->get<bool>([&] { return session::UniMainModule().holdSeats(2, 0, saldo); }));
    EXPECT_TRUE(d->get<bool>([&] { return session::UniMainModule().holdSeats(2, -1, saldo); }));
    EXPECT_EQ(ledger(), "1:7:4 2:7:0 2:7:-1|1");
    EXPECT_EQ(scalar("select processo from reserva_aberta"), d->get<std::string>([] {
        return session::holdingProcess(session::UniMainModule().conexao->settings());
    }));

    // Released by hand, then the session ends: one -4, not two.
    d->run([] { session::UniMainModule().releaseHold(); });
    EXPECT_EQ(ledger(), "1:7:4 2:7:0 2:7:-1 1:7:-4|0");
    d->run([] { session::UniMainModule().releaseHold(); });
    d.reset();
    EXPECT_EQ(ledger(), "1:7:4 2:7:0 2:7:-1 1:7:-4|0");
}

TEST_F(SeatHolds, AConsumedHoldLeavesTheSessionOnlyWhenItsTransactionCommits) {
    auto d = session();
    int saldo = 0;
    ASSERT_TRUE(d->get<bool>([&] { return session::UniMainModule().holdSeats(1, 3, saldo); }));
    // The save fails after the hold was taken out: everything goes back, the hold included.
    EXPECT_THROW(d->run([] {
        auto& m = session::UniMainModule();
        db::transact(*m.conexao, [&] {
            EXPECT_EQ(m.consumeHold(), 3);
            throw std::runtime_error("falha depois");
        });
    }),
                 std::runtime_error);
    EXPECT_EQ(ledger(), "1:7:3|1");
    EXPECT_EQ(d->get<std::size_t>([] { return session::UniMainModule().openHolds().size(); }), 1u);
    d->run([] {
        auto& m = session::UniMainModule();
        db::transact(*m.conexao, [&] { m.consumeHold(); });
    });
    EXPECT_EQ(ledger(), "1:7:3 1:7:-3|0");
    EXPECT_EQ(d->get<std::size_t>([] { return session::UniMainModule().openHolds().size(); }), 0u);
    // Outside the save's transaction it is a programming error.
    ASSERT_TRUE(d->get<bool>([&] { return session::UniMainModule().holdSeats(1, 1, saldo); }));
    EXPECT_THROW(d->run([] { session::UniMainModule().consumeHold(); }), std::logic_error);
    d.reset();
    EXPECT_EQ(ledger(), "1:7:3 1:7:-3 1:7:1 1:7:-1|0");
}

// Every write under the rule of the seats writes the package's row it checked (and a release the
// lease's row it judged), so that a Galera cluster, where a row lock holds on one node only, sees
// two of them conflict whatever nodes they ran on.
TEST_F(SeatHolds, EveryWriteUnderTheRuleOfTheSeatsWritesTheRowsItChecked) {
    conn.execute("delete from processo_servidor");
    const auto versao = [&](int pacote) { return std::stoi(scalar("select versao from pacote where codigo = " + std::to_string(pacote))); };
    const int antes = versao(1);
    auto d = session();
    std::int32_t saldo = 0;
    ASSERT_TRUE(d->get<bool>([&] { return session::UniMainModule().holdSeats(1, 4, saldo); }));
    EXPECT_EQ(versao(1), antes + 1);
    d->run([&] { session::UniMainModule().ajustaReserva(1, 2, saldo); });
    EXPECT_EQ(versao(1), antes + 2);
    d->run([&] { session::UniMainModule().releaseHold(); });  // only gives back: no check
    EXPECT_EQ(versao(1), antes + 2);
    lease("morto", 3600);
    deadHold(2, 3, "morto");
    const int antes2 = versao(2);
    EXPECT_EQ(session::releaseAbandonedHolds(*db::Pool::forSettings(settings_)), 1u);
    EXPECT_EQ(versao(2), antes2 + 1);
    EXPECT_EQ(scalar("select liberacoes from processo_servidor where id = 'morto'"), "1");
    d.reset();
    conn.execute("delete from reserva_aberta");
    conn.execute("delete from reserva");
}

TEST_F(SeatHolds, HoldsOfSilentProcessesAreReleasedOnceAndLivingOnesKept) {
    conn.execute("delete from processo_servidor");
    lease("vivo", 0);
    lease("morto1", 3600);  // silent for an hour
    deadHold(1, 2, "morto1");
    deadHold(1, 5, "morto1");
    deadHold(2, 1, "semregistro");  // never wrote a lease
    deadHold(2, 4, "vivo");
    auto pool = db::Pool::forSettings(settings_);

    // Two servers sweeping at once; each hold goes back once.
    std::size_t released[2] = {0, 0};
    std::thread a([&] { released[0] = session::releaseAbandonedHolds(*pool); });
    std::thread b([&] { released[1] = session::releaseAbandonedHolds(*pool); });
    a.join();
    b.join();
    EXPECT_EQ(released[0] + released[1], 3u);
    EXPECT_EQ(scalar("select group_concat(quantidade order by id) from reserva"), "2,5,1,4,-2,-5,-1");
    EXPECT_EQ(scalar("select group_concat(concat(processo, ':', quantidade)) from reserva_aberta"), "vivo:4");
    // The releases are the holding user's.
    EXPECT_EQ(scalar("select group_concat(distinct usuario) from reserva"), "3");
    EXPECT_EQ(session::releaseAbandonedHolds(*pool), 0u);

    // Silent a little longer than the lease, the last one goes back too; this process's own
    // holds never do, whatever its lease says.
    lease("vivo", 10);
    const std::string eu = session::holdingProcess(settings_);
    deadHold(1, 1, eu);
    conn.execute("update processo_servidor set sinal_em = utc_timestamp(3) - interval 1 hour where id = '" + eu + "'");
    EXPECT_EQ(session::releaseAbandonedHolds(*pool), 1u);
    EXPECT_EQ(scalar("select group_concat(concat(processo, ':', quantidade)) from reserva_aberta"), eu + ":1");
    conn.execute("delete from reserva_aberta");
    conn.execute("delete from reserva");
}

TEST_F(SeatHolds, ANewHoldReleasesTheHoldsOfDeadProcessesOnceThisProcessMayJudge) {
    conn.execute("delete from processo_servidor");
    deadHold(1, 8, "caiu");
    lease("caiu", 3600);
    auto d = session();
    int saldo = 0;
    // Not yet a whole lease in touch with the database: nobody is judged, 8 seats stay held.
    session::holdingProcess(settings_);
    if (!session::mayJudgeOthers(settings_)) {
        EXPECT_FALSE(d->get<bool>([&] { return session::UniMainModule().holdSeats(1, 10, saldo); }));
        EXPECT_EQ(saldo, 2);
    }
    ASSERT_TRUE(vtest::eventually([] { return session::mayJudgeOthers(settings_); }, 10000));
    // Then a hold finds them free (the renewals may have released them first).
    EXPECT_TRUE(d->get<bool>([&] { return session::UniMainModule().holdSeats(1, 10, saldo); }));
    EXPECT_EQ(saldo, 10);
    EXPECT_EQ(ledger(), "1:3:8 1:3:-8 1:7:10|1");
}

TEST_F(SeatHolds, TheLeaseIsWrittenAgainWhenAnotherProcessTookItForDead) {
    const std::string processo = session::holdingProcess(settings_);
    // Written by the first call, or (when an earlier test of this process removed it) by the
    // next renewal.
    ASSERT_TRUE(vtest::eventually(
        [&] { return scalar("select count(*) from processo_servidor where id = '" + processo + "'") == "1"; }));
    // Renewed every sixth of the lease, by the database's clock.
    const std::string first = scalar("select sinal_em from processo_servidor where id = '" + processo + "'");
    EXPECT_TRUE(vtest::eventually([&] {
        return scalar("select sinal_em from processo_servidor where id = '" + processo + "'") != first;
    }));
    // A sweep that found it silent removed it: the next renewal writes it again.
    conn.execute("delete from processo_servidor where id = '" + processo + "'");
    EXPECT_TRUE(vtest::eventually(
        [&] { return scalar("select count(*) from processo_servidor where id = '" + processo + "'") == "1"; }));
}

}  // namespace
