// The documents' data read from their datasets over a real database: the contract's
// fields in their printed forms, the month names of the contract's statement, the seats and
// passengers, and the package report's rows.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "reports/documento_contrato.h"
#include "reports/relatorio_pacote.h"
#include "reports/textos.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

namespace {

// One database serves the whole suite, and SetUp empties and refills its tables, so each test
// starts from the same rows whatever the last one changed. Tests write through conn; contrato()
// and pacote() read through the datasets on the module's connection, as the documents do, and
// return plain structures to compare.
class LeituraTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, which matters because conn and m read fresh_
    // in their initializers.
    static void SetUpTestSuite() { fresh_ = new vtest::FreshDatabase("leitura"); }
    static void TearDownTestSuite() {
        // By now the last test's conn and m are gone, so nothing still uses the database.
        delete fresh_;
        fresh_ = nullptr;
    }

    void SetUp() override {
        // Tests change dates and cancel contracts, and the inserts below use fixed codes, which
        // leftover rows would collide with or add to.
        for (const char* t : {"usuario", "cliente", "pacote", "forma_pacote", "contrato", "cliente_contrato",
                              "modeloonibus_contrato"})
            conn.execute(std::string("delete from ") + t);
        // Each contract has a role: 1 is open with three passengers and three seats, 2 is
        // cancelled, 3 belongs to package 2 and has no value, payment form, user or passengers,
        // and 4 is finished. Parents are inserted before the rows that refer to them.
        for (const char* sql : {
                 "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (7, 'VENDEDOR', 'x', 'S', 'Vendedor', 'N')",
                 "insert into cliente (codigo, nome, endereco, numero, nascimento, sexo, cpf) values "
                 "(1, 'MARIA DA SILVA', 'Rua A', 12, NULL, 'F', '123.456.789-09'), (2, 'JOSÉ', NULL, NULL, '1980-02-29', 'M', NULL)",
                 "insert into pacote (codigo, data, pacote, descricao, vagas, ativo, detalhes, minimo_pessoas, valor, juros, "
                 "correcao, clausula1, clausula2) values "
                 "(1, '2020-01-15', 'SERRA', 'Serra gaúcha', 46, 'S', 'Saída às 22h', 30, 1234.56, 1.000, 2.000, 'P1', NULL), "
                 "(2, '2020-02-01', 'PRAIA', 'Litoral', 20, 'S', NULL, 10, NULL, 1.500, 0.125, NULL, NULL)",
                 "insert into forma_pacote (codigo, pacote, opcao, descricao, valor) values (3, 1, 1, 'A VISTA', 1500)",
                 "insert into contrato (codigo, pacote, cliente, data, valor, status, forma, usuario) values "
                 "(1, 1, 1, '2020-03-05', 1500, 'A', 3, 7), (2, 1, 2, '2020-04-01', 900, 'C', 3, 7), "
                 "(3, 2, 2, '2020-05-01', NULL, 'A', NULL, NULL), (4, 1, 2, '2020-06-01', 700, 'F', 3, 7)",
                 "insert into cliente_contrato (contrato, nome, rg, cpf, nascimento, camiseta) values "
                 "(1, 'MARIA DA SILVA', '11', '111', NULL, 'M'), (1, 'ANA', '22', '222', '1899-12-30', 'P'), "
                 "(1, 'BRUNO', '33', '333', '2010-03-02', 'G'), (2, 'CANCELADO', '44', '444', NULL, 'G'), "
                 "(4, 'ZÉ', '55', '555', '1990-12-31', NULL)",
                 "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values "
                 "(1, 7, 1, 1, 1), (1, 8, 1, 1, 1), (1, 15, 1, 1, 1)",
             })
            conn.execute(sql);
    }

    // Reads one contract through three datasets: two belong to f, made anew on each call, and the
    // passengers' one belongs to the module and lives on between calls.
    reports::DocumentoContrato contrato(int codigo) {
        reports::FontesContrato f(m.conexao);
        for (db::Dataset* ds : {&f.qpoltronascontrato, &f.contratoimpressao, &m.qcliente_contrato}) {
            // Closed before the parameter is set, so a dataset still holding the previous contract
            // is queried again for this one.
            ds->close();
            ds->paramByName("contrato").setInteger(codigo);
        }
        // The order is contract, passengers, seats, unlike that of the list above.
        return reports::lerContrato(f.contratoimpressao, m.qcliente_contrato, f.qpoltronascontrato);
    }

    // The same steps for a package, with both datasets taken from f.
    reports::DocumentoPacote pacote(int codigo) {
        reports::FontesPacote f(m.conexao);
        for (db::Dataset* ds : {&f.qpacoteimpressao, &f.qclientepacote}) {
            ds->close();
            ds->paramByName("pacote").setInteger(codigo);
        }
        return reports::lerPacote(f.qpacoteimpressao, f.qclientepacote);
    }

    static vtest::FreshDatabase* fresh_;
    // Connected anew for each test, unlike the database, which is shared.
    db::Connection conn{fresh_->settings()};
    session::TUniMainModule m{fresh_->settings()};
};

vtest::FreshDatabase* LeituraTest::fresh_ = nullptr;

