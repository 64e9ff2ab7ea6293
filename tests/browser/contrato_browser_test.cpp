// A whole sale through the real page: an ordinary seller goes from Contratos and "Novo
// Contrato" through the seat hold, the client picker and two passengers to a saved contract
// listed on the contracts screen; contrato.browser.js drives Chromium, and the rows the sale
// left are checked here.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

// The browser script sells one contract for two passengers, and the queries afterwards read what
// the sale wrote: the contract, its passengers and the seats held meanwhile. Seeded contract 1
// takes the first code, so the sale is expected to become contract 2. The other seeded rows give
// the screens something to choose between: two packages, two payment options and an inactive
// client whose name resembles the buyer's. Results are joined with bars into one string, so a
// single comparison covers a whole row.
TEST(BrowserContrato, AWholeSaleFromNovoContratoToTheSavedContract) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browsercontrato");
    db::Connection conn(fresh.settings());
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (2, 'VENDEDOR', 'venda 2', 'S', "
             "'Vendedor', 'N')",
             "insert into cliente (codigo, nome, ativo) values (1, 'JOSÉ SOUZA', 'S'), (2, 'MARIA DA SILVA', 'S'), "
             "(3, 'MARIANA LIMA', 'N')",
             "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, modelo_onibus, "
             "numero_onibus) values (1, current_date, 2, 'SERRA GAÚCHA', 'Gramado e Canela', 46, 'S', 30, 0, 1), "
             "(2, current_date, 2, 'BAHIA', 'Praias', 40, 'S', 20, 0, 1)",
             "insert into forma_pacote (codigo, pacote, opcao, descricao, valor, especial) values "
             "(5, 1, 1, 'À VISTA', 1500.00, 'N'), (6, 1, 2, '10X SEM JUROS', 1650.00, 'S')",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, forma, usuario, pago, documentacao_ok) "
             "values (1, 1, 1, '2024-03-01', 4500.00, 'A', 5, 2, 'N', 'N')",
             "insert into cliente_contrato (contrato, nome, cpf) values (1, 'JOSÉ SOUZA', '123.456.789-09'), "
             "(1, 'ANA SOUZA', ''), (1, 'LUCAS SOUZA', '')",
         })
        conn.execute(sql);
    const auto server = vtest::programServer(fresh.settings());

    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/contrato.browser.js", server->pageUrl(), 150);
    EXPECT_EQ(run.status, 0) << run.output;

    // The date is compared inside the query and comes back as 1 when it is today's. The ifnull is
    // needed because concat_ws drops a NULL, which would hide the column instead of showing it as
    // unset.
    const auto contrato = conn.query(
        "select concat_ws('|', codigo, pacote, cliente, data = current_date, valor, status, forma, usuario, "
        "tamanho_camiseta, pago, documentacao_ok, observacao, ifnull(data_finalizado, 'NULL')) from contrato where "
        "codigo <> 1");
    // Stops the test here if the sale left no row or more than one, since the next line indexes
    // the first.
    ASSERT_EQ(contrato.size(), 1u) << run.output;
    // Option 5 costs 1500.00 a person, so two passengers make 3000.00; the first 2 is the new
    // contract's code, the second the client's and the third the seller's.
    EXPECT_EQ(contrato[0][0].value_or(""), "2|1|2|1|3000.00|A|5|2|M|N|N|Poltronas \"lado a lado\"|NULL");
    const auto passageiros = conn.query("select concat_ws('|', nome, rg, cpf, ifnull(nascimento, 'NULL'), camiseta) "
                                        "from cliente_contrato where contrato = 2 order by codigo");
    ASSERT_EQ(passageiros.size(), 2u);
    EXPECT_EQ(passageiros[0][0].value_or(""), "JOÃO DA SILVA|12.345.678-9|123.456.789-09|1975-11-05|M");
    // The two bars together show an empty rg, not a NULL one, which would leave a single bar; the
    // birth date, by contrast, is really NULL.
    EXPECT_EQ(passageiros[1][0].value_or(""), "ANA DA SILVA||529.982.247-25|NULL|M");
    // A NULL issuer would print as a dash, so the second entry ending in a blank means an empty
    // string was stored.
    EXPECT_EQ(conn.query("select group_concat(concat(tipo_documento, ' ', ifnull(orgao_emissor, '-')) order by codigo) "
                         "from cliente_contrato where contrato = 2")[0][0].value_or(""),
              "RG SSP/SP,RG ");
    // The hold of the sale and its release, both the seller's; nothing left open.
    EXPECT_EQ(conn.query("select group_concat(concat(pacote, ':', usuario, ':', quantidade) order by id) from reserva")[0][0]
                  .value_or(""),
              "1:2:2,1:2:-2");
    EXPECT_EQ(conn.query("select count(*) from reserva_aberta")[0][0].value_or(""), "0");
}
