// What the seat map does: the colours follow the database for this bus only, a contract takes
// at most as many seats as it has passengers, a seat of another contract gives the "Ops!"
// message, a seat of this contract is freed after the question, a cancelled contract takes
// nothing, two sessions on one contract share its limit, and each click stays within three
// statements.
#include <cstdlib>
#include <functional>
#include <memory>

#include "db/history.h"
#include "db/pool.h"
#include "session/main_module.h"
#include "tests/screens/poltronas_screen.h"

using vtest::PoltronasScreen;

namespace {

const std::string kLimite = "Atenção! A quantidade de poltronas ultrapassa a quantidade de reservas contratada!";
const std::string kLiberar = "Atenção! Deseja cancelar a reserva da poltrona selecionada?";

TEST_F(PoltronasScreen, ColoursShowThisBusOnly) {
    ocupa(1, 5, 1, 1, 10, 7);
    ocupa(2, 9);
    ocupa(6, 11, 2, 1, 10);  // another package on the same bus
    ocupa(2, 12, 1, 2, 10);  // the same package under another model
    ocupa(2, 13, 1, 1, 11);  // the same package with another vehicle number
    auto d = session();
    abre(*d, 1);
    EXPECT_EQ(mapa(*d), "5:sua 9:ocupada");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 1");
    EXPECT_EQ(d->byLabel("Poltrona 05, sua").name, "UniBitBtn5");
    EXPECT_EQ(d->byLabel("Poltrona 09, ocupada").name, "UniBitBtn9");
    EXPECT_EQ(d->byLabel("Poltrona 07, livre").name, "UniBitBtn7");
    d->click("fechar");

    abre(*d, 2);
    EXPECT_EQ(mapa(*d), "5:ocupada 9:sua");
    EXPECT_EQ(d->caption("lbvagas"), "Quantidade de vagas do contrato: 3");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 1");
    d->click("fechar");

    abre(*d, 6);
    EXPECT_EQ(mapa(*d), "11:sua");
    d->click("fechar");

    // After the package's bus changes, the seats taken on the old one no longer show.
    conn_->execute("update pacote set modelo_onibus = 2 where codigo = 1");
    abre(*d, 1);
    EXPECT_EQ(mapa(*d), "12:ocupada");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 0");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}

TEST_F(PoltronasScreen, AContractWithoutPassengersTakesNoSeat) {
    ocupa(2, 9);
    auto d = session();
    abre(*d, 3);
    EXPECT_EQ(d->caption("lbvagas"), "Quantidade de vagas do contrato: 0");
    for (int n : {1, 20, 56}) {
        clica(*d, n);
        EXPECT_EQ(d->lastMessage(), kLimite) << n;
        EXPECT_EQ(estado(*d, n), "livre");
    }
    // A seat held by another contract still names its holder first.
    clica(*d, 9);
    EXPECT_EQ(d->lastMessage().rfind("Ops!", 0), 0u) << d->lastMessage();
    EXPECT_EQ(poltronas(), "1/1/10/9:2");
    EXPECT_EQ(d->question(), nullptr);
}

TEST_F(PoltronasScreen, TwoPassengersTakeTwoSeatsAndFreeingOneMakesRoom) {
    auto d = session();
    abre(*d, 1);
    clica(*d, 5);
    EXPECT_EQ(estado(*d, 5), "sua");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 1");
    clica(*d, 6);
    EXPECT_EQ(mapa(*d), "5:sua 6:sua");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 2");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();

    clica(*d, 7);
    EXPECT_EQ(d->lastMessage(), kLimite);
    EXPECT_EQ(mapa(*d), "5:sua 6:sua");
    EXPECT_EQ(poltronas(), "1/1/10/5:1;1/1/10/6:1");

    // The question first; No leaves the seat.
    d->clearMessages();
    clica(*d, 6);
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, kLiberar);
    EXPECT_EQ(d->question()->icon, "question");
    d->no();
    EXPECT_EQ(mapa(*d), "5:sua 6:sua");
    EXPECT_EQ(poltronas(), "1/1/10/5:1;1/1/10/6:1");

    clica(*d, 6);
    d->yes();
    EXPECT_EQ(mapa(*d), "5:sua");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 1");
    EXPECT_EQ(poltronas(), "1/1/10/5:1");

    clica(*d, 7);
    EXPECT_EQ(mapa(*d), "5:sua 7:sua");
    EXPECT_EQ(poltronas(), "1/1/10/5:1;1/1/10/7:1");
    // Since the messages were cleared: the two questions, and no message for the seat taken.
    EXPECT_EQ(d->messageTexts(), (std::vector<std::string>{kLiberar, kLiberar}));

    // The row written: the contract, the seat, the bus, the user, and the server's day and time.
    const auto row = conn_->query("select contrato, poltrona, modelo_onibus, pacote, numero_onibus, usuario, data, hora "
                                  "from modeloonibus_contrato where poltrona = 7");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ((std::vector<std::string>{*row[0][0], *row[0][1], *row[0][2], *row[0][3], *row[0][4], *row[0][5]}),
              (std::vector<std::string>{"1", "7", "1", "1", "10", "7"}));
    EXPECT_EQ(*row[0][6], db::Date::today().iso());
    const auto hora = db::parseIsoTime(row[0][7].value_or(""));
    ASSERT_TRUE(hora);
    const std::int64_t agora = db::DateTime::now().microsOfDay();
    EXPECT_LT(std::llabs(agora - hora->micros), 120'000'000LL) << *row[0][7];
}

TEST_F(PoltronasScreen, OpsNamesTheHolderAndTheSeatTurnsRed) {
    auto d = session();
    abre(*d, 1);
    // Taken elsewhere after the map opened: still green until the map reads the bus again.
    ocupa(2, 7, 1, 1, 10, 8, "2024-03-05", "09:05:59");
    EXPECT_EQ(estado(*d, 7), "livre");
    clica(*d, 7);
    EXPECT_EQ(d->lastMessage(), "Ops!\r\rA poltrona selecionada: 7\r\rjá foi reservada no dia 05/03/2024 às 09:05\r por "
                                "Outra Vendedora\r para JOSÉ SOUZA =/.");
    EXPECT_EQ(estado(*d, 7), "ocupada");
    EXPECT_EQ(d->question(), nullptr);
    EXPECT_EQ(poltronas(), "1/1/10/7:2");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 0");

    // Two-digit seats, and a holder whose user and client rows are gone: empty names.
    ocupa(2, 23, 1, 1, 10, 99, "2023-12-31", "23:59:00");
    clica(*d, 23);
    EXPECT_EQ(d->lastMessage(), "Ops!\r\rA poltrona selecionada: 23\r\rjá foi reservada no dia 31/12/2023 às 23:59\r por "
                                "\r para JOSÉ SOUZA =/.");
}

TEST_F(PoltronasScreen, AtualizarReadsTheBusAgain) {
    auto d = session();
    abre(*d, 1);
    ocupa(2, 30);
    ocupa(1, 31, 1, 1, 10, 7);
    EXPECT_EQ(mapa(*d), "");
    d->click("salvar");
    EXPECT_EQ(mapa(*d), "30:ocupada 31:sua");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 1");
    // A seat freed elsewhere shows free again: the colours are the database's, as last read.
    conn_->execute("delete from modeloonibus_contrato where poltrona = 30");
    d->click("salvar");
    EXPECT_EQ(mapa(*d), "31:sua");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}

TEST_F(PoltronasScreen, ACancelledContractTakesNothingAndItsSeatsAreFree) {
    auto d = session();
    abre(*d, 2);
    clica(*d, 20);
    clica(*d, 21);
    EXPECT_EQ(mapa(*d), "20:sua 21:sua");
    // The contracts screen cancels contract 2 while its map is still open.
    conn_->execute("update contrato set status = \"C\" , data_finalizado = null  where codigo = 2");
    conn_->execute("delete from modeloonibus_contrato  where contrato = 2");
    clica(*d, 22);
    EXPECT_EQ(d->lastMessage(),
              "Atenção! Este contrato está cancelado: as poltronas dele foram liberadas e ele não pode reservar outras.");
    EXPECT_EQ(poltronas(), "");
    d->click("fechar");

    abre(*d, 1);
    EXPECT_EQ(mapa(*d), "");
    clica(*d, 20);
    EXPECT_EQ(mapa(*d), "20:sua");
    d->click("fechar");

    // The cancelled contract's map: nothing of its own, and no seat taken by a click.
    d->clearMessages();
    abre(*d, 4);
    EXPECT_EQ(mapa(*d), "20:ocupada");
    clica(*d, 21);
    EXPECT_EQ(d->lastMessage(),
              "Atenção! Este contrato está cancelado: as poltronas dele foram liberadas e ele não pode reservar outras.");
    EXPECT_EQ(poltronas(), "1/1/10/20:1");

    // A finished contract may still change its seats.
    d->click("fechar");
    abre(*d, 5);
    clica(*d, 40);
    EXPECT_EQ(estado(*d, 40), "sua");
}

TEST_F(PoltronasScreen, AContractFreesOnlyItsOwnSeat) {
    ocupa(1, 9, 1, 1, 10, 7);
    auto d = session();
    abre(*d, 1);
    clica(*d, 9);
    ASSERT_NE(d->question(), nullptr);
    // While the user decides, the contracts screen cancels contract 1 elsewhere and contract 2
    // takes the seat.
    conn_->execute("delete from modeloonibus_contrato where contrato = 1");
    ocupa(2, 9);
    d->yes();
    EXPECT_EQ(poltronas(), "1/1/10/9:2");
    EXPECT_EQ(estado(*d, 9), "ocupada");
}

// A seat the map shows as this contract's is asked about at once; when the map was behind, the
// answer frees nothing of anyone's and the map shows the seat as it is.
TEST_F(PoltronasScreen, AStaleSeatOfThisContractIsAnsweredAsTheBusStandsNow) {
    struct Case {
        const char* what;
        int outro;  // the contract holding the seat by the answer; 0: none
        const char* mapa;
        bool ops;
    };
    for (const Case& c : {Case{"freed elsewhere", 0, "", false}, Case{"taken by contract 2", 2, "9:ocupada", true}}) {
        conn_->execute("delete from modeloonibus_contrato");
        ocupa(1, 9, 1, 1, 10, 7);
        auto d = session();
        abre(*d, 1);
        conn_->execute("delete from modeloonibus_contrato where contrato = 1");
        if (c.outro) ocupa(c.outro, 9);
        d->clearMessages();
        clica(*d, 9);
        ASSERT_NE(d->question(), nullptr) << c.what;
        EXPECT_EQ(d->question()->text, kLiberar) << c.what;
        d->yes();
        EXPECT_EQ(mapa(*d), c.mapa) << c.what;
        EXPECT_EQ(poltronas(), c.outro ? "1/1/10/9:2" : "") << c.what;
        EXPECT_EQ(d->lastMessage().rfind("Ops!", 0) == 0, c.ops) << c.what << ": " << d->lastMessage();
    }
}

TEST_F(PoltronasScreen, TwoSessionsOnOneContractShareItsPassengers) {
    auto a = session(7);
    auto b = session(8);
    abre(*a, 1);
    abre(*b, 1);
    clica(*a, 5);
    clica(*b, 6);
    EXPECT_EQ(mapa(*b), "5:sua 6:sua");
    // a's map still counts one seat; the database counts two.
    EXPECT_EQ(mapa(*a), "5:sua");
    clica(*a, 7);
    EXPECT_EQ(a->lastMessage(), kLimite);
    EXPECT_EQ(mapa(*a), "5:sua 6:sua");
    EXPECT_EQ(poltronas(), "1/1/10/5:1;1/1/10/6:1");

    // Two contracts, the same seat: the second one is told who has it.
    auto c = session(8);
    abre(*c, 2);
    b->click("UniBitBtn6");
    b->yes();
    clica(*a, 10);
    EXPECT_EQ(estado(*c, 10), "livre");
    clica(*c, 10);
    EXPECT_EQ(c->lastMessage().substr(c->lastMessage().rfind("\r por ")), "\r por Vendedor Um\r para MARIA DA SILVA =/.");
    EXPECT_EQ(estado(*c, 10), "ocupada");
    EXPECT_EQ(poltronas(), "1/1/10/5:1;1/1/10/10:1");
}

// The statements a click sends, counted on the session's only connection (the history's
// triggers, whose inserts the server would count too, are dropped for the count).
class StatementCount {
public:
    explicit StatementCount(std::shared_ptr<db::Pool> pool) : pool_(std::move(pool)) { start_ = now(); }
    long statements() const { return now() - start_; }

private:
    long now() const {
        auto lease = pool_->acquire();
        long n = 0;
        for (const auto& r : lease->query("show session status where variable_name in ('Com_select', 'Com_insert', "
                                          "'Com_update', 'Com_delete', 'Com_delete_multi', "
                                          "'Com_update_multi')"))
            n += std::stol(r[1].value_or("0"));
        return n;
    }
    std::shared_ptr<db::Pool> pool_;
    long start_;
};

// A take: the lock, the contract's row written (so that two takes for it conflict on any nodes of
// a cluster), the insert and the bus read back.
TEST_F(PoltronasScreen, EachClickIsAtMostFourStatements) {
    for (const auto& r : conn_->query("select trigger_name from information_schema.triggers where trigger_schema = "
                                      "database() and trigger_name like 'historico\\_%'"))
        conn_->execute("drop trigger " + r[0].value_or(""));
    struct Restore {
        db::Connection& conn;
        ~Restore() { db::ensureHistory(conn, nullptr); }
    } restore{*conn_};
    ocupa(2, 9);
    auto d = session(7, 1);
    config::Database settings = fresh_->settings();
    settings.poolSize = 1;
    const auto pool = db::Pool::forSettings(settings);
    abre(*d, 1);
    auto count = [&](const char* what, const std::function<void()>& action, long least = 1) {
        StatementCount c(pool);
        action();
        const long n = c.statements();
        EXPECT_LE(n, 4) << what;
        EXPECT_GE(n, least) << what;
        return n;
    };
    count("take", [&] { clica(*d, 5); });
    count("Ops", [&] { clica(*d, 9); });
    count("take", [&] { clica(*d, 6); });
    count("past the limit", [&] { clica(*d, 7); });
    // The map showed the seat as this contract's: the question comes before any statement.
    EXPECT_EQ(count("own seat: the question", [&] { clica(*d, 6); }, 0), 0);
    EXPECT_LE(count("the answer", [&] { d->yes(); }), 2);
    EXPECT_EQ(count("Atualizar", [&] { d->click("salvar"); }), 1);
    EXPECT_EQ(mapa(*d), "5:sua 9:ocupada");
}

}  // namespace

