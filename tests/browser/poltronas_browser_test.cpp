// The seat map in Chromium: two browsers, each on its own contract's map opened from a stand-in
// for the contracts screen, click the same free seat at once (poltronas.browser.js); here the
// database is found holding that seat once, for the browser that saw it blue.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/connection.h"
#include "session/main_module.h"
#include "tests/browser/browser_run.h"
#include "tests/screens/poltronas_abertura.h"
#include "tests/server/test_server.h"
#include "tests/support/fresh_database.h"

namespace {

TEST(BrowserPoltronas, TwoBrowsersOneSeat) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserpoltronas");
    db::Connection conn(fresh.settings());
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (7, 'VENDEDOR', 'x', 'S', "
             "'Vendedor Um', 'N')",
             "insert into cliente (codigo, nome) values (1, 'MARIA DA SILVA'), (2, 'JOSÉ SOUZA')",
             "insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO 46', 46)",
             "insert into pacote (codigo, data, pacote, vagas, ativo, modelo_onibus, numero_onibus) values "
             "(1, '2024-01-15', 'SERRA GAÚCHA', 46, 'S', 1, 10)",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) values "
             "(1, 1, 1, '2024-02-01', 3000, 'A', 7), (2, 1, 2, '2024-02-02', 4500, 'A', 7)",
             "insert into cliente_contrato (contrato, nome) values (1, 'MARIA DA SILVA'), (1, 'BRUNO SILVA'), "
             "(2, 'JOSÉ SOUZA'), (2, 'LUCAS SOUZA')",
         })
        conn.execute(sql);
    // The model's picture: the front picture of the static files will do.
    {
        std::ifstream f(std::string(VIALUNA_TEST_FILES_DIR) + "/frente onibus.jpg", std::ios::binary);
        std::stringstream bytes;
        bytes << f.rdbuf();
        db::Params p;
        p.add("imagem").setBytes(bytes.str());
        conn.run("update modelo_onibus set imagem = :imagem where codigo = 1", p);
    }
    const config::Database settings = fresh.settings();
    vtest::TformAbrePoltronas::usuario = 7;
    vtest::TestServer server([settings](TUniServerModule& m) {
        m.hooks().createModule = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        m.hooks().mainForm = [] { ui::instance<vtest::TformAbrePoltronas>()->Show(); };
    });

    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/poltronas.browser.js", server.pageUrl(), 150);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto at = run.output.find("vencedor: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string vencedor = run.output.substr(at + 10, 1);
    EXPECT_EQ(conn.query("select group_concat(concat(poltrona, ':', contrato)) from modeloonibus_contrato")[0][0]
                  .value_or(""),
              "10:" + vencedor);
}

}  // namespace
