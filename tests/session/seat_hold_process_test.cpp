// Seat holds across real server processes sharing one database, as behind a load balancer:
// sellers on two processes racing for the last seats, the holds of a sale that never ended
// (the page reloaded, the browser closed, the server stopped, the server killed) going back, and
// a database killed or frozen in the middle of a sale, which must not let anyone sell past the
// vacancies.
#include <gtest/gtest.h>
#include <signal.h>

#include <barrier>
#include <functional>
#include <memory>
#include <numeric>
#include <thread>

#include "db/connection.h"
#include "db/schema.h"
#include "session/main_module.h"
#include "session/password.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "tests/server/http_client.h"
#include "tests/server/program_process.h"
#include "tests/server/test_server.h"
#include "tests/session/http_session.h"
#include "tests/support/fresh_database.h"
#include "tests/support/private_mariadb.h"

using vtest::HttpSession;
using vtest::ProgramProcess;

namespace {

constexpr const char* kRefusal = "Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas";

// Leases of two seconds, so that a dead process is found within seconds.
constexpr int kLeaseSeconds = 2;
ProgramProcess::Options shortLeases() {
    ProgramProcess::Options o;
    o.environment = {{"VIALUNA_HOLD_LEASE_SECONDS", std::to_string(kLeaseSeconds)}};
    return o;
}

class SeatHoldProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        conn.execute("insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (2, 'VENDEDOR', '" +
                     session::hashPassword("venda") + "', 'S', 'Vendedor', 'N')");
        conn.execute("insert into pacote (codigo, data, usuario, pacote, vagas, ativo, minimo_pessoas, modelo_onibus, "
                     "numero_onibus) values (1, current_date, 1, 'ULTIMAS VAGAS', 10, 'S', 5, 0, 1)");
    }

    // A seller signed in, on the contracts screen with the package filtered.
    static std::unique_ptr<HttpSession> seller(unsigned port) {
        auto s = std::make_unique<HttpSession>(port);
        s->open();
        s->signIn("VENDEDOR", "venda");
        s->click("contratos");
        s->selectKey("combopacotes", 1);
        s->click("filtrar");
        return s;
    }
    // Novo Contrato, the quantity and Salvar; true when the seats were held.
    static bool hold(HttpSession& s, int quantidade) {
        s.click("novo");
        s.type("quantidade", std::to_string(quantidade));
        s.click("salvar");
        return !s.showing("TFormReserva");
    }
    // Back on the contracts screen, leaving whatever the round left open; a contract editor is
    // left with Fechar and Yes, which gives its seats back.
    static void backToList(HttpSession& s) {
        for (int i = 0; i < 4 && s.topForm() != "TFormContrato"; ++i) {
            if (s.topForm() == "TFormReserva") s.click("fechar");
            else if (s.topForm() == "TForm_CadContrato") {
                s.click("fechar");
                if (s.questionOpen()) s.answer(6);
            }
        }
    }

    std::string scalar(const std::string& sql) {
        const auto rows = conn.query(sql);
        return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
    }
    int held() { return std::stoi(scalar("select ifnull(sum(quantidade), 0) from reserva where pacote = 1")); }
    int openHolds() { return std::stoi(scalar("select count(*) from reserva_aberta")); }

    vtest::FreshDatabase fresh{"seat_hold_processes"};
    db::Connection conn{fresh.settings()};
};

