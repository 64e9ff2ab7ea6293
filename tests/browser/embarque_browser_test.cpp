// The check-in at the bus door on two tablets (800 × 1280): from Contratos, a package filtered,
// Embarque; a search, a mark, the counters moving on both tablets (the other by its timer);
// embarque.browser.js drives Chromium, and the marks are checked here.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

TEST(BrowserEmbarque, TwoTabletsCheckInTheSameBus) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserembarque");
    db::Connection conn(fresh.settings());
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (1, 'CHEFE', 'chefe 1', 'S', "
             "'Chefe', 'S'), (2, 'VENDEDOR', 'venda 2', 'S', 'Vendedor', 'N')",
             "insert into cliente (codigo, nome, ativo, celular) values (1, 'MARIA DA SILVA', 'S', '(11) 90000-0001')",
             "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, modelo_onibus, "
             "numero_onibus) values (1, current_date, 2, 'SERRA GAÚCHA', 'Gramado e Canela', 46, 'S', 30, 0, 1)",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) values "
             "(1, 1, 1, current_date, 100, 'A', 2), (2, 1, 1, current_date, 100, 'C', 2), (3, 1, 1, current_date, 100, 'F', 2)",
             "insert into cliente_contrato (codigo, contrato, nome, rg, cpf) values "
             "(1, 1, 'JOÃO CONCEIÇÃO', '12.345.678-9', '390.533.447-05'), (2, 2, 'ANA CANCELADA', '1', '1')",
             // Enough passengers for the list to scroll on the tablet.
             "insert into cliente_contrato (codigo, contrato, nome, rg) select 100 + seq, 3, concat('PASSAGEIRO ', "
             "lpad(seq, 2, '0')), seq from seq_1_to_29",
             "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values "
             "(1, 12, 0, 1, 1), (3, 1, 0, 1, 1)",
         })
        conn.execute(sql);
    const auto server = vtest::programServer(fresh.settings());

    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/embarque.browser.js", server->pageUrl(), 150);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(conn.query("select group_concat(concat(passageiro, ':', usuario, ':', pacote) order by passageiro) "
                         "from embarque")[0][0]
                  .value_or(""),
              "1:2:1,129:1:1");
}
