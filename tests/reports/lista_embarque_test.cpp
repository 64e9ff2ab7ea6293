// The boarding list: who is a minor around the 18th birthday, the remarks of contracts whose seats
// and passengers differ, the boarding order; read from a real database (cancelled contracts left
// out, seats only on the package's bus, the client's issuer) and written as PDF, read back with
// pdftotext.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/pool.h"
#include "reports/lista_embarque.h"
#include "reports/relatorio_pacote.h"
#include "tests/reports/pdf_reader.h"
#include "tests/support/fresh_database.h"

namespace {

using reports::ContratoEmbarque;
using reports::PassageiroEmbarque;

// Takes the date out of what make returns without checking it, so pass only dates that exist: 29
// February works for 2008 and not for 2007.
db::Date dia(int y, int m, int d) { return *db::Date::make(y, m, d); }

// Goes through the days around the birthday, since subtracting the years alone gives 18 too early.
// Born on 16/06/2007, a person is 2025 - 2007 = 18 by year on 15/06/2025, yet still a minor for
// one more day.
TEST(MenorDeIdade, TheEighteenthBirthdayIsTheBoundary) {
    struct Caso {
        db::Date nascimento, hoje;
        bool menor;
    };
    const Caso casos[] = {
        {dia(2007, 6, 15), dia(2025, 6, 15), false},  // 18 today: not a minor
        {dia(2007, 6, 16), dia(2025, 6, 15), true},   // 18 tomorrow
        {dia(2007, 6, 14), dia(2025, 6, 15), false},
        {dia(2007, 7, 1), dia(2025, 6, 30), true},    // a month boundary
        {dia(2007, 1, 1), dia(2024, 12, 31), true},   // 18 at the turn of the year
        {dia(2007, 1, 1), dia(2025, 1, 1), false},
        {dia(2008, 2, 29), dia(2026, 2, 28), true},   // born on a leap day: 18 on 1 March
        {dia(2008, 2, 29), dia(2026, 3, 1), false},
        {dia(2008, 2, 29), dia(2028, 2, 29), false},
        {dia(2025, 6, 15), dia(2025, 6, 15), true},   // born today
        {dia(1950, 1, 1), dia(2025, 6, 15), false},
    };
    // The message gives both dates, as the two booleans alone would not say which row failed.
    for (const Caso& c : casos)
        EXPECT_EQ(reports::menorDeIdade(c.nascimento, c.hoje), c.menor) << c.nascimento.text() << " em " << c.hoje.text();
    // An unknown birth date, whether absent or the database's zero date, does not make a minor, so
    // a passenger without one carries no mark on the list.
    EXPECT_FALSE(reports::menorDeIdade(std::nullopt, dia(2025, 6, 15)));
    EXPECT_FALSE(reports::menorDeIdade(db::Date::zero(), dia(2025, 6, 15)));
}

// Builds a contract in memory with the seats exactly as given, not sorted, and as many passengers
// as asked. Birth dates, documents and own seats keep their defaults.
ContratoEmbarque contrato(int codigo, std::vector<int> poltronas, int passageiros) {
    ContratoEmbarque c;
    c.codigo = codigo;
    c.poltronas = std::move(poltronas);
    for (int i = 0; i < passageiros; ++i) {
        PassageiroEmbarque p;
        // Contract 12 gets passengers 1200, 1201 and so on, which keeps codes distinct between
        // contracts up to 100 passengers each. The names count from 1: "PASSAGEIRO 12.1".
        p.codigo = codigo * 100 + i;
        p.nome = "PASSAGEIRO " + std::to_string(codigo) + "." + std::to_string(i + 1);
        c.passageiros.push_back(p);
    }
    return c;
}

// Equal numbers of seats and passengers give no remark, including zero of both. Otherwise the
// difference is named on the side that has too many, with singular and plural following each
// number: 3 passengers on 2 seats leave "1 passageiro sem poltrona".
TEST(ObservacaoContrato, NamesWhatIsMissing) {
    EXPECT_EQ(reports::observacaoContrato(contrato(12, {5, 6}, 2)), "");
    EXPECT_EQ(reports::observacaoContrato(contrato(0, {}, 0)), "");
    EXPECT_EQ(reports::observacaoContrato(contrato(12, {5, 6}, 3)),
              "Atenção! Contrato 12 com 3 passageiros e 2 poltronas: 1 passageiro sem poltrona.");
    EXPECT_EQ(reports::observacaoContrato(contrato(13, {}, 2)),
              "Atenção! Contrato 13 com 2 passageiros e 0 poltronas: 2 passageiros sem poltrona.");
    EXPECT_EQ(reports::observacaoContrato(contrato(14, {1, 2, 3}, 1)),
              "Atenção! Contrato 14 com 1 passageiro e 3 poltronas: 2 poltronas sem passageiro.");
    EXPECT_EQ(reports::observacaoContrato(contrato(15, {9}, 0)),
              "Atenção! Contrato 15 com 0 passageiros e 1 poltrona: 1 poltrona sem passageiro.");
}

// Contracts go by their lowest seat: 8 has seat 1, 3 has 4 and 5 has 7. Those without a seat
// follow by number, so 2 comes before 9 although it was given later.
TEST(OrdenaPorPoltrona, FirstSeatThenContractsWithoutSeatsByNumber) {
    std::vector<ContratoEmbarque> cs = {contrato(9, {}, 1), contrato(3, {20, 4}, 2), contrato(5, {7}, 1),
                                        contrato(2, {}, 1), contrato(8, {1, 30}, 2)};
    // Puts the lowest seat of each contract in front before the contracts are ordered: {20, 4}
    // becomes {4, 20}. Contract 3 belongs before contract 5 because of its 4; its 20 would place
    // it after.
    for (auto& c : cs) std::sort(c.poltronas.begin(), c.poltronas.end());
    reports::ordenaPorPoltrona(cs);
    std::vector<int> ordem;
    for (const auto& c : cs) ordem.push_back(c.codigo);
    EXPECT_EQ(ordem, (std::vector<int>{8, 3, 5, 2, 9}));
    // Seats are written with two digits. None gives an empty text here, whereas
    // textoPoltronasOuTraco, used below, gives a dash.
    EXPECT_EQ(reports::textoPoltronas({1, 30}), "01, 30");
    EXPECT_EQ(reports::textoPoltronas({}), "");
}

// ---- Read from the database ----

class ListaEmbarqueBanco : public ::testing::Test {
protected:
    // One database serves all the tests of this fixture, and SetUp restores its rows before each.
    // It is created before the first fixture object, whose members read its settings.
    static void SetUpTestSuite() { fresh_ = new vtest::FreshDatabase("lista_embarque"); }
    static void TearDownTestSuite() {
        delete fresh_;
        fresh_ = nullptr;
    }

