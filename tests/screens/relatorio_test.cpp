// The report viewer opened as the contracts and packages screens open it: the header, the PDF
// written into the session's cache folder and shown in the frame, the values the contract asks
// for, and what the contracts screen does to the contract once the viewer closes (finish an open
// or finished one, leave a cancelled one, a package report or a failed document alone).
#include <gtest/gtest.h>

#include <filesystem>

#include "contracts/contrato_form.h"
#include "db/connection.h"
#include "reports/relatorio_form.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/reports/pdf_reader.h"
#include "tests/support/fresh_database.h"

namespace {

using ui::testing::Driver;

// Fixture that prints from one driven session and checks the result through a second connection,
// conn, so the assertions read what the database holds and not what a screen shows. The database
// lives for the whole suite; its rows are laid afresh for each test.
class RelatorioScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fresh_ = new vtest::FreshDatabase("relatorio"); }
    static void TearDownTestSuite() {
        delete fresh_;
        fresh_ = nullptr;
    }

    void SetUp() override {
        // The inserts below use fixed codes and the tests change contract status and dates, so the
        // rows of the previous test have to go before the new ones arrive.
        for (const char* t : {"usuario", "cliente", "pacote", "forma_pacote", "contrato", "cliente_contrato",
                              "modeloonibus_contrato"})
            conn.execute(std::string("delete from ") + t);
        // A test that stops at a failed assertion can leave this trigger behind, and it would
        // refuse the finishing update in the tests after it.
        conn.execute("drop trigger if exists contrato_recusa");
        // The passenger of contract 2 is named CANCELADO so that the name in a PDF tells whether
        // that contract's passengers were listed. Contract 4 has neither passengers nor seats.
        for (const char* sql : {
                 "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (7, 'VENDEDOR', 'x', 'S', 'Vendedor', 'N')",
                 "insert into cliente (codigo, nome, endereco, numero, cidade, uf) values "
                 "(1, 'MARIA DA SILVA', 'Rua A', 12, 'Campinas', 'SP'), (2, 'JOSÉ SOUZA', NULL, NULL, NULL, NULL)",
                 "insert into pacote (codigo, data, pacote, descricao, vagas, ativo, detalhes, minimo_pessoas, valor, juros, "
                 "correcao) values (1, '2020-01-15', 'SERRA GAÚCHA', 'Serra', 46, 'S', 'Saída às 22h', 30, 1234.56, 1, 2)",
                 "insert into forma_pacote (codigo, pacote, opcao, descricao, valor) values (3, 1, 1, 'A VISTA', 1500)",
                 // 1 open, 2 cancelled, 3 finished long ago, 4 open of value 0.
                 "insert into contrato (codigo, pacote, cliente, data, valor, status, data_finalizado, forma, usuario) values "
                 "(1, 1, 1, '2020-03-05', 1500, 'A', NULL, 3, 7), (2, 1, 2, '2020-04-01', 900, 'C', NULL, 3, 7), "
                 "(3, 1, 2, '2020-05-01', 700, 'F', '2020-05-02', 3, 7), (4, 1, 1, '2020-06-01', 0, 'A', NULL, 3, 7)",
                 "insert into cliente_contrato (contrato, nome, rg, cpf, nascimento, camiseta) values "
                 "(1, 'MARIA DA SILVA', '11', '111', NULL, 'M'), (1, 'BRUNO SILVA', '22', '222', '2010-03-02', 'G'), "
                 "(2, 'CANCELADO', '44', '444', NULL, 'G'), (3, 'ZÉ', '55', '555', NULL, 'P')",
                 "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values "
                 "(1, 7, 1, 1, 1), (1, 8, 1, 1, 1)",
             })
            conn.execute(sql);
    }

    // Builds a session over the suite's database. The user name is set directly instead of through
    // the sign-in screen; it is the name printed later as "Emissor" and returned for the "usuario"
    // value.
    std::unique_ptr<Driver> session() {
        ui::testing::DriverSetup s;
        const config::Database settings = fresh_->settings();
        s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        auto d = std::make_unique<Driver>(std::move(s));
        d->run([] { session::UniMainModule()._nomeusuario = "VENDEDOR"; });
        return d;
    }

    // What the contracts screen's Imprimir and the packages screen's Imprimir relatório do.
    static void imprimeContrato(Driver& d, int contrato) {
        // The run comes back to the test while the viewer is still open, with mostrarContrato
        // waiting inside it. Its result, and so the call that finishes the contract, comes only
        // after the test clicks Fechar.
        d.run([contrato] {
            if (reports::mostrarContrato(contrato)) contracts::finalizaContratoImpresso(contrato);
        });
    }
    // No finishing call follows here, whatever the viewer returns.
    static void imprimePacote(Driver& d, int pacote) {
        d.run([pacote] { reports::mostrarRelatorioPacote(pacote); });
    }

    // The file the frame shows, in the session's cache folder.
    static std::filesystem::path mostrado(const Driver& d) {
        // The url has to begin with "/cache/", seven characters, and the rest is taken relative to
        // the cache folder: "/cache/a.pdf" gives the folder plus "a.pdf". Leaving the slash in
        // would make the path absolute and drop the folder. An empty url makes substr throw, so
        // call this only while a document is shown.
        const std::string url = d.prop("frame", "url").get<std::string>();
        EXPECT_EQ(url.rfind("/cache/", 0), 0u) << url;
        return d.cacheFolder() / url.substr(7);
    }

    // Gives status, whether the finishing date is the server's today, and the date itself.
    // Contract 3 as inserted reads "F|0|2020-05-02", and an open one "A|NULL|NULL". An unknown
    // code gives an empty string.
    std::string estado(int contrato) {
        // concat_ws skips nulls, so without the ifnull calls an open contract would read just "A"
        // and the positions would shift.
        const auto rows = conn.query("select concat_ws('|', status, ifnull(data_finalizado = current_date, 'NULL'), "
                                     "ifnull(data_finalizado, 'NULL')) from contrato where codigo = " +
                                     std::to_string(contrato));
        return rows.empty() ? "" : rows[0][0].value_or("");
    }

    // One string for the whole table, in code order, to compare before and after:
    // "1|A|NULL;2|C|NULL;3|F|2020-05-02;4|A|NULL;" as inserted.
    std::string contratos() {
        std::string out;
        for (const auto& r : conn.query("select concat_ws('|', codigo, status, ifnull(data_finalizado, 'NULL')) from "
                                        "contrato order by codigo"))
            out += r[0].value_or("") + ";";
        return out;
    }

    static vtest::FreshDatabase* fresh_;
    // Initialised as each test's fixture is constructed, before SetUp, so fresh_ must already
    // exist; SetUpTestSuite sees to that.
    db::Connection conn{fresh_->settings()};
};