TEST_F(SeatHoldProcesses, SellersOnTwoServerProcessesRacingForTheLastSeats) {
    ProgramProcess a(fresh.settings()), b(fresh.settings());
    ASSERT_TRUE(a.up() && b.up()) << a.log() << b.log();
    constexpr int kPerProcess = 10, kSellers = 2 * kPerProcess, kRounds = 8;
    std::vector<std::unique_ptr<HttpSession>> sellers;
    for (int i = 0; i < kSellers; ++i) sellers.push_back(seller(i % 2 ? b.port() : a.port()));

    std::barrier sync(kSellers + 1);
    std::vector<int> won(kSellers), refused(kSellers);
    std::vector<std::string> problems(kSellers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSellers; ++i) {
        threads.emplace_back([&, i] {
            HttpSession& s = *sellers[static_cast<std::size_t>(i)];
            const auto at = static_cast<std::size_t>(i);
            for (int round = 0; round < kRounds; ++round) {
                sync.arrive_and_wait();
                try {
                    s.clearMessages();
                    s.click("novo");
                    s.type("quantidade", "1");
                } catch (const std::exception& e) {
                    problems[at] += e.what();
                }
                sync.arrive_and_wait();  // every dialog open: Salvar at once
                try {
                    s.click("salvar");
                    if (!s.showing("TFormReserva")) ++won[at];
                    else if (s.lastMessage() == kRefusal) ++refused[at];
                    else problems[at] += "mensagem: " + s.lastMessage() + "\n";
                } catch (const std::exception& e) {
                    problems[at] += e.what();
                }
                sync.arrive_and_wait();  // decided
                sync.arrive_and_wait();  // counted
                try {
                    backToList(s);
                } catch (const std::exception& e) {
                    problems[at] += e.what();
                }
                sync.arrive_and_wait();  // everybody back on the list
            }
        });
    }
    int totalWon = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int livres = 1 + round % 4;
        const int before = held();
        conn.execute("update pacote set vagas = " + std::to_string(before + livres) + " where codigo = 1");
        const int wonBefore = std::accumulate(won.begin(), won.end(), 0);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        const int thisRound = std::accumulate(won.begin(), won.end(), 0) - wonBefore;
        EXPECT_EQ(thisRound, livres) << "round " << round;
        EXPECT_EQ(held() - before, thisRound) << "round " << round;
        totalWon += thisRound;
        sync.arrive_and_wait();
        sync.arrive_and_wait();
    }
    for (auto& t : threads) t.join();
    for (const std::string& p : problems) EXPECT_EQ(p, "");
    EXPECT_EQ(std::accumulate(refused.begin(), refused.end(), 0), kSellers * kRounds - totalWon);
    // Both processes won seats: the race was between them too.
    int wonA = 0, wonB = 0;
    for (int i = 0; i < kSellers; ++i) (i % 2 ? wonB : wonA) += won[static_cast<std::size_t>(i)];
    EXPECT_GT(wonA, 0);
    EXPECT_GT(wonB, 0);
    EXPECT_EQ(a.stop(SIGTERM), 0) << a.log();
    EXPECT_EQ(b.stop(SIGTERM), 0) << b.log();
    // Stopping the servers ended every sale still open.
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(openHolds(), 0);
}

TEST_F(SeatHoldProcesses, AHoldLeftByAKilledServerGoesBackAfterTheNextStart) {
    auto a = std::make_unique<ProgramProcess>(fresh.settings(), shortLeases());
    ASSERT_TRUE(a->up()) << a->log();
    auto s = seller(a->port());
    ASSERT_TRUE(hold(*s, 3));
    EXPECT_EQ(held(), 3);
    const std::string processo = scalar("select processo from reserva_aberta");
    EXPECT_EQ(scalar("select count(*) from processo_servidor where id = '" + processo + "'"), "1");

    EXPECT_EQ(a->stop(SIGKILL), 128 + SIGKILL);
    // Killed, it released nothing.
    EXPECT_EQ(held(), 3);

    ProgramProcess next(fresh.settings(), shortLeases());
    ASSERT_TRUE(next.up()) << next.log();
    EXPECT_TRUE(vtest::eventually([&] { return held() == 0; }, 20000)) << next.log();
    EXPECT_EQ(openHolds(), 0);
    EXPECT_EQ(scalar("select group_concat(quantidade order by id) from reserva"), "3,-3");
    // One line names the dead process and what was released of it.
    EXPECT_TRUE(vtest::eventually([&] {
        return next.log().find("1 reserva(s) em andamento liberada(s) do processo " + processo + " (máquina ") !=
               std::string::npos;
    })) << next.log();
    // A sale on the new server has the seats again.
    auto t = seller(next.port());
    ASSERT_TRUE(hold(*t, 10));
}