TEST_F(LeituraTest, ContractFieldsInTheirPrintedForms) {
    const reports::DocumentoContrato d = contrato(1);
    const reports::DadosContrato& c = d.qcontrato;
    EXPECT_EQ(c.pacote, "SERRA");
    EXPECT_EQ(c.descricao, "Serra gaúcha");
    EXPECT_EQ(c.detalhes, "Saída às 22h");
    EXPECT_EQ(c.minimo_pessoas, "30");
    EXPECT_EQ(c.nome, "MARIA DA SILVA");
    EXPECT_EQ(c.numero, "12");
    EXPECT_EQ(c.nascimento, "");
    EXPECT_EQ(c.bairro, "");
    EXPECT_EQ(c.login, "VENDEDOR");
    EXPECT_EQ(c.descforma, "A VISTA");
    // Rates drop their trailing zeros: 2.000 prints as "2". Contract 3 below shows the other side,
    // 1.500 as "1,5" and 0.125 with all three decimals.
    EXPECT_EQ(c.correcao, "2");
    EXPECT_EQ(c.juros, "1");
    EXPECT_EQ(c.data, db::Date::make(2020, 3, 5));
    EXPECT_EQ(c.mes, "Março");
    EXPECT_EQ(c.clausula1, "P1");
    EXPECT_EQ(c.clausula2, "");
    // Ordered as numbers: sorted as text, 15 would come before 7.
    EXPECT_EQ(d.qpoltronacontrato, (std::vector<std::string>{"7", "8", "15"}));
    // Stops before the indexing below if a passenger is missing. They are expected as they were
    // inserted, MARIA, ANA, BRUNO, and not by name as in the package report.
    ASSERT_EQ(d.qclientecontrato.size(), 3u);
    EXPECT_EQ(d.qclientecontrato[0].nome, "MARIA DA SILVA");
    EXPECT_EQ(d.qclientecontrato[0].dtnascimento, "");
    EXPECT_EQ(d.qclientecontrato[1].dtnascimento, "");  // 1899-12-30 stands for no date
    EXPECT_EQ(d.qclientecontrato[2].dtnascimento, "02/03/2010");
    EXPECT_EQ(d.qclientecontrato[2].camiseta, "G");
    EXPECT_EQ(d.hoje, db::Date::today());

    // The links to user and payment form are null here, and the contract must still be found, with
    // blanks in place of what is missing.
    const reports::DocumentoContrato outro = contrato(3);
    EXPECT_EQ(outro.qcontrato.nascimento, "29/02/1980");
    EXPECT_EQ(outro.qcontrato.juros, "1,5");
    EXPECT_EQ(outro.qcontrato.correcao, "0,125");
    EXPECT_EQ(outro.qcontrato.login, "");
    EXPECT_EQ(outro.qcontrato.numero, "");
    EXPECT_TRUE(outro.qpoltronacontrato.empty());
    EXPECT_TRUE(outro.qclientecontrato.empty());

    // An unknown code is no error: the text fields stay empty and the date unset.
    const reports::DocumentoContrato nenhum = contrato(99);
    EXPECT_EQ(nenhum.qcontrato.nome, "");
    EXPECT_FALSE(nenhum.qcontrato.data);
}

TEST_F(LeituraTest, TheStatementNamesEveryMonth) {
    for (int mes = 1; mes <= 12; ++mes) {
        // Day 28 exists in every month, so only the month varies. Months below 10 go without a
        // leading zero, as in 2021-3-28, which the database accepts.
        conn.execute("update contrato set data = '2021-" + std::to_string(mes) + "-28' where codigo = 1");
        const reports::DocumentoContrato d = contrato(1);
        EXPECT_EQ(d.qcontrato.mes, db::monthName(mes)) << mes;
        // Takes the month's name read with the contract next to its date, so the two must agree
        // for the line to come out right.
        EXPECT_EQ(reports::linhaLocalData("Recife", "PE", d.qcontrato.data, d.qcontrato.mes),
                  "Recife - PE, 28 de " + db::monthName(mes) + " de 2021.");
    }
}

TEST_F(LeituraTest, PackageReportRows) {
    const reports::DocumentoPacote d = pacote(1);
    EXPECT_TRUE(d.temPacote);
    EXPECT_EQ(d.codigo, "1");
    EXPECT_EQ(d.data, "15/01/2020");
    EXPECT_EQ(d.pacote, "SERRA");
    EXPECT_EQ(d.vagas, "46");
    EXPECT_EQ(d.minimo_pessoas, "30");
    EXPECT_EQ(d.valor, "R$ 1.234,56");
    // Cancelled contracts left out; names in order, with their birth dates as printed.
    std::vector<std::string> linhas;
    // Joins the fields with a bar, so one comparison covers the rows, their order and each field.
    // ANA's row ends in a bare bar because her 1899-12-30 prints as nothing.
    for (const auto& p : d.passageiros) linhas.push_back(p.nome + "|" + p.rg + "|" + p.cpf + "|" + p.dtnascimento);
    EXPECT_EQ(linhas, (std::vector<std::string>{"ANA|22|222|", "BRUNO|33|333|02/03/2010", "MARIA DA SILVA|11|111|",
                                                "ZÉ|55|555|31/12/1990"}));

    // A contract without passengers gives one empty row, first; no value prints nothing.
    const reports::DocumentoPacote praia = pacote(2);
    EXPECT_EQ(praia.valor, "");
    // Package 2 has only contract 3, which has no passengers but still counts as a row.
    ASSERT_EQ(praia.passageiros.size(), 1u);
    EXPECT_EQ(praia.passageiros[0].nome, "");

    // With that contract cancelled the empty row goes too, so an empty list means that no contract
    // is left.
    conn.execute("update contrato set status = 'C' where pacote = 2");
    EXPECT_TRUE(pacote(2).passageiros.empty());
    // temPacote is what tells an unknown package from one that merely has no passengers.
    EXPECT_FALSE(pacote(99).temPacote);
}

}  // namespace
