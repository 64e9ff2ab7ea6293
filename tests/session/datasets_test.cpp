// The session's named datasets, and the documents' own, on a small agency: what each statement lists, the edge cases of
// cancelled contracts, passenger-less contracts, missing dates and code 0, and the writes.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/connection.h"
#include "db/schema.h"
#include "reports/documento_contrato.h"
#include "reports/relatorio_pacote.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

namespace {

using session::TUniMainModule;

// Fixture giving each test its own seeded database. The tests drive the datasets of m and of the
// two document modules, and use conn, a separate connection, to seed rows and to check what really
// reached the server.
class DatasetsTest : public ::testing::Test {
protected:
    // The declaration order matters: conn and m take their settings from fresh, and the two
    // document modules are built on m.conexao. Destruction runs in reverse, so they are all gone
    // before fresh is.
    vtest::FreshDatabase fresh{"datasets"};
    db::Connection conn{fresh.settings()};
    TUniMainModule m{fresh.settings()};
    reports::FontesContrato docContrato{m.conexao};
    reports::FontesPacote docPacote{m.conexao};

    void SetUp() override {
        // MySQL otherwise replaces an explicit 0 in an auto-increment column with the next number,
        // and the bus model NENHUM must keep code 0. The mode is set for conn's session only, so
        // the seeding has to go through conn.
        conn.execute("set session sql_mode = concat(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO')");
        // Many expected values below are counted from these rows, so changing one usually means
        // changing several tests. Package 2 has only a cancelled contract, package 4 has none,
        // contract 5 has no passengers, and contract 2 names payment option 99, which no
        // forma_pacote row has.
        for (const char* sql : {
                 "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values "
                 "(1, 'ADMIN', 'x', 'S', 'Administrador', 'S'), (2, 'MARIA', 'x', 'S', 'Maria', 'N'), "
                 "(3, 'ANTIGO', 'x', 'N', 'Antigo', 'N')",
                 "insert into cliente (codigo, nome, celular, cpf, nascimento, ativo) values "
                 "(1, 'ANA SOUZA', '11 9999', '123.456.789-09', '1980-02-03', 'S'), "
                 "(2, 'BRUNO LIMA', NULL, NULL, NULL, 'S'), (3, 'CARLA DIAS', NULL, NULL, NULL, 'N')",
                 "insert into modelo_onibus (codigo, descricao, lugares) values "
                 "(0, 'NENHUM', 0), (1, 'LEITO 44', 44), (2, 'EXECUTIVO 46', 46)",
                 "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, valor, "
                 "modelo_onibus, juros, correcao, numero_onibus) values "
                 "(1, '2024-01-10', 2, 'SERRA', 'Serra gaúcha', 40, 'S', 20, 1500, 1, 2.5, 10, 7), "
                 "(2, '2024-01-11', 1, 'PRAIA', 'Litoral', 30, 'S', 10, 900, 0, 0, 0, 1), "
                 "(3, '2024-01-12', 1, 'ANTIGO', 'Inativo', 10, 'N', 5, 100, 0, 0, 0, 1), "
                 "(4, '2024-01-13', 1, 'VAZIO', 'Sem contratos', 20, 'S', 5, 100, 0, 0, 0, 1), "
                 "(5, '2024-01-14', 1, 'SEM PASSAGEIROS', 'Contrato sem passageiros', 20, 'S', 5, 100, 2, 0, 0, 3)",
                 "insert into forma_pacote (codigo, pacote, opcao, descricao, valor, especial) values "
                 "(1, 1, 1, 'A VISTA', 1500, 'N'), (2, 1, 2, '10X SEM JUROS', 1650.5, 'S')",
                 "insert into contrato (codigo, pacote, cliente, data, valor, status, data_finalizado, forma, usuario, "
                 "tamanho_camiseta, pago, documentacao_ok, observacao) values "
                 "(1, 1, 1, '2024-03-15', 3000, 'A', NULL, 1, 2, 'M', 'N', 'N', 'janela'), "
                 "(2, 1, 2, '2024-04-02', 1650.5, 'F', '2024-04-03', 99, 1, 'G', 'S', 'S', NULL), "
                 "(3, 1, 3, '2024-04-05', 1500, 'C', NULL, 1, 1, NULL, 'N', 'N', NULL), "
                 "(4, 2, 1, '2024-05-01', 900, 'C', NULL, 1, 1, NULL, 'N', 'N', NULL), "
                 "(5, 5, 2, '2024-06-01', 100, 'A', NULL, 1, 1, NULL, 'N', 'N', NULL)",
                 "insert into cliente_contrato (contrato, nome, rg, cpf, nascimento, camiseta) values "
                 "(1, 'ZECA', '1', '111', '1899-12-30', 'P'), (1, 'ALICE', '2', '222', NULL, 'M'), "
                 "(2, 'BETO', '3', '333', '1990-05-20', 'G'), (3, 'CANCELADO', '4', '444', NULL, 'G'), "
                 "(4, 'OUTRO CANCELADO', '5', '555', NULL, 'G')",
                 "insert into reserva (data, pacote, usuario, quantidade) values "
                 "(current_date, 1, 1, 3), (current_date, 1, 1, -3), (current_date, 1, 1, 2), (current_date, 4, 1, -1)",
                 "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values "
                 "(1, 6, 1, 1, 7), (1, 5, 1, 1, 7), (2, 9, 1, 1, 7)",
             })
            conn.execute(sql);
    }