vtest::FreshDatabase* RelatorioScreen::fresh_ = nullptr;

TEST_F(RelatorioScreen, ContractShowsItsPdfInTheFrameAndClosingFinishesIt) {
    auto d = session();
    imprimeContrato(*d, 1);
    // Everything below reads the viewer, so the test stops here if it did not open.
    ASSERT_EQ(d->topForm(), "Tform_relatorio");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(d->prop("Tform_relatorio", "caption"), "Relatório");
    EXPECT_EQ(d->prop("Tform_relatorio", "maximized"), true);
    EXPECT_EQ(d->prop("Tform_relatorio", "border"), false);
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h2 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: Contrato ::</b></p>");
    EXPECT_EQ(d->caption("UniButton10"), "<i class=\"fa fa-sign-out fa-2x\"></i><br> Fechar");
    EXPECT_EQ(d->byLabel("Documento").name, "frame");

    // The document is on disk before the frame gets its address.
    const auto pdf = mostrado(*d);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(pdf.extension(), ".pdf");
    const auto info = vtest::pdfInfo(pdf);
    EXPECT_EQ(info.at("Title"), "CONTRATO VIALUNA");
    EXPECT_EQ(info.at("Subject"), "Contrato gerado pelo sistema KAMBRIX");
    const std::string t = vtest::squeezed(vtest::pdfText(pdf));
    // The expected pieces follow from the inserted rows: seats 7 and 8, the package's correcao 2
    // as the fine and juros 1 as the interest, and the contract's date 2020-03-05 written out.
    // Missing data leaves a gap, as with the nationality, or with Maria's birth date between "111"
    // and "M".
    for (const char* trecho : {"SERRA GAÚCHA Contrato: 1", "Emissor: VENDEDOR", "Poltrona(s) 7 8 Pelo presente",
                               "como Contratante MARIA DA SILVA, nacionalidade: ,",
                               "residente e domiciliado(a) na Rua A, nº 12 , bairro , na cidade de Campinas, Estado SP,",
                               "MARIA DA SILVA 11 111 M BRUNO SILVA 22 222 02/03/2010 G Ajustam",
                               "plano de pagamento: R$ 1.500,00 (UM MIL, QUINHENTOS REAIS). A VISTA.",
                               "multa de 2% sobre", "juros de 1% ao mês", "São Paulo - SP, 5 de Março de 2020."})
        EXPECT_NE(t.find(trecho), std::string::npos) << trecho << "\n" << t;
    EXPECT_EQ(estado(1), "A|NULL|NULL") << "printing alone finishes nothing";
    EXPECT_EQ(t.find("CANCELADO"), std::string::npos) << "an open contract carries no stamp";

    // Closing lets the waiting opener go on, and the finishing update is done by the time click
    // returns, so the row can be read at once.
    d->click("UniButton10");
    EXPECT_FALSE(d->showing("Tform_relatorio"));
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(estado(1), "F|1|" + conn.query("select current_date")[0][0].value_or(""));
    // The file stays for the platform's clean-up; the finishing statement binds the code.
    EXPECT_TRUE(std::filesystem::exists(pdf));
    // Read straight after the click, while qaux still holds the finishing statement. The
    // parameter's name in the text shows that the code was not pasted into the SQL.
    const std::string sql = d->get<std::string>([] { return session::UniMainModule().qaux.sql(); });
    EXPECT_NE(sql.find("where codigo = :contrato"), std::string::npos) << sql;
    // The other three contracts keep their status and date: the update touched one row.
    EXPECT_EQ(contratos(), "1|F|" + conn.query("select current_date")[0][0].value_or("") +
                               ";2|C|NULL;3|F|2020-05-02;4|A|NULL;");
}