    // Empties the tables and fills them again, because the tests change rows in the shared
    // database. A test that writes to a table outside this list must add it here, or its rows stay
    // for the next test.
    void SetUp() override {
        for (const char* t : {"usuario", "cliente", "pacote", "modelo_onibus", "contrato", "cliente_contrato",
                              "modeloonibus_contrato", "embarque", "pacote_onibus", "local_embarque"})
            conn.execute(std::string("delete from ") + t);
        // Package 1 is the one examined. Package 2 uses the same model and vehicle number, so its
        // contract 15 is told apart by the package alone. PEDRO's and LUÍSA's birth dates are
        // reckoned from the current date, which keeps them at 18 today and 18 tomorrow whenever
        // the test runs. Client 2 has an empty mobile number and a telephone, and the passenger
        // JOSÉ has 1899-12-30, the zero date, as his birth date.
        for (const char* sql : {
                 "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (2, 'VENDEDOR', 'x', 'S', 'Vendedor', 'N')",
                 "insert into modelo_onibus (codigo, descricao, lugares) values (3, 'LEITO TURISMO 46', 46)",
                 "insert into pacote (codigo, data, pacote, vagas, ativo, minimo_pessoas, modelo_onibus, numero_onibus) "
                 "values (1, '2025-01-10', 'APARECIDA', 46, 'S', 10, 3, 2), (2, '2025-01-10', 'OUTRO', 46, 'S', 10, 3, 2)",
                 "insert into cliente (codigo, nome, rg, ssp, cpf, celular, telefone) values "
                 "(1, 'MARIA DA SILVA', '12.345.678-9', 'SP', '111.111.111-11', '(11) 99999-0001', NULL), "
                 "(2, 'JOSÉ PEREIRA', '22', NULL, NULL, '', '(11) 3333-0002'), "
                 "(3, 'CARLA', '33', 'MG', NULL, NULL, NULL)",
                 // 10: seats 7, 8 and one passenger too few; 11: cancelled; 12: seat 3;
                 // 13: no seat; 14: seats but no passenger; 15: another package.
                 "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) values "
                 "(10, 1, 1, '2025-01-11', 100, 'A', 2), (11, 1, 2, '2025-01-11', 100, 'C', 2), "
                 "(12, 1, 2, '2025-01-11', 100, 'F', 2), (13, 1, 3, '2025-01-11', 100, 'A', 2), "
                 "(14, 1, 3, '2025-01-11', 100, 'A', 2), (15, 2, 3, '2025-01-11', 100, 'A', 2)",
                 "insert into cliente_contrato (codigo, contrato, nome, rg, cpf, nascimento) values "
                 "(100, 10, 'MARIA DA SILVA', '12345678-9', '111.111.111-11', '1980-05-01'), "
                 "(101, 10, 'PEDRO DA SILVA', '98.765.432-1', '222.222.222-22', date_sub(current_date, interval 18 year)), "
                 "(102, 10, 'LUÍSA DA SILVA', NULL, NULL, date_add(date_sub(current_date, interval 18 year), interval 1 day)), "
                 "(110, 11, 'CANCELADO DA SILVA', '44', '444', NULL), "
                 "(120, 12, 'JOSÉ PEREIRA', '22', NULL, '1899-12-30'), "
                 "(130, 13, 'CARLA', '33', NULL, NULL), "
                 "(150, 15, 'DE OUTRO PACOTE', NULL, NULL, NULL)",
                 // Seat 1 of contract 10 on another vehicle of the package does not count.
                 "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values "
                 "(10, 8, 3, 1, 2), (10, 7, 3, 1, 2), (10, 1, 3, 1, 9), (11, 2, 3, 1, 2), (12, 3, 3, 1, 2), "
                 "(14, 40, 3, 1, 2), (14, 41, 3, 1, 2), (15, 5, 3, 2, 2)",
                 "insert into embarque (passageiro, pacote, momento, usuario) values (120, 1, '2025-01-20 06:45:10', 2)",
             })
            conn.execute(sql);
    }

