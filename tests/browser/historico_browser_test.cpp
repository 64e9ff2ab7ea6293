// The history of a sale through the real page: a seller takes a seat on the seat map and frees it
// again, then reads both moves under "Histórico" on the contracts screen (historico.browser.js);
// here the rows the history holds are checked against what was done.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

TEST(BrowserHistorico, ASeatTakenAndFreedShowsBothLinesUnderHistorico) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserhistorico");
    db::Connection conn(fresh.settings());
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (2, 'VENDEDOR', 'venda 2', 'S', "
             "'Vendedor', 'N')",
             "insert into cliente (codigo, nome, ativo) values (1, 'JOSÉ SOUZA', 'S')",
             "insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO 46', 46)",
             "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, modelo_onibus, "
             "numero_onibus) values (1, current_date, 2, 'SERRA GAÚCHA', 'Gramado e Canela', 46, 'S', 30, 1, 1)",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario, pago, documentacao_ok) "
             "values (1, 1, 1, '2024-03-01', 3000.00, 'A', 2, 'N', 'N')",
             "insert into cliente_contrato (contrato, nome) values (1, 'JOSÉ SOUZA'), (1, 'ANA SOUZA')",
         })
        conn.execute(sql);
    const auto server = vtest::programServer(fresh.settings());

    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/historico.browser.js", server->pageUrl(), 150);
    EXPECT_EQ(run.status, 0) << run.output;

    EXPECT_EQ(conn.query("select group_concat(concat_ws(':', tabela, registro, contrato, acao, login) order by id) "
                         "from historico where tabela = 'modeloonibus_contrato'")[0][0]
                  .value_or(""),
              "modeloonibus_contrato:12:1:ocupada:VENDEDOR,modeloonibus_contrato:12:1:liberada:VENDEDOR");
    EXPECT_EQ(conn.query("select count(*) from modeloonibus_contrato")[0][0].value_or(""), "0");
}