TEST_F(SeatHoldProcesses, AHoldOfAKilledServerGoesBackWithinTheLeaseWhileTheOtherServerRuns) {
    ProgramProcess a(fresh.settings(), shortLeases()), b(fresh.settings(), shortLeases());
    ASSERT_TRUE(a.up() && b.up()) << a.log() << b.log();
    auto onA = seller(a.port());
    auto onB = seller(b.port());
    ASSERT_TRUE(hold(*onA, 9));
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(a.stop(SIGKILL), 128 + SIGKILL);
    // Nobody asks for seats: the other server's renewals find the dead one on their own, once
    // its lease has run out and not before.
    EXPECT_TRUE(vtest::eventually([&] { return held() == 0; }, 20000)) << b.log();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    EXPECT_GE(after.count(), kLeaseSeconds * 1000 - 500);
    EXPECT_EQ(openHolds(), 0);
    // The 9 seats of the dead sale are free again for the seller on the other server.
    EXPECT_TRUE(hold(*onB, 10));
    EXPECT_EQ(held(), 10);
    EXPECT_EQ(openHolds(), 1);
}

TEST_F(SeatHoldProcesses, StoppingTheServerWithSigtermReleasesTheHoldsOfItsSales) {
    ProgramProcess a(fresh.settings());
    ASSERT_TRUE(a.up()) << a.log();
    auto s1 = seller(a.port());
    auto s2 = seller(a.port());
    ASSERT_TRUE(hold(*s1, 2));
    ASSERT_TRUE(hold(*s2, 5));
    EXPECT_EQ(held(), 7);
    EXPECT_EQ(a.stop(SIGTERM), 0) << a.log();
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(openHolds(), 0);
    EXPECT_EQ(scalar("select count(*) from reserva where quantidade < 0"), "2");
}

TEST_F(SeatHoldProcesses, ReloadingThePageMidSaleReleasesItsHold) {
    ProgramProcess a(fresh.settings());
    ASSERT_TRUE(a.up()) << a.log();
    auto s = seller(a.port());
    ASSERT_TRUE(hold(*s, 4));
    EXPECT_EQ(held(), 4);
    // The same browser loads the page again: its old session ends.
    s->open();
    EXPECT_TRUE(vtest::eventually([&] { return held() == 0; }, 10000));
    EXPECT_EQ(openHolds(), 0);
    EXPECT_EQ(scalar("select group_concat(quantidade order by id) from reserva"), "4,-4");
}

TEST_F(SeatHoldProcesses, ABrowserClosedMidSaleReleasesItsHoldWhenTheSessionIsGivenUp) {
    const config::Database settings = fresh.settings();
    // The platform gives up a session whose page stopped calling; here after a second and a half.
    vtest::TestServer server([settings](TUniServerModule& m) {
        m.hooks().createModule = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        m.hooks().loginForm = [] { shell::UniLoginForm1()->ShowModal(); };
        m.hooks().mainForm = [] { shell::MainForm()->Show(); };
        m.settings().sessionTimes.abandonAfter = std::chrono::milliseconds(1500);
    });
    auto s = seller(server.port());
    ASSERT_TRUE(hold(*s, 6));
    EXPECT_EQ(held(), 6);
    // The browser is closed: no more requests.
    s.reset();
    EXPECT_TRUE(vtest::eventually([&] { return held() == 0; }, 15000));
    EXPECT_EQ(openHolds(), 0);
}