TEST_F(RelatorioScreen, PrintingAgainMovesTheFinishingDateAndACancelledContractStaysCancelled) {
    auto d = session();
    imprimeContrato(*d, 3);
    d->click("UniButton10");
    // Only the start is compared: the 1 already says that the date moved from 2020-05-02 to today.
    EXPECT_EQ(estado(3).substr(0, 4), "F|1|");

    // A cancelled contract prints, but closing leaves it cancelled: its seats were freed and it
    // is out of the counts.
    imprimeContrato(*d, 2);
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    const auto pdf = mostrado(*d);
    // The identity numbers after the name tie this match to the passenger's row; the stamp alone
    // could not satisfy it.
    EXPECT_NE(vtest::squeezed(vtest::pdfText(pdf)).find("CANCELADO 44 444 G"), std::string::npos);
    // The paper says what it is, on every page and in its title, so that it cannot pass for a
    // valid contract.
    EXPECT_EQ(vtest::pdfInfo(pdf).at("Title"), "CONTRATO VIALUNA - CANCELADO");
    const auto paginas = vtest::pdfPages(pdf);
    // The first page is indexed below, and with a single page the check on every page would prove
    // little.
    ASSERT_GE(paginas.size(), 2u);
    // The full phrase is required here, because the passenger's name alone would satisfy a search
    // for CANCELADO.
    EXPECT_NE(paginas[0].find("CONTRATO CANCELADO"), std::string::npos) << paginas[0];
    for (const std::string& pagina : paginas) {
        std::size_t vezes = 0;
        for (std::size_t at = pagina.find("CANCELADO"); at != std::string::npos; at = pagina.find("CANCELADO", at + 1))
            ++vezes;
        EXPECT_GE(vezes, 1u) << pagina;
    }
    d->click("UniButton10");
    EXPECT_FALSE(d->showing("Tform_relatorio"));
    EXPECT_EQ(estado(2), "C|NULL|NULL");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}

TEST_F(RelatorioScreen, ValuesTheContractAsksFor) {
    auto d = session();
    imprimeContrato(*d, 4);
    // Asks the viewer for a value by name, inside the session, as the report does while it is
    // being made. The viewer must have been opened for a contract first.
    const auto valor = [&](const std::string& nome) {
        return d->get<db::Datum>([nome] { return reports::form_relatorio()->frxReportGetValue(nome); });
    };
    EXPECT_EQ(valor("contrato"), db::Datum::integer(4));
    EXPECT_EQ(valor("usuario"), db::Datum::text("VENDEDOR"));
    // A value of zero has no words, so the brackets stay empty. The text ends in a full stop and a
    // space because the payment option, "A VISTA.", follows it on the paper.
    EXPECT_EQ(valor("valorpago"), db::Datum::text("R$ 0,00 (). "));
    // A name the viewer does not know gives null, not an error.
    EXPECT_TRUE(valor("outro").isNull());
    EXPECT_NE(vtest::squeezed(vtest::pdfText(mostrado(*d))).find("plano de pagamento: R$ 0,00 (). A VISTA."),
              std::string::npos);
    d->click("UniButton10");

    // Same session, second contract: the values must follow the contract now shown, with nothing
    // kept from contract 4.
    imprimeContrato(*d, 1);
    EXPECT_EQ(valor("valorpago"), db::Datum::text("R$ 1.500,00 (UM MIL, QUINHENTOS REAIS). "));
    EXPECT_EQ(valor("contrato"), db::Datum::integer(1));
}