namespace {

// Who sits where in the database: "20:JOSÉ SOUZA,21:LUCAS SOUZA"; a seat of no one in particular
// shows its contract ("5:contrato 1").
std::string donos(db::Connection& conn, int contrato) {
    const auto rows = conn.query(
        "select ifnull(group_concat(concat(m.poltrona, ':', ifnull(c.nome, concat('contrato ', m.contrato))) order by "
        "m.poltrona), '') from modeloonibus_contrato m left join cliente_contrato c on c.codigo = m.passageiro where "
        "m.contrato = " + std::to_string(contrato));
    return rows.empty() || !rows[0][0] ? std::string() : *rows[0][0];
}

TEST_F(PoltronasScreen, EachClickSeatsAPassengerAndThePassengerChoiceMovesOrGivesSeats) {
    auto d = session();
    abre(*d, 2);
    // Free seats go to the passengers in the list's order.
    clica(*d, 20);
    clica(*d, 21);
    EXPECT_EQ(donos(*conn_, 2), "20:JOSÉ SOUZA,21:LUCAS SOUZA");
    EXPECT_EQ(d->byLabel("Passageiro:").name, "passageiro");
    EXPECT_EQ(d->prop("passageiro", "items"),
              (nlohmann::json{"o primeiro sem poltrona", "JOSÉ SOUZA — poltrona 20", "LUCAS SOUZA — poltrona 21",
                              "BIA SOUZA — sem poltrona"}));
    EXPECT_EQ(d->prop("UniBitBtn20", "hint"), "JOSÉ SOUZA");

    struct Step {
        const char* what;
        int escolha;  // item of "Passageiro"
        int poltrona;
        std::string depois;
    };
    const std::vector<Step> steps{
        {"one of the seats given to a passenger without one", 3, 20, "20:BIA SOUZA,21:LUCAS SOUZA"},
        {"a free seat for the chosen passenger", 1, 30, "20:BIA SOUZA,21:LUCAS SOUZA,30:JOSÉ SOUZA"},
        {"the chosen passenger changes seats", 1, 31, "20:BIA SOUZA,21:LUCAS SOUZA,31:JOSÉ SOUZA"},
        {"two passengers swap seats", 2, 20, "20:LUCAS SOUZA,21:BIA SOUZA,31:JOSÉ SOUZA"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        d->clearMessages();
        d->selectItem("passageiro", s.escolha);
        clica(*d, s.poltrona);
        EXPECT_EQ(d->question(), nullptr);
        EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
        EXPECT_EQ(donos(*conn_, 2), s.depois);
        // The choice goes back to the first passenger without a seat.
        EXPECT_EQ(d->prop("passageiro", "itemIndex"), 0);
    }
    EXPECT_EQ(mapa(*d), "20:sua 21:sua 31:sua");

    // Without a choice, one's own seat is freed after the question, as always.
    clica(*d, 31);
    ASSERT_NE(d->question(), nullptr);
    d->yes();
    EXPECT_EQ(donos(*conn_, 2), "20:LUCAS SOUZA,21:BIA SOUZA");
    clica(*d, 40);
    EXPECT_EQ(donos(*conn_, 2), "20:LUCAS SOUZA,21:BIA SOUZA,40:JOSÉ SOUZA");
    // The limit holds for a chosen passenger too: a move takes no seat more.
    d->selectItem("passageiro", 1);
    clica(*d, 41);
    EXPECT_EQ(donos(*conn_, 2), "20:LUCAS SOUZA,21:BIA SOUZA,41:JOSÉ SOUZA");
    clica(*d, 42);
    EXPECT_EQ(d->lastMessage(), kLimite);

    // A seat taken before seats were given to passengers stays the contract's.
    ocupa(1, 5);
    EXPECT_EQ(donos(*conn_, 1), "5:contrato 1");
}

}  // namespace