    static vtest::FreshDatabase* fresh_;
    // Safe to dereference here because SetUpTestSuite has run before any object of this class is
    // built.
    db::Connection conn{fresh_->settings()};
    std::shared_ptr<db::Pool> pool = db::Pool::create(fresh_->settings());
};

vtest::FreshDatabase* ListaEmbarqueBanco::fresh_ = nullptr;

// Reads package 1 as seeded, without a departure, and checks the heading, the order, the totals
// and the details of each passenger.
TEST_F(ListaEmbarqueBanco, SeatOrderWithoutCancelledContracts) {
    const reports::ListaEmbarque l = reports::lerListaEmbarque(pool, 1);
    ASSERT_TRUE(l.temPacote);
    EXPECT_EQ(l.nome, "APARECIDA");
    EXPECT_EQ(l.modelo, "LEITO TURISMO 46");
    EXPECT_EQ(l.veiculo, "2");
    // Compared with the database's own date, as the package has no departure to take the day from.
    EXPECT_EQ(l.hoje.iso(), conn.query("select current_date")[0][0].value_or(""));

    std::vector<int> contratos;
    for (const auto& c : l.contratos) contratos.push_back(c.codigo);
    // By lowest seat: 3 for contract 12, 7 for 10, 40 for 14, then 13 without any. Contract 11 is
    // cancelled and 15 belongs to package 2. The indexes used below follow this order.
    EXPECT_EQ(contratos, (std::vector<int>{12, 10, 14, 13}));
    // Inserted as 8 and then 7, so the seats come back sorted. The contract's seat 1 on vehicle 9
    // must not show up.
    EXPECT_EQ(l.contratos[1].poltronas, (std::vector<int>{7, 8}));
    EXPECT_EQ(l.contratos[2].poltronas, (std::vector<int>{40, 41}));
    EXPECT_TRUE(l.contratos[3].poltronas.empty());
    // Passengers are 3 of contract 10, 1 of 12 and 1 of 13. Seats are 2 of contract 10, 1 of 12
    // and 2 of 14. The totals agree by chance although three contracts have a mismatch.
    EXPECT_EQ(l.passageiros(), 5u);
    EXPECT_EQ(l.poltronas(), 5u);
    EXPECT_EQ(l.embarcados(), 1u);

    const ContratoEmbarque& maria = l.contratos[1];
    // The client's mobile number. Contract 12's client has an empty one, so the telephone is used
    // there.
    EXPECT_EQ(maria.telefone, "(11) 99999-0001");
    ASSERT_EQ(maria.passageiros.size(), 3u);
    // The client's own RG (written another way) gets the client's issuer; others have none.
    EXPECT_EQ(maria.passageiros[0].documento, "12345678-9 SSP-SP");
    // PEDRO's RG is not that of the client, so the client's issuer must not be attached to it.
    EXPECT_EQ(maria.passageiros[1].documento, "98.765.432-1");
    EXPECT_FALSE(maria.passageiros[0].menor);
    EXPECT_FALSE(maria.passageiros[1].menor) << "18 today";
    EXPECT_TRUE(maria.passageiros[2].menor) << "18 tomorrow";
    EXPECT_EQ(l.menores(), 1u);
    EXPECT_EQ(l.contratos[0].telefone, "(11) 3333-0002");
    EXPECT_FALSE(l.contratos[0].passageiros[0].nascimento) << "the zero date is no date";
    EXPECT_TRUE(l.contratos[0].passageiros[0].embarcou);
    // Stored with 10 seconds, shown to the minute.
    EXPECT_EQ(l.contratos[0].passageiros[0].momento, "20/01/2025 06:45");
    EXPECT_EQ(l.contratos[0].passageiros[0].embarcadoPor, "VENDEDOR");
    // CARLA is the client of contract 13 as well as its passenger, with the same RG, so she gets
    // MG from the client's record.
    EXPECT_EQ(l.contratos[3].passageiros[0].documento, "33 SSP-MG");
}

// PEDRO turns 18 today, LUÍSA tomorrow: on the day of the departure, not on the day of the list.
TEST_F(ListaEmbarqueBanco, MinorsAreJudgedOnTheDepartureDayAndTheHeadingShowsTheTrip) {
    // The departure is an SQL expression and the two flags say whether PEDRO and LUÍSA count as
    // minors on that day.
    struct Case {
        const char* saida;  // SQL
        bool pedro, luisa;
    };
    // Without a departure the current day decides: PEDRO is 18 and LUÍSA is not. Leaving tomorrow,
    // both are 18. Having left yesterday, both were still 17.
    for (const Case& c : std::vector<Case>{{"NULL", false, true},
                                           {"timestamp(date_add(current_date, interval 1 day), '06:00')", false, false},
                                           {"timestamp(date_sub(current_date, interval 1 day), '06:00')", true, true}}) {
        SCOPED_TRACE(c.saida);
        // Joined in without quotes, since NULL and the timestamp calls must be evaluated by the
        // database and not stored as text.
        conn.execute(std::string("update pacote set saida = ") + c.saida + " where codigo = 1");
        const reports::ListaEmbarque l = reports::lerListaEmbarque(pool, 1);
        const ContratoEmbarque& maria = l.contratos[1];
        EXPECT_EQ(maria.passageiros[1].nome, "PEDRO DA SILVA");
        EXPECT_EQ(maria.passageiros[1].menor, c.pedro);
        EXPECT_EQ(maria.passageiros[2].menor, c.luisa);
        db::Date hoje;
        // The reading of passengers on its own hands back its reference day through the last
        // argument, and it has to be the same day the full list uses, or the two could disagree on
        // who is a minor.
        reports::lerPassageirosEmbarque(pool, 1, hoje);
        EXPECT_EQ(hoje, l.hoje);
        if (l.saida) EXPECT_EQ(l.hoje, l.saida->date());
        else EXPECT_EQ(l.hoje, db::Date::today());
    }
    // A departure on a fixed day makes the printed dates predictable. The note on minors must
    // carry that day and not the one on which the list is printed.
    conn.execute("update pacote set saida = '2031-07-09 21:30', retorno = '2031-07-14 05:00' where codigo = 1");
    vtest::TempFolder pasta("lista_embarque");
    const auto arquivo = pasta / "embarque.pdf";
    reports::gerarListaEmbarque(reports::lerListaEmbarque(pool, 1), arquivo, {"LISTA", "x"});
    const std::string texto = vtest::squeezed(vtest::pdfText(arquivo));
    EXPECT_NE(texto.find("Saída: 09/07/2031 21:30 Retorno: 14/07/2031 05:00"), std::string::npos) << texto;
    EXPECT_NE(texto.find("(menor): menor de 18 anos em 09/07/2031."), std::string::npos) << texto;
}

// The passenger's own document and issuing body; a child under 16 on the departure day without
// a recorded authorisation marked as such on the manifest, one with it as any minor.
TEST_F(ListaEmbarqueBanco, OwnDocumentsAndTheChildWithoutAuthorisation) {
    // On 09/07/2031 LUÍSA, born on 01/01/2016, is 15, and CARLA, born on 10/07/2015, turns 16 a
    // day later. Both are under 16 that day, so the recorded authorisation is what separates them.
    for (const char* sql : {
             "update pacote set saida = '2031-07-09 21:30' where codigo = 1",
             "update cliente_contrato set tipo_documento = 'Passaporte', rg = 'X123', orgao_emissor = 'DPF' where codigo = 101",
             "update cliente_contrato set orgao_emissor = 'SSP/BA' where codigo = 100",
             "update cliente_contrato set nascimento = '2016-01-01', autorizacao_viagem = 'N' where codigo = 102",
             "update cliente_contrato set nascimento = '2015-07-10', autorizacao_viagem = 'S' where codigo = 130",
         })
        conn.execute(sql);
    const reports::ListaEmbarque l = reports::lerListaEmbarque(pool, 1);
    const ContratoEmbarque& maria = l.contratos[1];
    EXPECT_EQ(maria.passageiros[0].documento, "12345678-9 SSP/BA") << "the passenger's own issuer first";
    // A document other than an RG is written with its type in front; the RG above has the number
    // and issuer alone.
    EXPECT_EQ(maria.passageiros[1].documento, "Passaporte X123 DPF");
    EXPECT_TRUE(maria.passageiros[2].pendente);
    // She is still a minor, as the next check shows: the authorisation removes the pending mark
    // and not the mark of a minor.
    EXPECT_FALSE(l.contratos[3].passageiros[0].pendente) << "authorised";
    EXPECT_TRUE(l.contratos[3].passageiros[0].menor);
    vtest::TempFolder pasta("lista_embarque_menores");
    reports::gerarListaEmbarque(l, pasta / "embarque.pdf", {"LISTA", "x"});
    const std::string texto = vtest::squeezed(vtest::pdfText(pasta / "embarque.pdf"));
    EXPECT_NE(texto.find("LUÍSA DA SILVA"), std::string::npos);
    // Under her name, the line below her row.
    const std::size_t luisa = texto.find("LUÍSA DA SILVA 01/01/2016 (menor)");
    // Fatal, because the position is where the next search starts.
    ASSERT_NE(luisa, std::string::npos) << texto;
    // The telephone is the last column of her row and "(11) 99999-0001" has 15 characters. With
    // one space after it, the pending mark must begin 16 characters on, which proves that it
    // stands directly after her row and not elsewhere on the page.
    EXPECT_EQ(texto.find("menor — autorização pendente", luisa), texto.find("(11) 99999-0001", luisa) + 16) << texto;
    EXPECT_NE(texto.find("01/01/2016 (menor)"), std::string::npos) << texto;
    EXPECT_NE(texto.find("10/07/2015 (menor)"), std::string::npos) << texto;
    // LUÍSA alone is counted; CARLA is authorised.
    EXPECT_NE(texto.find("Autorizações pendentes: 1"), std::string::npos) << texto;
}

// A trip on two buses with three boarding points: per bus by point, then seat, those without a
// seat apart; every passenger once, under the right point, bus and seat; minors on the day it leaves.
TEST_F(ListaEmbarqueBanco, TwoBusesThreePointsEachPassengerOnceUnderPointBusAndSeat) {
    // The first bus comes from the package itself and the second from pacote_onibus. The boarding
    // points have codes 1, 2, 3 with order 2, 1, 3, so sorting by code would be noticed. A3 has
    // neither seat nor point, and C1 belongs to a cancelled contract although it has both.
    for (const char* sql : {
             "insert into pacote (codigo, data, pacote, vagas, ativo, minimo_pessoas, modelo_onibus, numero_onibus, placa, "
             "motorista, saida) values (3, '2031-01-10', 'BARILOCHE', 90, 'S', 10, 3, 1, 'AAA1A11', 'ZÉ', '2031-07-09 21:30')",
             "insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa, motorista) values (3, 3, 2, 'BBB2B22', NULL)",
             "insert into local_embarque (codigo, pacote, ordem, local, endereco, hora) values "
             "(1, 3, 2, 'SHOPPING', 'Av. Aricanduva, 5555', '06:10'), (2, 3, 1, 'RODOVIÁRIA', NULL, '05:30'), "
             "(3, 3, 3, 'POSTO', 'Rod. Dutra km 200', '07:00')",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) values "
             "(30, 3, 1, '2031-01-11', 100, 'A', 2), (31, 3, 2, '2031-01-11', 100, 'F', 2), (32, 3, 3, '2031-01-11', 100, 'C', 2)",
             // B2 is 18 the day after the departure, B3 on its day.
             "insert into cliente_contrato (codigo, contrato, nome, nascimento, local_embarque) values "
             "(300, 30, 'A1', NULL, 1), (301, 30, 'A2', NULL, 2), (302, 30, 'A3', NULL, NULL), "
             "(310, 31, 'B1', NULL, 3), (311, 31, 'B2', '2013-07-10', 2), (312, 31, 'B3', '2013-07-09', 1), "
             "(320, 32, 'C1', NULL, 2)",
             "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, passageiro) values "
             "(30, 4, 3, 3, 1, 300), (30, 3, 3, 3, 2, 301), (31, 1, 3, 3, 1, 310), (31, 2, 3, 3, 1, 311), "
             "(31, 7, 3, 3, 2, 312), (32, 5, 3, 3, 2, 320)",
         })
        conn.execute(sql);
    const reports::ListaEmbarque l = reports::lerListaEmbarque(pool, 3);
    // Fatal, as are the points below, because both lists are indexed afterwards.
    ASSERT_EQ(l.onibus.size(), 2u);
    ASSERT_EQ(l.locais.size(), 3u);
    // The point with code 2, which has order 1.
    EXPECT_EQ(l.locais[0].local, "RODOVIÁRIA");
    EXPECT_EQ(l.hoje.text(), "09/07/2031");
    std::vector<std::string> linhas;
    // 0 and 1 are the positions of the buses in l.onibus; -1 asks for the passengers without a
    // seat.
    for (int v : {0, 1, -1})
        for (const reports::LinhaEmbarque& ln : reports::linhasDoOnibus(l.contratos, v)) {
            // The line points to a passenger inside l.contratos, so l must outlive it. The
            // passenger's local is a position in l.locais and not the code from the table.
            const auto& p = *ln.passageiro;
            linhas.push_back(std::to_string(v) + " " + l.locais[static_cast<std::size_t>(p.local)].local + " " +
                             reports::textoPoltronasOuTraco(p.poltronas) + " " + p.nome + (p.menor ? " (menor)" : ""));
        }
    // The point goes before the seat: on the first bus seat 01 comes last because B1 boards at the
    // third point. A3, who has no point recorded, is listed under the first one.
    EXPECT_EQ(linhas, (std::vector<std::string>{"0 RODOVIÁRIA 02 B2 (menor)", "0 SHOPPING 04 A1", "0 POSTO 01 B1",
                                                "1 RODOVIÁRIA 03 A2", "1 SHOPPING 07 B3", "-1 RODOVIÁRIA — A3"}));

