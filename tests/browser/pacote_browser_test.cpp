// The packages screen through the real page: a supervisor creates a package with two payment
// options, edits it, finds it and meets the refusals; pacote.browser.js drives Chromium, and the
// rows it left are checked here.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

TEST(BrowserPacotes, CreateWithTwoOptionsEditSearchAndTheRefusals) {
    if (!vtest::browserAvailable())
        GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserpacotes");
    db::Connection conn(fresh.settings());
    conn.execute("insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (5, 'CHEFE', 'Chefe#1', 'S', 'Chefe', 'S')");
    conn.execute("insert into modelo_onibus (codigo, descricao, lugares) values (3, 'LEITO 40', 40), (4, 'EXECUTIVO 46', 46)");
    conn.execute("insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas) values "
                 "(1, '2024-01-10', 5, 'GRAMADO', 'Serra gaúcha', 40, 'S', 20), "
                 "(2, '2023-05-01', 5, 'BONITO', 'Grutas', 30, 'N', 10)");
    conn.execute("insert into contrato (pacote, cliente, data, valor, status, usuario) values (1, 1, '2024-02-01', 100, 'A', 5)");
    const auto server = vtest::programServer(fresh.settings());
    // The day the run starts: a run across midnight writes that day or the next.
    const std::string antes = conn.query("select current_date")[0][0].value_or("");

    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/pacote.browser.js", server->pageUrl(), 240);
    EXPECT_EQ(run.status, 0) << run.output;

    const auto one = [&](const std::string& sql) {
        const auto rows = conn.query(sql);
        return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
    };
    const std::string codigo = one("select codigo from pacote where pacote like 'PORTO%'");
    ASSERT_NE(codigo, "NULL") << run.output;
    EXPECT_EQ(one("select concat_ws('|', pacote, data between '" + antes + "' and current_date, usuario, ativo, vagas, minimo_pessoas, juros, "
                  "correcao, modelo_onibus, numero_onibus, descricao, ifnull(clausula1, '-'), clausula2) from pacote "
                  "where codigo = " + codigo),
              "PORTO SEGURO E ARRAIAL|1|5|S|44|20|1.500|2.000|3|1|Praias da Bahia, hotel com café|-|Parcelas no boleto.");
    EXPECT_EQ(one("select group_concat(concat_ws('|', pacote, opcao, descricao, valor, especial) order by opcao separator ';') "
                  "from forma_pacote"),
              codigo + "|1|À VISTA|1234.50|N;" + codigo + "|2|10X SEM JUROS|1400.00|S");
    EXPECT_EQ(one("select count(*) from pacote"), "3");
}