    // One field of every row, joined by "|" ("~" for NULL).
    static std::string column(db::Dataset& ds, const char* field) {
        // Rows are read by index, not by moving through the dataset. An empty dataset gives "",
        // which is also what a single row holding an empty text would give.
        std::string out;
        const std::size_t f = ds.fieldIndex(field);
        for (std::size_t i = 0; i < ds.recordCount(); ++i) {
            // The bar goes before each row except the first, so empty texts still show: "|~" is a
            // row with an empty text followed by a row with NULL.
            if (i) out += '|';
            out += ds.valueAt(i, f).isNull() ? "~" : ds.displayTextAt(i, f);
        }
        return out;
    }
};

// Opens each dataset with the parameters of its case and compares one column, in row order, with
// the expected text. A changed sort order therefore fails as surely as a missing row.
TEST_F(DatasetsTest, WhatEachStatementLists) {
    struct Case {
        // A reference, so that several cases can reopen the same dataset and the loop can
        // recognise a dataset by its address.
        db::Dataset& ds;
        std::vector<std::pair<const char*, std::int64_t>> params;
        const char* field;
        const char* rows;
    };
    // The totals come from the seeds. Package 1 has sold 3: ZECA and ALICE on contract 1 and BETO
    // on contract 2, while CANCELADO on the cancelled contract 3 is left out. Its reservations
    // give andamento 3 - 3 + 2 = 2, and package 4 has -1, so the figure may be negative. The third
    // descforma_pagto is NULL because contract 2 names the absent option 99.
    const Case cases[] = {
        // Contracts of a package: cancelled ones only on request.
        {m.qcontrato, {{"pacote", 1}}, "codigo", "1|2"},
        {m.qlistapacote, {}, "pacote", "PRAIA|SEM PASSAGEIROS|SERRA|VAZIO"},
        {m.qusuarios, {}, "login", "ADMIN|MARIA"},
        {m.qusuarios, {}, "descativo", "SIM|SIM"},
        {m.qforma_pacote, {{"pacote", 1}}, "valor", "1.500,00|1.650,50"},
        {m.qforma_pacote, {{"pacote", 4}}, "codigo", ""},
        // Passengers: 1899-12-30 reads as an empty text, NULL stays NULL.
        {m.qcliente_contrato, {{"contrato", 1}}, "nome", "ZECA|ALICE"},
        {m.qcliente_contrato, {{"contrato", 1}}, "dtnascimento", "|~"},
        {m.qcliente_contrato, {{"contrato", 2}}, "dtnascimento", "20/05/1990"},
        {m.qcliente_contrato, {{"contrato", 1}}, "totqtde", "2|2"},
        // Package report: passengers of the contracts that are not cancelled, by name.
        {docPacote.qclientepacote, {{"pacote", 1}}, "nome", "ALICE|BETO|ZECA"},
        {docPacote.qclientepacote, {{"pacote", 1}}, "dtnascimento", "~|20/05/1990|"},
        {docPacote.qclientepacote, {{"pacote", 1}}, "nomecontratante", "ANA SOUZA|BRUNO LIMA|ANA SOUZA"},
        {docPacote.qclientepacote, {{"pacote", 1}}, "vendido", "3|3|3"},
        // A contract without passengers gives one row with empty passenger columns...
        {docPacote.qclientepacote, {{"pacote", 5}}, "nome", "~"},
        {docPacote.qclientepacote, {{"pacote", 5}}, "nomecontratante", "BRUNO LIMA"},
        // ...a package with only cancelled contracts, or none, gives no row.
        {docPacote.qclientepacote, {{"pacote", 2}}, "nome", ""},
        {docPacote.qclientepacote, {{"pacote", 4}}, "nome", ""},
        // Ordered by package and client; a client's passengers come in the server's order.
        {m.qexcel, {{"pacote", 1}}, "nomecliente", "ANA SOUZA|ANA SOUZA|BRUNO LIMA"},
        {m.qexcel, {{"pacote", 1}}, "descforma_pagto", "A VISTA|A VISTA|~"},
        {m.qexcel, {{"pacote", 4}}, "nomecliente", ""},
        {m.qexcel, {{"pacote", 2}}, "nomecliente", ""},
        // Bus models: code 0 stands for none and is never listed by the dataset's own statement.
        {m.qmodeloonibus, {}, "descricao", "EXECUTIVO 46|LEITO 44"},
        {docPacote.qpacoteimpressao, {{"pacote", 1}}, "valor", "1.500,00"},
        {docPacote.qpacoteimpressao, {{"pacote", 1}}, "data", "10/01/2024"},
        {m.qpacote, {}, "vendidos", "3|0|0|0|0"},
        {m.qpacote, {}, "andamento", "2|0|0|-1|0"},
        {m.qpacote, {}, "juros", "2,50|0,00|0,00|0,00|0,00"},
        {m.qclausula, {}, "codigo", ""},
    };
    // The case table carries integer parameters only, so this text flag is set here, before the
    // loop opens qcontrato.
    m.qcontrato.paramByName("mostracancelado").setString("N");
    for (const Case& c : cases) {
        // The dataset may still be open from an earlier case. It is closed before its parameters
        // change, so that open() runs the statement with the new values.
        c.ds.close();
        for (const auto& [name, value] : c.params) c.ds.paramByName(name).setInteger(value);
        // For qexcel the package is also put in the module's own field before opening. Each qexcel
        // case has exactly one parameter, the package, so params[0] exists; a new case without it
        // would read past the end.
        if (&c.ds == &m.qexcel) m._pacote_selecionado = static_cast<std::int32_t>(c.params[0].second);
        c.ds.open();
        // All cases share this one expectation, so the dataset and field names in the message are
        // what tells them apart when one fails.
        EXPECT_EQ(column(c.ds, c.field), c.rows) << c.ds.name() << "." << c.field;
    }
}

// Runs the same list with the flag off and on, then checks on the open result how the joined,
// formatted and missing values of single rows read.
TEST_F(DatasetsTest, CancelledContractsOnlyWhenAskedFor) {
    // Set once, outside the loop: the value has to outlive the close and reopen in each pass,
    // where only the flag changes.
    m.qcontrato.paramByName("pacote").setInteger(1);
    // Package 1 holds contracts 1 (A), 2 (F) and 3 (C). "N" leaves out contract 3 and "S" brings
    // it back, and the three letters are shown as Aberto, Finalizado and Cancelado.
    for (const auto& [flag, rows, situations] :
         {std::tuple{"N", "1|2", "Aberto|Finalizado"}, std::tuple{"S", "1|2|3", "Aberto|Finalizado|Cancelado"}}) {
        m.qcontrato.close();
        m.qcontrato.paramByName("mostracancelado").setString(flag);
        m.qcontrato.open();
        EXPECT_EQ(column(m.qcontrato, "codigo"), rows) << flag;
        EXPECT_EQ(column(m.qcontrato, "stuacao"), situations) << flag;
    }
    // The last pass left the dataset open with the flag at "S", so both contracts looked up from
    // here on are in it.
    m.qcontrato.locate("codigo", 1);
    EXPECT_EQ(m.qcontrato.fieldByName("nome").asString(), "ANA SOUZA");
    EXPECT_EQ(m.qcontrato.fieldByName("valor").displayText(), "3.000,00");
    EXPECT_EQ(m.qcontrato.fieldByName("data").displayText(), "15/03/2024");
    // The bus model and bus number belong to the package: package 1 has model 1, which is LEITO
    // 44, and bus 7. The login is that of the contract's user, code 2.
    EXPECT_EQ(m.qcontrato.fieldByName("descmodeloonibus").asString(), "LEITO 44");
    EXPECT_EQ(m.qcontrato.fieldByName("numero_onibus").asInteger(), 7);
    EXPECT_EQ(m.qcontrato.fieldByName("login").asString(), "MARIA");
    EXPECT_TRUE(m.qcontrato.fieldByName("data_finalizado").isNull());
    m.qcontrato.locate("codigo", 2);
    EXPECT_EQ(m.qcontrato.fieldByName("data_finalizado").displayText(), "03/04/2024");
    EXPECT_EQ(m.qcontrato.fieldByName("descforma").asString(), "");  // the option row no longer exists
    // This list is for reading only: edit() itself is refused, before any field is touched.
    EXPECT_THROW(m.qcontrato.edit(), db::UsageError);
}

TEST_F(DatasetsTest, TheContractDocumentsRow) {
    docContrato.contratoimpressao.paramByName("contrato").setInteger(1);
    docContrato.contratoimpressao.open();
    // Stops the test here unless there is exactly one row, since the field checks below read the
    // current row.
    ASSERT_EQ(docContrato.contratoimpressao.recordCount(), 1u);
    // These are the asString texts, which differ from the displayed ones: 3000,00 has no thousands
    // separator and juros has three decimals. The field pacote is the package's name while
    // pacote_1 is its code. The month is that of the contract, 15/03/2024, and not of the package,
    // which is dated in January.
    const std::pair<const char*, const char*> expected[] = {
        {"pacote", "SERRA"},    {"pacote_1", "1"},        {"codigo", "1"},           {"nome", "ANA SOUZA"},
        {"mes", "Março"},       {"stuacao", "Aberto"},    {"descforma", "A VISTA"},  {"login", "MARIA"},
        {"valor", "3000,00"},   {"juros", "2,500"},       {"descricao", "Serra gaúcha"},
        {"nascimento", "03/02/1980"}, {"cpf", "123.456.789-09"}, {"tamanho_camiseta", "M"},
    };
    for (const auto& [field, value] : expected)
        EXPECT_EQ(docContrato.contratoimpressao.fieldByName(field).asString(), value) << field;
    // The same value as in the table above, but displayText also groups the thousands.
    EXPECT_EQ(docContrato.contratoimpressao.fieldByName("valor").displayText(), "3.000,00");
    // observacao comes with contrato.* but has no field.
    EXPECT_THROW(docContrato.contratoimpressao.fieldByName("observacao"), db::UsageError);

    docContrato.qpoltronascontrato.paramByName("contrato").setInteger(1);
    docContrato.qpoltronascontrato.open();
    std::vector<std::string> seats;
    for (docContrato.qpoltronascontrato.first(); !docContrato.qpoltronascontrato.eof(); docContrato.qpoltronascontrato.next())
        seats.push_back(docContrato.qpoltronascontrato.fieldByName("poltrona").asString());
    // The check does not depend on the order in which the seats arrive; the seeds insert 6 before
    // 5. They are sorted as texts, which matches the numeric order only while the seats have one
    // digit.
    std::sort(seats.begin(), seats.end());
    EXPECT_EQ(seats, (std::vector<std::string>{"5", "6"}));
}

// Follows the bus model list through its own statement, a replaced statement and two rounds of
// changes made over the other connection.
TEST_F(DatasetsTest, BusModelZeroShowsOnlyAfterASearchReplacesTheStatement) {
    m.qmodeloonibus.open();
    EXPECT_FALSE(m.qmodeloonibus.locate("codigo", 0));
    m.qmodeloonibus.close();
    // The replacement selects the same shared column list, so the dataset's fields still find
    // their columns. Only the filter and the order are different, and nothing in them leaves out
    // code 0.
    m.qmodeloonibus.setSql(std::string("select ") + session::kModeloOnibusColunas +
                           " from modelo_onibus  where descricao like :t   order by descricao ");
    // An empty search gives a pattern that matches every description here, so NENHUM appears too.
    m.qmodeloonibus.paramByName("t").setString(db::likeContains(""));
    m.qmodeloonibus.open();
    EXPECT_EQ(column(m.qmodeloonibus, "descricao"), "EXECUTIVO 46|LEITO 44|NENHUM");
    // The models' list holds a picture's digest, never its bytes; the picture is read on its own.
    conn.execute("update modelo_onibus set imagem = 0x89504E470001 where codigo = 1");
    // refresh() has to run the replaced statement again to see the picture that conn wrote after
    // the dataset was opened.
    m.qmodeloonibus.refresh();
    EXPECT_EQ(m.qmodeloonibus.findField("imagem"), nullptr);
    ASSERT_TRUE(m.qmodeloonibus.locate("codigo", 1));
    // The expected digest is computed by the server from the stored bytes, so the list is compared
    // with the picture actually kept.
    EXPECT_EQ(m.qmodeloonibus.fieldByName("imagem_md5").asString(),
              *conn.query("select md5(imagem) from modelo_onibus where codigo = 1")[0][0]);
    // The length is given because the picture contains a zero byte. Built from the literal alone,
    // the string would stop after four bytes instead of six.
    EXPECT_EQ(m.imagemModelo(1), std::string("\x89PNG\0\x01", 6));
    // Model 2 was seeded without a picture, which reads as an empty string and not as an error.
    EXPECT_EQ(m.imagemModelo(2), "");
    // The digest follows the picture however it is written, taken away too.
    conn.execute("update modelo_onibus set descricao = 'LEITO 44 NOVO', imagem = null where codigo = 1");
    // The update above covers a picture being removed and this insert one arriving with a new row,
    // so both kinds of write are checked after a single refresh.
    conn.execute("insert into modelo_onibus (codigo, descricao, lugares, imagem) values (7, 'MICRO', 20, 0x474946)");
    m.qmodeloonibus.refresh();
    ASSERT_TRUE(m.qmodeloonibus.locate("codigo", 1));
    // Without a picture the digest is NULL, which a reader can tell apart from the digest of any
    // stored picture.
    EXPECT_TRUE(m.qmodeloonibus.fieldByName("imagem_md5").isNull());
    ASSERT_TRUE(m.qmodeloonibus.locate("codigo", 7));
    EXPECT_EQ(m.qmodeloonibus.fieldByName("imagem_md5").asString(), "95a66bab4c0c0fd8387e680daeff99a8");
}

// Passenger changes stay in the dataset's cache until applyUpdates(). The count shown must follow
// the cache, while the table must stay as it was.
TEST_F(DatasetsTest, PassengersCountedBeforeTheyAreAppliedThenWrittenTogether) {
    m.qcliente_contrato.paramByName("contrato").setInteger(1);
    m.qcliente_contrato.open();
    // Contract 1 starts with two passengers, so totqtde should read 3 after the append and 2 again
    // after the removal.
    const std::int32_t original = static_cast<std::int32_t>(m.qcliente_contrato.recordCount());
    m.qcliente_contrato.append();
    m.qcliente_contrato.fieldByName("nome").setString("NOVO PASSAGEIRO");
    // This is what a date mask looks like with nothing typed in it. It must be accepted as no
    // date, which the count of birth dates at the end confirms.
    m.qcliente_contrato.fieldByName("nascimento").setString("  /  /    ");
    m.qcliente_contrato.post();
    EXPECT_EQ(m.qcliente_contrato.fieldByName("totqtde").asInteger(), original + 1);
    // Taking a passenger back: the row leaves the cache at once.
    ASSERT_TRUE(m.qcliente_contrato.locate("nome", db::Datum::text("ZECA")));
    m.qcliente_contrato.remove();
    EXPECT_EQ(m.qcliente_contrato.fieldByName("totqtde").asInteger(), original);
    // The server still has its two original rows, ZECA and ALICE: neither the append nor the
    // removal has been sent.
    EXPECT_EQ(conn.query("select count(*) from cliente_contrato where contrato = 1")[0][0], "2");
    // Saving stamps every row with the contract, then applies all changes.
    for (m.qcliente_contrato.first(); !m.qcliente_contrato.eof(); m.qcliente_contrato.next()) {
        m.qcliente_contrato.edit();
        // The appended row gets its contract only here. For ALICE the value is the one she already
        // had.
        m.qcliente_contrato.fieldByName("contrato").setInteger(1);
        m.qcliente_contrato.post();
    }
    EXPECT_TRUE(m.qcliente_contrato.updatesPending());
    // Two changes are applied: ZECA's deletion and the new passenger's insertion. ALICE was edited
    // and posted with an unchanged value, and does not count.
    EXPECT_EQ(m.qcliente_contrato.applyUpdates(), 2u);
    EXPECT_FALSE(m.qcliente_contrato.updatesPending());
    auto rows = conn.query("select group_concat(nome order by codigo), count(nascimento) from cliente_contrato "
                           "where contrato = 1");
    EXPECT_EQ(*rows[0][0], "ALICE,NOVO PASSAGEIRO");
    // count(nascimento) skips NULLs. ALICE never had a date, the new row's mask was blank, and the
    // row dated 1899-12-30 is gone, so nothing is left to count.
    EXPECT_EQ(*rows[0][1], "0");
}

// Unlike qpacote, whose post() writes at once, qforma_pacote keeps posted rows back until
// applyUpdates().
TEST_F(DatasetsTest, PaymentOptionsWaitForThePackagesSave) {
    // Package 4 has no payment options in the seeds, so the queries below see only what this test
    // writes. The parameter filters the list but does not fill the new row's pacote.
    m.qforma_pacote.paramByName("pacote").setInteger(4);
    m.qforma_pacote.open();
    m.qforma_pacote.append();
    m.qforma_pacote.fieldByName("opcao").setInteger(1);
    m.qforma_pacote.fieldByName("valor").setString("1.200,00");
    EXPECT_THROW(m.qforma_pacote.post(), db::InvalidValue);  // pacote is required
    // The refused post() left the row being edited, so supplying the missing value and posting
    // again finishes the same append.
    m.qforma_pacote.fieldByName("pacote").setInteger(4);
    m.qforma_pacote.fieldByName("especial").setString("S");
    m.qforma_pacote.post();
    EXPECT_EQ(conn.query("select count(*) from forma_pacote where pacote = 4")[0][0], "0");
    m.qforma_pacote.applyUpdates();
    // The three values run together: option 1, then 1200.00, then S. The typed "1.200,00" was read
    // with a point for thousands and a comma for decimals.
    EXPECT_EQ(conn.query("select concat(opcao, valor, especial) from forma_pacote where pacote = 4")[0][0],
              "11200.00S");
}

// qpacote also shows vendidos and andamento, which are counted from other rows. An edit, an insert
// and a delete must all work with those fields present and without trying to store them.
TEST_F(DatasetsTest, APackageIsWrittenWithoutItsComputedColumns) {
    m.qusuarios.open();
    m.qpacote.open();
    ASSERT_TRUE(m.qpacote.locate("codigo", 1));
    EXPECT_EQ(m.qpacote.fieldByName("nomeusuario").asString(), "MARIA");
    m.qpacote.edit();
    m.qpacote.fieldByName("vagas").setString("42");
    m.qpacote.fieldByName("juros").setString("1,125");
    m.qpacote.post();
    // post() alone is enough for the package to reach the server. The typed "1,125" is stored as
    // 1.125 with its third decimal kept.
    EXPECT_EQ(conn.query("select concat(vagas, '|', juros) from pacote where codigo = 1")[0][0], "42|1.125");
    m.qpacote.append();
    m.qpacote.fieldByName("pacote").setString("NOVO");
    m.qpacote.fieldByName("ativo").setString("S");
    m.qpacote.fieldByName("data").setDate(db::Date::today());
    m.qpacote.post();
    // No code was given. The seeds use 1 to 5, so the server hands out 6, and post() must bring it
    // back into the current row.
    EXPECT_EQ(m.qpacote.fieldByName("codigo").asInteger(), 6);
    // The last character is the result of the date comparison: NOVO, then S, then 1 for true.
    EXPECT_EQ(conn.query("select concat(pacote, ativo, data = current_date) from pacote where codigo = 6")[0][0],
              "NOVOS1");
    // The new package is still the current row, and the removal also reaches the server at once.
    m.qpacote.remove();
    EXPECT_EQ(conn.query("select count(*) from pacote where codigo = 6")[0][0], "0");
}

TEST_F(DatasetsTest, ScratchQueriesTakeParametersAndKeepUserTextOutOfTheStatement) {
    // The contract editor's flag, the seat map's insert and a sign-in style look-up.
    db::Dataset qinsere(m.conexao, "qinsere"), qverificareserva(m.conexao, "qverificareserva");
    // qaux is one dataset reused for unrelated statements, so it is closed before each new text is
    // set.
    m.qaux.close();
    m.qaux.setSql("update contrato set pago = :pago where codigo = 1");
    m.qaux.paramByName("pago").setString("S");
    // execute() reports the rows affected. Contract 1 was seeded with pago 'N', so exactly one row
    // changes.
    EXPECT_EQ(m.qaux.execute(), 1u);
    qinsere.setSql("insert into modeloonibus_contrato (  contrato, poltrona, modelo_onibus,  pacote, numero_onibus, "
                     "data, usuario, hora)values( :contrato, :poltrona, :modelo_onibus,  :pacote, :numero_onibus, :data, "
                     ":usuario, :hora)");
    // Six of the statement's eight parameters are integers and fit one loop. The date and the time
    // need their own setters below.
    const std::pair<const char*, std::int64_t> seat[] = {
        {"contrato", 1}, {"poltrona", 7}, {"modelo_onibus", 1}, {"pacote", 1}, {"numero_onibus", 7}, {"usuario", 2}};
    for (const auto& [name, value] : seat) qinsere.paramByName(name).setInteger(value);
    qinsere.paramByName("data").setDate(*db::Date::make(2024, 6, 1));
    qinsere.paramByName("hora").setDateTime(db::DateTime::make(*db::Date::make(2024, 6, 1), 9, 30));
    qinsere.execute();
    // The seeds give package 1 the seats 5, 6 and 9, so only the row just inserted can match seat
    // 7.
    qverificareserva.setSql("select m.poltrona, m.contrato, m.data, m.hora from modeloonibus_contrato m "
                              "where m.pacote = 1 and m.poltrona = 7");
    qverificareserva.open();
    EXPECT_EQ(qverificareserva.fieldByName("data").asString(), "01/06/2024");
    // In this format "nn" stands for the minutes, so 9:30 gives "09:30".
    EXPECT_EQ(db::formatDateTime(qverificareserva.fieldByName("hora").asDateTime(), "hh:nn"), "09:30");

    m.qaux.close();
    m.qaux.setSql("select codigo, login, supervisor   from usuario  where login = :login and senha = :senha  and "
                  "ativo = \"S\" ");
    // Each text contains quotes, a backslash or comment signs that would change the statement if
    // pasted into it. Passed as parameters they are only compared, whole, with login and senha,
    // and no user has them.
    for (const char* typed : {"ADMIN\" or \"1\"=\"1", "ADMIN' -- ", "x\\\" or 1=1 #"}) {
        m.qaux.close();
        m.qaux.paramByName("login").setString(typed);
        m.qaux.paramByName("senha").setString(typed);
        m.qaux.open();
        EXPECT_TRUE(m.qaux.isEmpty()) << typed;
    }
    // The same statement must find the real user, which shows that the empty results above came
    // from the values and not from a broken query.
    m.qaux.close();
    m.qaux.paramByName("login").setString("ADMIN");
    m.qaux.paramByName("senha").setString("x");
    m.qaux.open();
    EXPECT_EQ(m.qaux.fieldByName("codigo").asInteger(), 1);
    EXPECT_EQ(m.qaux.fieldByName("supervisor").asString(), "S");
}

TEST_F(DatasetsTest, ASearchWithQuotesAndWildcardsFindsOnlyWhatWasTyped) {
    // The two names differ in a real percent sign, so a typed % that acted as a wildcard would be
    // noticed.
    conn.execute("insert into cliente (nome, ativo) values ('ANA \"NENA\" 100%', 'S'), ('ANA 1000', 'S')");
    m.qcliente.close();
    // An empty :a switches the filter off, since the case then gives true for each client; any
    // other value must equal ativo.
    m.qcliente.setSql("select * from cliente  where case when (:a = \"\") then true else ativo = :a end "
                      "   and ((nome like :t)) "
                      " order by nome ");
    struct Case {
        const char* a;
        const char* typed;
        const char* names;
    };
    // CARLA DIAS is inactive, so "DIAS" finds her with an empty filter and not with "S". A lone %
    // finds only the name that contains one. In the "ANA" case the order is quote, digit, letter
    // after the common start.
    for (const Case& c : {Case{"S", "\"NENA\" 100%", "ANA \"NENA\" 100%"}, Case{"S", "%", "ANA \"NENA\" 100%"},
                          Case{"", "DIAS", "CARLA DIAS"}, Case{"S", "DIAS", ""},
                          Case{"S", "ANA", "ANA \"NENA\" 100%|ANA 1000|ANA SOUZA"},
                          Case{"S", "\" or \"\"=\"", ""}}) {
        m.qcliente.close();
        m.qcliente.paramByName("a").setString(c.a);
        // likeContains turns the typed text into a "contains" pattern in which a typed % stands
        // for itself.
        m.qcliente.paramByName("t").setString(db::likeContains(c.typed));
        m.qcliente.open();
        EXPECT_EQ(column(m.qcliente, "nome"), c.names) << c.typed;
    }
}

}  // namespace