    vtest::TempFolder pasta("lista_embarque");
    const auto arquivo = pasta / "embarque.pdf";
    reports::gerarListaEmbarque(l, arquivo, {"LISTA", "x"});
    const std::string texto = vtest::squeezed(vtest::pdfText(arquivo));
    // Pieces of the printed page in reading order. The heading for RODOVIÁRIA appears three times,
    // once for each bus and once for those without a seat.
    const std::vector<std::string> esperado = {
        "Ônibus: 2 veículos",
        "Saída: 09/07/2031 21:30",
        "Ônibus 1 — placa AAA1A11 — LEITO TURISMO 46, nº 1 — motorista ZÉ",
        "Embarque: RODOVIÁRIA — às 05:30", "02 B2", "(menor)",
        "Embarque: SHOPPING — Av. Aricanduva, 5555 — às 06:10", "04 A1",
        "Embarque: POSTO — Rod. Dutra km 200 — às 07:00", "01 B1",
        "Ônibus 2 — placa BBB2B22 — LEITO TURISMO 46, nº 2",
        "Embarque: RODOVIÁRIA — às 05:30", "03 A2",
        "Embarque: SHOPPING — Av. Aricanduva, 5555 — às 06:10", "07 B3",
        "Sem poltrona", "Embarque: RODOVIÁRIA — às 05:30", "— A3",
        "Passageiros: 6 Poltronas ocupadas: 5 Menores de 18 anos: 1",
        "(menor): menor de 18 anos em 09/07/2031.",
    };
    // Each search starts where the last match ended. This proves the order, and makes a repeated
    // heading match its next occurrence and not the first one again.
    std::size_t desde = 0;
    for (const std::string& e : esperado) {
        const std::size_t onde = texto.find(e, desde);
        // Fatal, since adding to npos would wrap around and restart the search near the beginning.
        ASSERT_NE(onde, std::string::npos) << "falta, nesta ordem: " << e << "\n" << texto;
        desde = onde + e.size();
    }
    // Each passenger once; the cancelled contract's not at all.
    for (const char* nome : {" A1 ", " A2 ", " A3 ", " B1 ", " B2 ", " B3 "}) {
        // The spaces around the names keep "A1" from matching inside the plate AAA1A11.
        const std::size_t primeiro = texto.find(nome);
        EXPECT_NE(primeiro, std::string::npos) << nome;
        EXPECT_EQ(texto.find(nome, primeiro + 1), std::string::npos) << nome;
    }
    EXPECT_EQ(texto.find("C1"), std::string::npos);