TEST_F(RelatorioScreen, PackageReportChangesNothing) {
    auto d = session();
    const std::string antes = contratos();
    // Only a printed contract is finished.
    imprimePacote(*d, 1);
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_NE(d->caption("UniLabel12").find("<b> :: PACOTE ::</b>"), std::string::npos);
    const auto pdf = mostrado(*d);
    const auto info = vtest::pdfInfo(pdf);
    EXPECT_EQ(info.at("Title"), "RELATORIO DE PACOTE VIALUNA");
    EXPECT_EQ(info.at("Subject"), "Relatorio gerado pelo sistema KAMBRIX");
    // The count of 4 is Bruno, Maria, Zé and the empty row of contract 4. Bruno comes before Maria
    // although he was inserted after her.
    EXPECT_EQ(vtest::squeezed(vtest::pdfText(pdf)),
              "LISTAGEM DE PASSAGEIROS DO PACOTE Código: 1 Data: 15/01/2020 Pacote: SERRA GAÚCHA Vagas: 46 Mínimo: 30 "
              "Valor: R$ 1.234,56 Nome RG CPF NASCIMENTO BRUNO SILVA 22 222 02/03/2010 MARIA DA SILVA 11 111 ZÉ 55 555 "
              "Qtde registros: 4")
        << "contract 4 has no passengers: an empty row, counted; the cancelled one is left out";
    d->click("UniButton10");
    EXPECT_FALSE(d->showing("Tform_relatorio"));
    EXPECT_EQ(contratos(), antes);

    // Each opening writes a file of its own.
    imprimePacote(*d, 1);
    const auto outro = mostrado(*d);
    EXPECT_NE(outro, pdf);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    d->click("UniButton10");
    EXPECT_EQ(contratos(), antes);
}

TEST_F(RelatorioScreen, AViewerShownWithoutADocumentShowsNothingAndChangesNothing) {
    auto d = session();
    const std::string antes = contratos();
    // Opened directly, without either of the functions that load a document, so the frame has no
    // address to show.
    d->run([] { reports::form_relatorio()->ShowModal(); });
    EXPECT_EQ(d->prop("frame", "url"), "");
    d->click("UniButton10");
    EXPECT_EQ(contratos(), antes);
}

// A document that could not be made is reported, and closing the viewer does not finish the
// contract: nothing was printed.
TEST_F(RelatorioScreen, AFailedDocumentIsReportedAndLeavesTheContractOpen) {
    auto d = session();
    // The contract needs its payment option from this table, so making the document fails with an
    // error that names the table.
    conn.execute("rename table forma_pacote to forma_pacote_fora");
    struct Volta {
        db::Connection& c;
        // Puts the table back however the test ends, an early return by an ASSERT included;
        // otherwise the delete in the next SetUp would fail.
        ~Volta() { c.execute("rename table forma_pacote_fora to forma_pacote"); }
    } volta{conn};
    // The error leaves the opener's handler, where the platform shows it in an alert.
    try {
        imprimeContrato(*d, 1);
        // Reached only when no error came out of the opener.
        ADD_FAILURE() << "the document was made";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("forma_pacote"), std::string::npos) << e.what();
    }
    // The error does not take the viewer away: it stays open, empty, and still has to be closed by
    // its button.
    ASSERT_TRUE(d->showing("Tform_relatorio"));
    EXPECT_EQ(d->prop("frame", "url"), "");
    // The folder may not have been created at all; if it was, no partly written file may remain in
    // it.
    EXPECT_TRUE(!std::filesystem::exists(d->cacheFolder()) || std::filesystem::is_empty(d->cacheFolder()));
    d->click("UniButton10");
    EXPECT_FALSE(d->showing("Tform_relatorio"));
    EXPECT_EQ(estado(1), "A|NULL|NULL");
}

// The finishing statement refused by the database: the viewer closes all the same and the
// error is shown.
TEST_F(RelatorioScreen, AFailedFinishingIsReportedAndTheViewerCloses) {
    auto d = session();
    imprimeContrato(*d, 1);
    // Created once the viewer is open, so that only the finishing update meets it. It refuses any
    // update of contrato with a message the test can recognise.
    conn.execute("create trigger contrato_recusa before update on contrato for each row "
                 "signal sqlstate '45000' set message_text = 'contrato bloqueado'");
    d->click("UniButton10");
    EXPECT_FALSE(d->showing("Tform_relatorio"));
    // The error was raised during a click, so it arrives among the session's messages and is not
    // thrown into the test.
    ASSERT_FALSE(d->messages().empty());
    EXPECT_NE(d->lastMessage().find("contrato bloqueado"), std::string::npos) << d->lastMessage();
    // Must go before the second printing below, whose closing has to update the same row.
    conn.execute("drop trigger contrato_recusa");
    EXPECT_EQ(estado(1), "A|NULL|NULL");
    // The next opening starts afresh.
    d->clearMessages();
    imprimeContrato(*d, 1);
    d->click("UniButton10");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(estado(1).substr(0, 4), "F|1|");
}

}  // namespace
