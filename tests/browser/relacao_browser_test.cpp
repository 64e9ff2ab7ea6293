// The papers of a two-bus trip through the real page: relacao.browser.js issues the second bus's
// passenger list, keeps its PDF, downloads the first bus's spreadsheet and boards a child without
// authorisation after the question; the rows, the paper and the file are checked here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "db/connection.h"
#include "packages/passenger_export.h"
#include "tests/browser/browser_run.h"
#include "tests/reports/pdf_reader.h"
#include "tests/support/fresh_database.h"

namespace {

// Gives the first column of the first row as text. No row at all and an SQL NULL both come back as
// "NULL", so an expectation can't tell them apart. Further rows are dropped, which is why the
// checks that span several rows fold them into one with group_concat.
std::string scalar(db::Connection& conn, const std::string& sql) {
    const auto rows = conn.query(sql);
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
}

}  // namespace

TEST(BrowserRelacao, TheSecondBusIssuedItsPaperTheFirstBusSpreadsheetAndAChildBoardedAfterTheQuestion) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserrelacao");
    db::Connection conn(fresh.settings());
    // Bus 1 is described on the pacote row itself and bus 2 in pacote_onibus. Both use model 1, so
    // only numero_onibus separates their seats: passengers 10 and 11 sit in 1 and 2 of the first
    // bus, 12 and 13 in 7 and 8 of the second, and 14 has no seat. The departure and LIA's birth
    // date are counted from current_date, so she is nine on whatever day the test runs.
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (5, 'CHEFE', 'Chefe#1', 'S', "
             "'Chefe', 'S')",
             "insert into agencia (codigo, razao_social, cnpj) values (1, 'TURISMO TESTE LTDA', '11.222.333/0001-81')",
             "insert into cliente (codigo, nome, ativo) values (1, 'MARIA DA SILVA', 'S')",
             "insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO 46', 46)",
             "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, modelo_onibus, "
             "numero_onibus, placa, motorista, saida) values (1, current_date, 5, 'APARECIDA', 'Santuário', 92, 'S', 10, "
             "1, 1, 'ABC1D23', 'JOÃO', timestamp(date_add(current_date, interval 30 day), '06:00'))",
             "insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa, motorista) values "
             "(1, 1, 2, 'XYZ9A88', 'PEDRO')",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, forma, usuario, pago, documentacao_ok) "
             "values (1, 1, 1, current_date, 2000.00, 'A', 0, 5, 'N', 'N')",
             "insert into cliente_contrato (codigo, contrato, nome, tipo_documento, rg, orgao_emissor, nascimento, "
             "autorizacao_viagem) values (10, 1, 'MARIA DA SILVA', 'RG', '12.345.678-9', 'SSP/SP', '1980-01-01', 'N'), "
             "(11, 1, 'JOHN SMITH', 'Passaporte', 'X1234567', 'USA', '1975-01-01', 'N'), "
             "(12, 1, 'ZÉ', 'RG', '99', 'SSP/SP', NULL, 'N'), "
             "(13, 1, 'LIA SOUZA', 'RG', '55', 'SSP/SP', date_sub(current_date, interval 9 year), 'N'), "
             "(14, 1, 'RUI BARBOSA', 'RG', '88', 'SSP/RJ', NULL, 'N')",
             "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, usuario, "
             "hora, passageiro) values (1, 1, 1, 1, 1, current_date, 5, '10:00', 10), (1, 2, 1, 1, 1, current_date, 5, "
             "'10:00', 11), (1, 7, 1, 1, 2, current_date, 5, '10:00', 12), (1, 8, 1, 1, 2, current_date, 5, '10:00', 13)",
         })
        conn.execute(sql);
    const auto server = vtest::programServer(fresh.settings());
    // The process id keeps runs going on at the same time out of each other's downloads.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vialuna-relacao-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const vtest::ScriptOutcome run =
        vtest::runBrowserScript("tests/browser/relacao.browser.js", server->pageUrl() + " '" + folder.string() + "'", 150);
    // Not an ASSERT: when the script fails, the checks below still run and show how far it got.
    EXPECT_EQ(run.status, 0) << run.output;

    // The issue of bus 2 with its two passengers, in the history; the child's check-in and the answer.
    EXPECT_EQ(scalar(conn, "select concat_ws('|', numero_onibus, placa, usuario, passageiros) from relacao_emitida"),
              "2|XYZ9A88|5|2");
    // Ordered by numero, the place on the list: ZÉ in seat 7 comes first, LIA in seat 8 second.
    EXPECT_EQ(scalar(conn, "select group_concat(concat(passageiro, ':', poltrona) order by numero) from "
                         "relacao_emitida_passageiro"),
              "12:7,13:8");
    // Ordering by id proves the sequence, the issue before the boarding. The match is exact, so
    // one more history row under either table would fail it.
    EXPECT_EQ(scalar(conn, "select group_concat(concat(tabela, ':', acao, ':', login) order by id) from historico where "
                         "tabela in ('relacao_emitida', 'embarque')"),
              "relacao_emitida:emitida:CHEFE,embarque:menor_sem_autorizacao:CHEFE");
    EXPECT_EQ(scalar(conn, "select concat(passageiro, ':', usuario) from embarque"), "13:5");

    const std::string pdf = vtest::squeezed(vtest::pdfText(folder / "onibus2.pdf"));
    // A passenger's piece runs place, name, document, issuer and seat. The paper pads the seat to
    // two digits, 7 becoming 07, while the spreadsheet below writes a plain 1. LIA carries the
    // pending mark because she is nine and her autorizacao_viagem is 'N'.
    for (const char* parte : {"RELAÇÃO DE PASSAGEIROS — ÔNIBUS 2 DE 2", "Agência: TURISMO TESTE LTDA",
                              "CNPJ: 11.222.333/0001-81", "Veículo nº: 2 Placa: XYZ9A88 Motorista: PEDRO",
                              "1 ZÉ RG 99 SSP/SP 07", "2 LIA SOUZA RG 55 SSP/SP 08 menor — autorização pendente",
                              " por CHEFE Incluídos ou substituídos desde a emissão: 0"})
        EXPECT_NE(pdf.find(parte), std::string::npos) << parte << "\n" << pdf;
    // MARIA holds seat 1 of the first bus, so her name here would mean the list mixed the buses.
    EXPECT_EQ(pdf.find("MARIA DA SILVA"), std::string::npos);

    // Binary mode keeps the bytes as downloaded. If the file is missing, csv stays empty and the
    // search below fails.
    std::ifstream in(folder / "onibus1.csv", std::ios::binary);
    std::stringstream csv;
    csv << in.rdbuf();
    // The leading line break ties the header to the start of a line, with other content allowed
    // above it. The last two columns are empty because neither adult has a boarding point or is a
    // minor.
    EXPECT_NE(csv.str().find(packages::windows1252("\r\nnumero;nome;tipo_documento;documento;orgao_emissor;poltrona;"
                                                   "local_embarque;menor;\r\n1;MARIA DA SILVA;RG;12.345.678-9;SSP/SP;1;;;\r\n"
                                                   "2;JOHN SMITH;Passaporte;X1234567;USA;2;;;\r\n")),
              std::string::npos)
        << csv.str();
    // After a failure the PDF and the spreadsheet stay on disk to be looked at.
    if (!HasFailure()) std::filesystem::remove_all(folder);
}
