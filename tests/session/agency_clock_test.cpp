// The agency's clock: "today" and "now" are the agency's zone's, for the program and for every
// statement and trigger, on a database host in another zone; the seat holds' leases read UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "config/clock.h"
#include "config/settings.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/history.h"
#include "db/pool.h"
#include "db/values.h"
#include "reports/financeiro_docs.h"
#include "server/user_error.h"
#include "session/financeiro.h"
#include "shell/backup.h"
#include "tests/support/private_mariadb.h"

namespace {

namespace clock = config::clock;
namespace fin = session::financeiro;

// 2024-03-15 23:45:00 in São Paulo (UTC-3) is 2024-03-16 02:45:00 UTC.
constexpr std::int64_t kQuinzeAs2345 = 1710557100LL * 1'000'000;

std::int64_t utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
    return static_cast<std::int64_t>(::timegm(&t)) * 1'000'000;
}

std::string texto(const clock::Local& l) {
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", l.year, l.month, l.day, l.hour, l.minute, l.second);
    return out;
}

// The clock as the test left it goes back to running, in the default zone.
struct ClockGuard {
    ~ClockGuard() {
        clock::fix(std::nullopt);
        clock::setZone("America/Sao_Paulo");
    }
};

TEST(AgencyClock, TheAgencysWallClockComesFromItsZoneWhateverTheMachinesZone) {
    ClockGuard guard;
    clock::setZone("America/Sao_Paulo");
    struct Case {
        const char* zona;
        std::int64_t momento;
        const char* parede;
        int deslocamento;
    };
    const Case casos[] = {
        {"America/Sao_Paulo", kQuinzeAs2345, "2024-03-15 23:45:00", -3 * 3600},
        {"UTC", kQuinzeAs2345, "2024-03-16 02:45:00", 0},
        {"America/Manaus", kQuinzeAs2345, "2024-03-15 22:45:00", -4 * 3600},
        // Daylight saving begins in New York at 07:00 UTC on 2024-03-10: 01:59:59 is followed by 03:00:00.
        {"America/New_York", utc(2024, 3, 10, 6, 59, 59), "2024-03-10 01:59:59", -5 * 3600},
        {"America/New_York", utc(2024, 3, 10, 7, 0, 0), "2024-03-10 03:00:00", -4 * 3600},
    };
    for (const Case& c : casos) {
        clock::setZone(c.zona);
        EXPECT_EQ(texto(clock::local(c.momento)), c.parede) << c.zona;
        EXPECT_EQ(clock::offsetSeconds(c.momento), c.deslocamento) << c.zona;
    }

    // The program's "today" and "now" read it, fixed or running.
    clock::setZone("America/Sao_Paulo");
    clock::fix(kQuinzeAs2345);
    EXPECT_EQ(db::Date::today().text(), "15/03/2024");
    EXPECT_EQ(db::DateTime::now().date().text(), "15/03/2024");
    EXPECT_EQ(db::DateTime::now().microsOfDay(), (23 * 60 + 45) * 60 * 1'000'000LL);
    EXPECT_EQ(shell::backupArchiveName(static_cast<std::time_t>(clock::nowUtcMicros() / 1'000'000)), "20240315.zip");
    clock::fix(std::nullopt);
    EXPECT_NE(clock::nowUtcMicros(), kQuinzeAs2345);
}

TEST(AgencyClock, AnUnknownZoneIsRefusedAtStartNamingTheSetting) {
    ::setenv("VIALUNA_FUSO_HORARIO", "America/Atlantida", 1);
    try {
        config::fromEnvironment();
        ADD_FAILURE() << "aceitou um fuso desconhecido";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("VIALUNA_FUSO_HORARIO: fuso horário desconhecido: America/Atlantida"),
                  std::string::npos)
            << e.what();
    }
    ::setenv("VIALUNA_FUSO_HORARIO", "America/Fortaleza", 1);
    EXPECT_EQ(config::fromEnvironment().timeZone, "America/Fortaleza");
    ::unsetenv("VIALUNA_FUSO_HORARIO");
    EXPECT_EQ(config::fromEnvironment().timeZone, "America/Sao_Paulo");
}

// A database server whose own zone is UTC, where it is already the 16th at 23:45 in São Paulo.
class AgencyClockOnUtcServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new vtest::PrivateMariaDb("relogio", {"--default-time-zone=+00:00"}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->up()) << server_->log();
        clock::setZone("America/Sao_Paulo");
        clock::fix(kQuinzeAs2345);
        conn_ = std::make_unique<db::Connection>(server_->settings());
        db::ensureHistory(*conn_, nullptr);
        pool_ = db::Pool::create(server_->settings());
    }
    std::string scalar(const std::string& sql) { return conn_->query(sql).at(0).at(0).value_or("NULL"); }

    ClockGuard guard_;
    static vtest::PrivateMariaDb* server_;
    std::unique_ptr<db::Connection> conn_;
    std::shared_ptr<db::Pool> pool_;
};

vtest::PrivateMariaDb* AgencyClockOnUtcServer::server_ = nullptr;