// Two servers on a database of the test's own, which it kills or freezes while a seller keeps
// a contract open on its held seats: 12 vacancies, 8 sold, 4 held by the seller on the first
// server. When the database is back, a seller on the other server must not get those 4 seats,
// and the first seller's sale goes through, on the first sign-in and the first save.
TEST(SeatHoldsThroughADatabaseFault, TheHoldsOfLivingServersSurviveAndNothingSellsPastTheVacancies) {
    vtest::PrivateMariaDb database("queda");
    ASSERT_TRUE(database.up()) << database.log();
    const config::Database settings = database.settings();
    // In both, the first server comes back a second after the database, so that the other one
    // renews its lease first: the original fault, where the first process to sweep after a
    // restart took every other living process's holds for dead.
    struct Fault {
        const char* what;
        std::function<void(pid_t first)> strike;
    };
    const std::vector<Fault> faults{
        {"killed with -9 for longer than a lease and started again",
         [&](pid_t first) {
             ::kill(first, SIGSTOP);
             database.kill9();
             std::this_thread::sleep_for(std::chrono::milliseconds(1000 * kLeaseSeconds + 1000));
             EXPECT_TRUE(database.start()) << database.log();
             std::this_thread::sleep_for(std::chrono::seconds(1));
             ::kill(first, SIGCONT);
         }},
        {"frozen for three leases, then continued",
         [&](pid_t first) {
             ::kill(first, SIGSTOP);
             database.freeze();
             std::this_thread::sleep_for(std::chrono::seconds(3 * kLeaseSeconds));
             database.thaw();
             std::this_thread::sleep_for(std::chrono::seconds(1));
             ::kill(first, SIGCONT);
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        db::dropDatabase(settings);
        db::createDatabase(settings);
        {
            db::Connection conn(settings);
            conn.execute("insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (2, 'VENDEDOR', '" +
                         session::hashPassword("venda") + "', 'S', 'Vendedor', 'N')");
            conn.execute("insert into pacote (codigo, data, usuario, pacote, vagas, ativo, minimo_pessoas, "
                         "modelo_onibus, numero_onibus) values (1, current_date, 1, 'ULTIMAS VAGAS', 12, 'S', 5, 0, 1)");
            conn.execute("insert into cliente (codigo, nome, ativo) values (1, 'CLIENTE', 'S')");
            conn.execute("insert into forma_pacote (codigo, pacote, opcao, descricao, valor, especial) values "
                         "(1, 1, 1, 'À VISTA', 100.00, 'N')");
            conn.execute("insert into contrato (codigo, pacote, cliente, data, valor, status, forma, usuario) values "
                         "(1, 1, 1, current_date, 800.00, 'A', 1, 2)");
            for (int i = 0; i < 8; ++i)
                conn.execute("insert into cliente_contrato (contrato, nome) values (1, 'VENDIDO')");
        }
        ProgramProcess a(settings, shortLeases()), b(settings, shortLeases());
        ASSERT_TRUE(a.up() && b.up()) << a.log() << b.log();
        auto first = std::make_unique<HttpSession>(a.port());
        first->open();
        first->signIn("VENDEDOR", "venda");
        first->click("contratos");
        first->selectKey("combopacotes", 1);
        first->click("filtrar");
        first->click("novo");
        first->type("quantidade", "4");
        first->click("salvar");
        ASSERT_EQ(first->topForm(), "TForm_CadContrato");

        fault.strike(a.pid());
        // Long enough for any server to have swept what it took for dead.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500 * kLeaseSeconds));

        // The first sign-in after the database is back goes through, and the 4 held seats are
        // not there for the second seller.
        HttpSession second(b.port());
        second.open();
        second.signIn("VENDEDOR", "venda");
        EXPECT_EQ(second.messages(), std::vector<std::string>{});
        ASSERT_EQ(second.topForm(), "TMainForm") << b.log();
        second.click("contratos");
        second.selectKey("combopacotes", 1);
        second.click("filtrar");
        second.click("novo");
        second.type("quantidade", "4");
        second.click("salvar");
        EXPECT_EQ(second.lastMessage(), kRefusal);
        second.click("fechar");

        // The first seller's sale goes through on its first Salvar.
        first->clearMessages();
        first->type("cliente", "1");
        first->leave("cliente");
        first->selectKey("forma", 1);
        for (const char* nome : {"UM", "DOIS", "TRES", "QUATRO"}) {
            first->type("nomeclie", nome);
            first->type("cpf", "529.982.247-25");
            first->click("UniButton1");
        }
        first->click("salvar");
        EXPECT_EQ(first->messages(), std::vector<std::string>{}) << a.log();
        EXPECT_EQ(first->topForm(), "TFormContrato");

        db::Connection conn(settings);
        const auto value = [&](const std::string& sql) {
            const auto rows = conn.query(sql);
            return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
        };
        EXPECT_EQ(value("select count(*) from cliente_contrato c join contrato on contrato.codigo = c.contrato "
                        "where contrato.status <> 'C'"),
                  "12");
        EXPECT_EQ(value("select ifnull(sum(quantidade), 0) from reserva"), "0");
        EXPECT_EQ(value("select count(*) from reserva_aberta"), "0");
        first.reset();
        EXPECT_EQ(a.stop(SIGTERM), 0) << a.log();
        EXPECT_EQ(b.stop(SIGTERM), 0) << b.log();
    }
}

}  // namespace