    // The package report: a section a bus, by name, then those without a seat.
    reports::DocumentoPacote d;
    // Fills d.porOnibus. Within a section the passengers go by name, so the first bus reads A1 B1
    // B2 here and B2 A1 B1 on the boarding list.
    reports::separaPorOnibus(d, pool, 3);
    std::vector<std::string> secoes;
    for (const auto& s : d.porOnibus) {
        std::string t = s.titulo + ":";
        for (const auto& p : s.passageiros) t += " " + p.nome;
        secoes.push_back(t);
    }
    EXPECT_EQ(secoes, (std::vector<std::string>{"Ônibus 1 — placa AAA1A11 — motorista ZÉ: A1 B1 B2",
                                                "Ônibus 2 — placa BBB2B22: A2 B3", "Sem poltrona: A3"}));
    reports::DocumentoPacote umOnibus;
    reports::separaPorOnibus(umOnibus, pool, 1);
    // Package 1 has a single vehicle, and then no sections are made.
    EXPECT_TRUE(umOnibus.porOnibus.empty());
}

// Prints package 1 and compares whole rows, column after column, for a trip with one bus and seats
// that belong to contracts and not to single passengers.
TEST_F(ListaEmbarqueBanco, ManifestReadBackFromThePdf) {
    vtest::TempFolder pasta("lista_embarque");
    const auto arquivo = pasta / "embarque.pdf";
    const reports::ListaEmbarque l = reports::lerListaEmbarque(pool, 1);
    reports::gerarListaEmbarque(l, arquivo, {"LISTA DE EMBARQUE VIALUNA", "Lista de embarque gerada pelo sistema KAMBRIX"});
    const auto info = vtest::pdfInfo(arquivo);
    // The first of the two texts given becomes the title of the document. The page is wider than
    // high: A4 laid sideways.
    EXPECT_EQ(info.at("Title"), "LISTA DE EMBARQUE VIALUNA");
    EXPECT_EQ(info.at("Page size"), "841.89 x 595.276 pts (A4)");
    const std::string texto = vtest::squeezed(vtest::pdfText(arquivo));
    // Worked out by the database with the same expressions as in SetUp, so the dates match the
    // seeded ones in leap years too.
    const std::string nascido18 = *conn.query("select date_format(date_sub(current_date, interval 18 year), '%d/%m/%Y')")[0][0];
    const std::string nascido17 = *conn.query(
        "select date_format(date_add(date_sub(current_date, interval 18 year), interval 1 day), '%d/%m/%Y')")[0][0];
    const std::string hoje = *conn.query("select date_format(current_date, '%d/%m/%Y')")[0][0];
    // Passengers of contract 10 each show both seats, as neither is given to anyone in particular.
    // JOSÉ's zero birth date prints nothing. Contract 14 has no passenger and so no row, which is
    // why its remark also lists the seats 40 and 41. A remark follows the rows of its contract.
    const std::vector<std::string> esperado = {
        "LISTA DE EMBARQUE - RELAÇÃO NOMINAL DE PASSAGEIROS",
        "Pacote: 1 - APARECIDA",
        "Ônibus: LEITO TURISMO 46 Veículo nº: 2",
        "Poltrona(s) Nome Documento CPF Nascimento Contrato Telefone do cliente",
        "03 JOSÉ PEREIRA 22 12 (11) 3333-0002",
        "07, 08 MARIA DA SILVA 12345678-9 SSP-SP 111.111.111-11 01/05/1980 10 (11) 99999-0001",
        "07, 08 PEDRO DA SILVA 98.765.432-1 222.222.222-22 " + nascido18 + " 10 (11) 99999-0001",
        "07, 08 LUÍSA DA SILVA " + nascido17 + " (menor) 10 (11) 99999-0001",
        "Atenção! Contrato 10 com 3 passageiros e 2 poltronas: 1 passageiro sem poltrona.",
        "Atenção! Contrato 14 com 0 passageiros e 2 poltronas: 2 poltronas sem passageiro. Poltrona(s): 40, 41.",
        "— CARLA 33 SSP-MG 13",
        "Atenção! Contrato 13 com 1 passageiro e 0 poltronas: 1 passageiro sem poltrona.",
        "Passageiros: 5 Poltronas ocupadas: 5 Menores de 18 anos: 1",
        "(menor): menor de 18 anos em " + hoje + ".",
        "Motorista",
        "Agência",
    };
    std::size_t desde = 0;
    for (const std::string& e : esperado) {
        const std::size_t onde = texto.find(e, desde);
        ASSERT_NE(onde, std::string::npos) << "falta, nesta ordem: " << e << "\n" << texto;
        desde = onde + e.size();
    }
    // "01, 07" would appear if the seat of contract 10 on vehicle 9 were counted with those on
    // vehicle 2.
    for (const char* fora : {"CANCELADO", "DE OUTRO PACOTE", "01, 07"}) EXPECT_EQ(texto.find(fora), std::string::npos) << fora;
}