TEST_F(AgencyClockOnUtcServer, AReceiptAt2345IsDatedTheLocalDayAndChargesTheDaysLateOfThatDay) {
    // The server itself says the 16th; the agency's connection says the 15th.
    EXPECT_EQ(scalar("select concat(@@global.time_zone, ' ', utc_date())"), "+00:00 2024-03-16");
    EXPECT_EQ(scalar("select concat(current_date, ' ', now())"), "2024-03-15 2024-03-15 23:45:00");

    conn_->execute("insert into usuario (codigo, login, ativo, supervisor) values (2, 'CAIXA', 'S', 'N')");
    conn_->execute("insert into cliente (codigo, nome, ativo) values (1, 'MARIA', 'S')");
    conn_->execute("insert into pacote (codigo, pacote, vagas, ativo, correcao, juros) values (1, 'PORTO SEGURO', 40, "
                   "'S', 2.000, 1.000)");
    conn_->execute("insert into contrato (codigo, pacote, cliente, data, valor, status, pago) values (12, 1, 1, "
                   "'2024-01-10', 3000.00, 'A', 'N')");
    // One instalment 30 days late on the 15th (31 on the 16th), one due on the 15th itself.
    conn_->execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values "
                   "(12, 1, '2024-02-14', 2000.00, 0, 1), (12, 2, '2024-03-15', 1000.00, 0, 1)");

    const fin::Contrato c = fin::lerContrato(*pool_, 12);
    EXPECT_EQ(c.hoje.text(), "15/03/2024");
    // By hand: 2% of 2.000,00 is 40,00; 1% a month for 30 days is 20,00; the one due today has
    // no charge: 2.060,00 + 1.000,00. On the 16th it would be 2.060,67 + 1.020,33.
    EXPECT_EQ(fin::texto(c.devidoHoje()), "3.060,00");

    fin::Recebimento r;
    r.valor = 206000;
    r.data = c.hoje;
    r.forma = "PIX";
    r.versao = c.versao();
    r.data = *db::Date::make(2024, 3, 16);
    EXPECT_THROW(fin::receber(*pool_, 12, r, 2), server::UserError);  // tomorrow, here
    r.data = db::Date::today();
    const fin::Resultado ok = fin::receber(*pool_, 12, r, 2);
    ASSERT_GT(ok.recibo, 0) << ok.recusa;
    EXPECT_EQ(scalar("select concat_ws('|', data, momento, valor, multa, juros) from pagamento"),
                     "2024-03-15|2024-03-15 23:45:00|2000.00|40.00|20.00");
    // The history's trigger writes the agency's moment too.
    EXPECT_EQ(scalar("select min(momento) from historico where tabela = 'pagamento'"), "2024-03-15 23:45:00.000");

    // The day's cash of the 15th holds it; the open instalments count days late from the 15th.
    const reports::Caixa caixa = reports::lerCaixa(*pool_, db::Date::today());
    ASSERT_EQ(caixa.linhas.size(), 1u);
    EXPECT_EQ(caixa.linhas[0].hora, "23:45");
    EXPECT_EQ(caixa.emissao, "15/03/2024 23:45");
    db::Dataset q(pool_, "qreceber");
    reports::camposContasReceber(q);
    reports::FiltroReceber f;
    f.de = *db::Date::make(2024, 3, 1);
    f.ate = *db::Date::make(2024, 3, 31);
    const reports::ContasReceber contas = reports::lerContasReceber(q, f);
    EXPECT_EQ(contas.hoje.text(), "15/03/2024");
    ASSERT_EQ(contas.linhas.size(), 1u);
    EXPECT_EQ(contas.linhas[0].dias, 0);
    EXPECT_EQ(contas.linhas[0].devido, 100000);
}

TEST_F(AgencyClockOnUtcServer, APooledConnectionFollowsADaylightSavingChangeAndLeasesKeepUtc) {
    clock::setZone("America/New_York");
    clock::fix(utc(2024, 3, 10, 6, 59, 59));
    {
        auto lease = pool_->acquire();
        EXPECT_EQ(lease->query("select now()").at(0).at(0).value_or(""), "2024-03-10 01:59:59");
    }
    clock::fix(utc(2024, 3, 10, 7, 0, 0));
    {
        auto lease = pool_->acquire();  // the same connection, given back and lent again
        EXPECT_EQ(pool_->openConnections(), 1u);
        EXPECT_EQ(lease->query("select concat(now(), ' ', utc_timestamp())").at(0).at(0).value_or(""),
                  "2024-03-10 03:00:00 2024-03-10 07:00:00");
    }
    // The clock running again: the connection's own clock runs too.
    clock::fix(std::nullopt);
    {
        auto lease = pool_->acquire();
        const std::int64_t servidor =
            std::stoll(lease->query("select unix_timestamp()").at(0).at(0).value_or("0")) * 1'000'000;
        EXPECT_LT(std::llabs(servidor - clock::nowUtcMicros()), 60LL * 1'000'000);
    }
}

}  // namespace
