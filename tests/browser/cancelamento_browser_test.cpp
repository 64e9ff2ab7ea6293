// A seller asking a supervisor's word and a cancellation with a refund, through the real page:
// cancelamento.browser.js waives a late fine on the supervisor's word, then cancels the contract
// and keeps its "Termo de cancelamento"; the rows, the authorisation and the paper are checked here.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/reports/pdf_reader.h"
#include "tests/support/fresh_database.h"

// One contract is taken through a late payment and then its cancellation by the browser script,
// and the outcome is read back from the database and from the PDF the script saves. The seeded
// rows fix every amount checked later, and their dates are relative to current_date so that the
// same instalment is ten days late on whatever day the test runs. The seller is user 2 and the
// supervisor user 1, which is how the checks tell who acted from who authorised. The rows must be
// in place before the script signs in.
TEST(BrowserCancelamento, ASupervisorsWordForAWaiverThenACancellationWithARefund) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browsercancelamento");
    db::Connection conn(fresh.settings());
    // The contract's 1300.00 is a down payment of 300.00, already received, plus four instalments
    // of 250.00, of which only the first is overdue.
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (1, 'CHEFE', 'chefe 1', 'S', "
             "'Chefe', 'S'), (2, 'VENDEDOR', 'venda 2', 'S', 'Vendedor', 'N')",
             "insert into cliente (codigo, nome, ativo, celular, cpf) values (1, 'MARIA DA SILVA', 'S', "
             "'(11) 90000-0001', '390.533.447-05')",
             "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, modelo_onibus, "
             "numero_onibus, correcao, juros, saida) values (1, current_date, 2, 'PORTO SEGURO', 'Bahia', 46, 'S', 30, "
             "0, 1, 2.000, 1.000, timestamp(current_date + interval 25 day, '07:00'))",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario, pago) values "
             "(12, 1, 1, current_date - interval 20 day, 1300.00, 'A', 2, 'N')",
             "insert into cliente_contrato (contrato, nome) values (12, 'MARIA DA SILVA')",
             "insert into parcela (codigo, contrato, numero, vencimento, valor, recebido, aberta) values "
             "(1, 12, 0, current_date - interval 20 day, 300.00, 300.00, 0), "
             "(2, 12, 1, current_date - interval 10 day, 250.00, 0, 1), "
             "(3, 12, 2, current_date + interval 20 day, 250.00, 0, 1), "
             "(4, 12, 3, current_date + interval 50 day, 250.00, 0, 1), "
             "(5, 12, 4, current_date + interval 80 day, 250.00, 0, 1)",
             "insert into pagamento (codigo, recibo, contrato, parcela, data, valor, forma, usuario, momento) values "
             "(1, 1, 12, 1, current_date - interval 20 day, 300.00, 'PIX', 2, now())",
         })
        conn.execute(sql);
    const auto server = vtest::programServer(fresh.settings());
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vialuna-cancelamento-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    const vtest::ScriptOutcome run = vtest::runBrowserScript("tests/browser/cancelamento.browser.js",
                                                             server->pageUrl() + " '" + folder.string() + "'", 150);
    EXPECT_EQ(run.status, 0) << run.output;
    // Reads the first column of the first row without checking that there is one, so each query
    // passed here must return a row. concat_ws skips NULL, so a NULL column shows up as a missing
    // field, not as the word NULL.
    const auto one = [&](const char* sql) { return conn.query(sql)[0][0].value_or("NULL"); };
    // The condition leaves out the seeded payment 1. Ten days late on 250.00, the fine is 2%,
    // 5.00, here waived and so charged as 0.00; the interest of 1% a month is still due: 250.00 ×
    // 1% × 10/30 = 0.83.
    EXPECT_EQ(one("select concat_ws('|', valor, multa, juros, multa_dispensada, usuario) from pagamento where codigo > 1"),
              "250.00|0.00|0.83|5.00|2");
    EXPECT_EQ(one("select concat_ws('|', usuario, supervisor, detalhe) from autorizacao"),
              "2|1|dispensa de multa de R$ 5,00");
    // Received is 300.00 + 250.00 = 550.00, without the 0.83 of interest. The 260.00 kept equals
    // 20% of the 1300.00 contract, leaving 550.00 - 260.00 = 290.00 to refund, and the three
    // unpaid instalments make the 750.00 still open.
    EXPECT_EQ(one("select concat_ws('|', recebido, multa, reembolso, forma, em_aberto) from cancelamento"),
              "550.00|260.00|290.00|Dinheiro|750.00");
    EXPECT_EQ(one("select status from contrato"), "C");
    const std::string termo = vtest::squeezed(vtest::pdfText(folder / "termo.pdf"));
    for (const char* linha : {"TERMO DE CANCELAMENTO", "Contratante: MARIA DA SILVA, CPF 390.533.447-05.",
                              "Valores recebidos (principal): R$ 550,00 (QUINHENTOS E CINQÜENTA REAIS).",
                              "Multa de cancelamento retida: R$ 260,00 (DUZENTOS E SESSENTA REAIS).",
                              "Reembolso ao contratante: R$ 290,00 (DUZENTOS E NOVENTA REAIS), em Dinheiro"})
        EXPECT_NE(termo.find(linha), std::string::npos) << linha << "\n" << termo;
    // After a failure the folder stays, so the PDF can be opened to see what went wrong.
    if (!HasFailure()) std::filesystem::remove_all(folder);
}