// Covers seats tied to a passenger next to seats tied just to a contract, first in the data read
// and then on the printed page.
TEST_F(ListaEmbarqueBanco, EachPassengerBoardsByTheirOwnSeatAndOlderSeatsStayTheContracts) {
    // Contract 10's seats given to two of its three passengers; seat 8 to Pedro, 7 to Luísa.
    conn.execute("update modeloonibus_contrato set passageiro = 101 where contrato = 10 and poltrona = 8");
    // Crossed on purpose: LUÍSA has the higher code and the lower seat, so ordering by seat gives
    // another result than ordering by code.
    conn.execute("update modeloonibus_contrato set passageiro = 102 where contrato = 10 and poltrona = 7");
    // Contract 14 gets a passenger and keeps its two seats of no one in particular, as before.
    conn.execute("insert into cliente_contrato (codigo, contrato, nome) values (140, 14, 'TIAGO')");
    const reports::ListaEmbarque l = reports::lerListaEmbarque(pool, 1);
    std::vector<std::string> linhas;
    for (const auto& c : l.contratos)
        for (const auto& p : c.passageiros)
            linhas.push_back(p.nome + ": " + reports::textoPoltronasOuTraco(reports::poltronasDoPassageiro(c, p)));
    // MARIA gets a dash because both seats of her contract are taken by others, and she follows
    // those with a seat. TIAGO shows 40 and 41, which name no passenger. The contracts keep their
    // order by lowest seat.
    EXPECT_EQ(linhas, (std::vector<std::string>{"JOSÉ PEREIRA: 03", "LUÍSA DA SILVA: 07", "PEDRO DA SILVA: 08",
                                                "MARIA DA SILVA: —", "TIAGO: 40, 41", "CARLA: —"}));

    // A seat whose passenger was taken off the contract is the contract's again.
    conn.execute("delete from cliente_contrato where codigo = 101");
    // Read again into a second list, because l still holds PEDRO. The PDF below is made from l and
    // therefore shows him with seat 8.
    const reports::ListaEmbarque depois = reports::lerListaEmbarque(pool, 1);
    linhas.clear();
    for (const auto& p : depois.contratos[1].passageiros)
        linhas.push_back(p.nome + ": " + reports::textoPoltronas(reports::poltronasDoPassageiro(depois.contratos[1], p)));
    EXPECT_EQ(linhas, (std::vector<std::string>{"LUÍSA DA SILVA: 07, 08", "MARIA DA SILVA: 08"}));

    vtest::TempFolder pasta("lista_embarque_por_passageiro");
    reports::gerarListaEmbarque(l, pasta / "embarque.pdf", {"LISTA", "LISTA"});
    const std::string texto = vtest::squeezed(vtest::pdfText(pasta / "embarque.pdf"));
    for (const char* linha : {"07 LUÍSA DA SILVA", "08 PEDRO DA SILVA 98.765.432-1", "— MARIA DA SILVA 12345678-9",
                              "40, 41 TIAGO"})
        EXPECT_NE(texto.find(linha), std::string::npos) << linha << "\n" << texto;
}

