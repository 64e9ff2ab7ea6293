// A sale on a trip of two buses and two boarding points through the real page: the seller writes
// the contract with the second passenger boarding at the second point, then takes a seat on the
// second bus for each passenger; viagem.browser.js drives Chromium, and the rows are checked here.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

TEST(BrowserViagem, APointPickedForAPassengerAndSeatsTakenOnTheSecondBus) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserviagem");
    db::Connection conn(fresh.settings());
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (2, 'VENDEDOR', 'venda 2', 'S', "
             "'Vendedor', 'N')",
             "insert into cliente (codigo, nome, ativo) values (1, 'JOSÉ SOUZA', 'S'), (2, 'MARIA DA SILVA', 'S')",
             "insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO 46', 46), (2, 'EXECUTIVO 42', 42)",
             "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, modelo_onibus, "
             "numero_onibus, placa, saida) values (1, current_date, 2, 'BARILOCHE', 'Neve', 88, 'S', 30, 1, 1, 'ABC1D23', "
             "timestamp(date_add(current_date, interval 40 day), '21:30'))",
             "insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa) values (1, 2, 2, 'XYZ9A88')",
             "insert into local_embarque (codigo, pacote, ordem, local, endereco, hora) values "
             "(1, 1, 1, 'RODOVIÁRIA TIETÊ', '', '05:30'), (2, 1, 2, 'SHOPPING ARICANDUVA', '', '06:10')",
             "insert into forma_pacote (codigo, pacote, opcao, descricao, valor, especial) values "
             "(5, 1, 1, 'À VISTA', 2000.00, 'N')",
             // Another sale already sits in seat 7 of the first bus.
             "insert into contrato (codigo, pacote, cliente, data, valor, status, forma, usuario, pago, documentacao_ok) "
             "values (1, 1, 1, current_date, 2000.00, 'A', 5, 2, 'N', 'N')",
             "insert into cliente_contrato (codigo, contrato, nome) values (10, 1, 'JOSÉ SOUZA')",
             "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, usuario, "
             "hora, passageiro) values (1, 7, 1, 1, 1, current_date, 2, '10:00:00', 10)",
         })
        conn.execute(sql);
    const auto server = vtest::programServer(fresh.settings());
    const vtest::ScriptOutcome run = vtest::runBrowserScript("tests/browser/viagem.browser.js", server->pageUrl(), 150);
    EXPECT_EQ(run.status, 0) << run.output;

    EXPECT_EQ(conn.query("select group_concat(concat(nome, ':', ifnull(local_embarque, '-')) order by codigo) from "
                         "cliente_contrato where contrato <> 1")[0][0]
                  .value_or(""),
              "JOÃO DA SILVA:1,ANA DA SILVA:2");
    // Each passenger once, on the second bus; the first bus's seat 7 still the other sale's.
    EXPECT_EQ(conn.query("select group_concat(concat(m.modelo_onibus, '/', m.numero_onibus, '/', m.poltrona, ':', c.nome) "
                         "order by m.poltrona) from modeloonibus_contrato m join cliente_contrato c on c.codigo = "
                         "m.passageiro where m.contrato <> 1")[0][0]
                  .value_or(""),
              "2/2/7:JOÃO DA SILVA,2/2/8:ANA DA SILVA");
    EXPECT_EQ(conn.query("select concat(numero_onibus, '/', poltrona) from modeloonibus_contrato where contrato = 1")[0][0]
                  .value_or(""),
              "1/7");
}