// A declared text field is as wide as the schema's column it reads, so a widened column
// cannot be cut short by a field nobody updated.
TEST_F(DatasetsTest, DeclaredTextWidthsAreTheSchemasColumnWidths) {
    // Receives a query's result but keeps only the column descriptions, which give the table and
    // column each value is read from. Rows are ignored.
    struct Origins : db::RowSink {
        std::vector<db::Column> cols;
        void columns(const std::vector<db::Column>& c) override { cols = c; }
        void row(const char* const*, const unsigned long*) override {}
    };
    // "VARCHAR(250)" → 250, "CHAR(2)" → 2; 0 for other types.
    auto width = [](const std::string& type) {
        // A type counts only if it begins with the base name. stoi then stops at the closing
        // bracket, so "250)" gives 250.
        for (const char* base : {"VARCHAR(", "CHAR("})
            if (type.rfind(base, 0) == 0) return std::stoi(type.substr(std::string(base).size()));
        return 0;
    };
    std::size_t checked = 0;
    for (db::Dataset* ds : {&m.qpacote, &m.qusuarios, &m.qcliente, &m.qcontrato, &m.qforma_pacote, &m.qlistapacote,
                            &m.qcliente_contrato, &docContrato.contratoimpressao, &docPacote.qpacoteimpressao, &docPacote.qclientepacote,
                            &m.qmodeloonibus, &m.qclausula, &m.qexcel, &docContrato.qpoltronascontrato}) {
        Origins result;
        // A copy, so setting the parameters to NULL leaves the dataset's own values alone.
        db::Params params = ds->params();
        // Only the column descriptions matter here, and those arrive even when NULL parameters
        // make the statement match no row.
        for (std::size_t i = 0; i < params.size(); ++i) params[i].setNull();
        conn.run(ds->sql(), params, &result);
        for (const db::Column& c : result.cols) {
            const db::Field* f = ds->findField(c.name);
            // A result column may have no declared field, as with observacao in the contract
            // document, and only the two text types have a width to compare.
            if (!f || (f->type() != db::FieldType::Text && f->type() != db::FieldType::FixedText)) continue;
            const auto& tables = db::schemaTables();
            // A computed column comes from no schema table, so the search fails and the column is
            // skipped below.
            const auto t = std::find_if(tables.begin(), tables.end(), [&](const db::TableSpec& s) { return s.name == c.table; });
            // c.name is the name the statement gives the value and c.origin the table's own column
            // name. Looking up the origin lets renamed columns be checked too.
            const db::ColumnSpec* column = t == tables.end() ? nullptr : t->column(c.origin);
            if (!column || width(column->type) == 0) continue;
            EXPECT_EQ(f->size(), width(column->type)) << ds->name() << "." << f->name() << " reads " << c.table << "."
                                                       << c.origin << " " << column->type;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);  // the check reached the datasets' columns
}