// JOSÉ is already checked in by SetUp and MARIA is added here, which leaves 3 of the 5 passengers.
// CANCELADO is not checked in either, but the contract is cancelled and must not count as absent.
TEST_F(ListaEmbarqueBanco, FaltaramListsOnlyThoseNotCheckedIn) {
    conn.execute("insert into embarque (passageiro, pacote, momento, usuario) values (100, 1, now(), 2)");
    vtest::TempFolder pasta("faltaram");
    const auto arquivo = pasta / "faltaram.pdf";
    reports::gerarFaltaram(reports::lerListaEmbarque(pool, 1), arquivo, {"FALTARAM VIALUNA", "x"});
    const std::string texto = vtest::squeezed(vtest::pdfText(arquivo));
    EXPECT_NE(texto.find("PASSAGEIROS QUE NÃO EMBARCARAM"), std::string::npos) << texto;
    for (const char* ainda : {"PEDRO DA SILVA", "LUÍSA DA SILVA", "CARLA"})
        EXPECT_NE(texto.find(ainda), std::string::npos) << ainda;
    for (const char* embarcou : {"MARIA DA SILVA", "JOSÉ PEREIRA", "CANCELADO"})
        EXPECT_EQ(texto.find(embarcou), std::string::npos) << embarcou;
    EXPECT_NE(texto.find("Faltaram: 3 de 5 passageiros Embarcados: 2"), std::string::npos) << texto;
}

