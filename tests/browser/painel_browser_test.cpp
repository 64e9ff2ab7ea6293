// "Painel" through the real page: a seller opens it from the menu, finds the three charts by
// their names and descriptions, reads them in Brazilian formats, and follows a bar to the contracts
// screen of its package; painel.browser.js drives Chromium.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

// The test seeds packages, contracts, a seat hold and instalments, serves the program over them
// and leaves the reading of the charts to the browser script. The script's exit code therefore
// carries the verdict on what the page shows, while the test itself adds one check on the database
// afterwards.
TEST(BrowserPainel, ThreeChartsFoundByTheirDescriptionsAndABarOpensItsContracts) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserpainel");
    db::Connection conn(fresh.settings());
    // Dates are relative to the current day, so the data does not age. One instalment is five days
    // overdue; the other falls on the next Monday, one to seven days ahead: on a Wednesday
    // weekday() is 2, so 5 days are added, and on a Monday it is 0, so 7 are. The rows also cover
    // contracts with status A, F and C and an inactive package.
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (2, 'VENDEDOR', 'venda 2', 'S', "
             "'Vendedor', 'N')",
             "insert into cliente (codigo, nome, ativo) values (1, 'JOSÉ SOUZA', 'S'), (2, 'MARIA DA SILVA', 'S')",
             "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, modelo_onibus, "
             "numero_onibus) values (1, current_date, 2, 'SERRA GAÚCHA', 'Gramado e Canela', 46, 'S', 30, 0, 1), "
             "(2, current_date, 2, 'BAHIA', 'Praias', 40, 'S', 20, 0, 1), (3, current_date, 2, 'ANTIGO', '', 10, 'N', 5, 0, 1)",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, forma, usuario, pago, documentacao_ok) "
             "values (1, 1, 1, current_date, 4500.00, 'A', 0, 2, 'N', 'N'), (2, 2, 2, current_date, 12345.67, 'F', 0, 2, "
             "'N', 'N'), (3, 2, 1, current_date, 800.00, 'C', 0, 2, 'N', 'N')",
             "insert into cliente_contrato (contrato, nome) values (1, 'JOSÉ SOUZA'), (1, 'ANA SOUZA'), (1, 'LUCAS SOUZA'), "
             "(2, 'P1'), (2, 'P2'), (2, 'P3'), (2, 'P4'), (2, 'P5'), (2, 'P6'), (2, 'P7'), (2, 'P8'), (2, 'P9'), (2, 'P10'), "
             "(3, 'X1'), (3, 'X2')",
             "insert into reserva (data, pacote, usuario, quantidade) values (current_date, 2, 2, 2)",
             "insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values "
             "(1, 1, date_sub(current_date, interval 5 day), 1234.56, 0, 1), "
             "(2, 1, date_add(current_date, interval 7 - weekday(current_date) day), 2000.00, 0, 1)",
         })
        conn.execute(sql);
    // Declared after the database and the connection, the server is destroyed before them when the
    // test ends.
    const auto server = vtest::programServer(fresh.settings());

    const vtest::ScriptOutcome run = vtest::runBrowserScript("tests/browser/painel.browser.js", server->pageUrl(), 120);
    // A failure here does not stop the test, so the count of holds below is still compared with
    // the single row seeded above.
    EXPECT_EQ(run.status, 0) << run.output;
    // Looking writes nothing.
    EXPECT_EQ(conn.query("select count(*) from reserva")[0][0].value_or(""), "1");
}
