// The clients screen through the real page: an ordinary user signs in, opens Clientes from the
// menu, searches, inserts a client with the row editor and sees it listed; cliente.browser.js
// drives Chromium, and the row it stored is checked here.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "db/connection.h"
#include "session/main_module.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "tests/server/test_server.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

TEST(BrowserClientes, SearchInsertWithTheRowEditorAndSeeTheClientListed) {
    if (!vtest::browserAvailable())
        GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserclientes");
    db::Connection conn(fresh.settings());
    conn.execute("insert into usuario (login, senha, ativo, nome, supervisor) values ('VENDEDOR', 'venda 2', 'S', 'Vendedor', 'N')");
    conn.execute("insert into cliente (nome, ativo, cidade) values ('BRUNO SILVA', 'S', 'RECIFE'), ('ANA SILVA', 'S', 'NATAL'), "
                 "('CARLA SILVA', 'N', 'NATAL'), ('DIEGO SOUZA', 'S', 'OLINDA'), ('ELI \"100%\" SILVA', 'S', '')");
    const config::Database settings = fresh.settings();
    const auto server = vtest::programServer(settings);

    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/cliente.browser.js", server->pageUrl(), 150);
    const std::string& output = run.output;
    EXPECT_EQ(run.status, 0) << output;

    const auto rows = conn.query("select concat_ws('|', nome, ativo, cpf, nascimento, cidade) from cliente where nome like 'JO%'");
    ASSERT_EQ(rows.size(), 1u) << output;
    EXPECT_EQ(rows[0][0].value_or("NULL"), "JOÃO DA SILVA|S|123.456.789-09|1975-11-05|Paulista");
    EXPECT_EQ(conn.query("select count(*) from cliente")[0][0].value_or(""), "6");
}