// Fills package 2 with 56 contracts of one passenger and one seat each, more than one page holds.
TEST_F(ListaEmbarqueBanco, AFullBusRunsOntoASecondPageWithItsHeadings) {
    // Contract 15 holds seat 5 of this package, which the bulk insert below gives to another
    // contract. Freeing the seat and cancelling the contract leaves the package empty first.
    conn.execute("delete from modeloonibus_contrato where contrato = 15");
    conn.execute("update contrato set status = 'C' where codigo = 15");
    // seq_1_to_56 is a MariaDB sequence table that yields the numbers 1 to 56, giving contracts
    // 1001 to 1056.
    conn.execute("insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) select 1000 + seq, 2, 1, "
                 "current_date, 1, 'A', 2 from seq_1_to_56");
    conn.execute("insert into cliente_contrato (contrato, nome, rg, cpf) select 1000 + seq, concat('VIAJANTE ', "
                 "lpad(seq, 2, '0')), seq, seq from seq_1_to_56");
    // Seats run against the contracts: number 1 gets seat 57 - 1 = 56 and number 56 gets seat 1. A
    // list ordered by contract or by name would come out exactly reversed.
    conn.execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) select "
                 "1000 + seq, 57 - seq, 3, 2, 2 from seq_1_to_56");
    vtest::TempFolder pasta("cheio");
    const auto arquivo = pasta / "cheio.pdf";
    reports::gerarListaEmbarque(reports::lerListaEmbarque(pool, 2), arquivo, {"LISTA DE EMBARQUE VIALUNA", "x"});
    // Read page by page, since the text of the whole file could not show that the column headings
    // are repeated on each page.
    const auto paginas = vtest::pdfPages(arquivo);
    ASSERT_GE(paginas.size(), 2u);
    for (const std::string& p : paginas)
        EXPECT_NE(vtest::squeezed(p).find("Poltrona(s) Nome Documento CPF"), std::string::npos);
    const std::string texto = vtest::squeezed(vtest::pdfText(arquivo));
    // Seat 1 holds the 56th passenger: the list goes by seat.
    EXPECT_LT(texto.find("01 VIAJANTE 56"), texto.find("02 VIAJANTE 55"));
    // The same check at the end of the list, where seat 55 belongs to passenger 02 and seat 56 to
    // passenger 01.
    EXPECT_LT(texto.find("55 VIAJANTE 02"), texto.find("56 VIAJANTE 01"));
    EXPECT_NE(texto.find("Passageiros: 56 Poltronas ocupadas: 56"), std::string::npos);
    // Each contract has as many seats as passengers, so no remark may appear.
    EXPECT_EQ(texto.find("Atenção!"), std::string::npos);
}

}  // namespace
