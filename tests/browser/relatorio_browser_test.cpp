// The report viewer through the real page: a small opener screen stands for the contracts
// screen's Imprimir and the packages screen's Imprimir relatório. relatorio.browser.js clicks
// them in Chromium, waits for the PDF in the viewer's frame and keeps the bytes the page fetched;
// here they are compared with the document in the session's cache folder, and the contract is
// found finished after Fechar.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "contracts/contrato_form.h"
#include "db/connection.h"
#include "reports/relatorio_form.h"
#include "session/main_module.h"
#include "tests/browser/browser_run.h"
#include "tests/reports/pdf_reader.h"
#include "tests/server/test_server.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

namespace {

using namespace ui;

// What the contracts and packages screens will do with the viewer, and nothing more.
class TformAbreRelatorio : public TUniForm {
public:
    TformAbreRelatorio() {
        SetCaption("Impressões");
        SetFullPage(true);
        SetBorderStyle(bsNone);
        make<TUniButton>(this, "imprimir")->align(alTop)->height(60)->caption(iconCaption("fa fa-print fa-2x", " Imprimir"))
            ->cls("BotaoVerde")->onClick([] {
                if (reports::mostrarContrato(1)) contracts::finalizaContratoImpresso(1);
            });
        make<TUniButton>(this, "UniButton9")->align(alTop)->height(60)
            ->caption(iconCaption("fa fa-print", " Imprimir relatório"))->cls("BotaoAmarelo")->onClick([] {
                reports::mostrarRelatorioPacote(1);
            });
    }
};

std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The session's cache files, by name.
std::map<std::string, fs::path> cacheFiles(const fs::path& root) {
    std::map<std::string, fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out[it->path().filename().string()] = it->path();
    return out;
}

TEST(BrowserRelatorio, TheViewerShowsTheDocumentInItsFrameAndFechar) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserrelatorio");
    db::Connection conn(fresh.settings());
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (7, 'VENDEDOR', 'x', 'S', 'Vendedor', 'N')",
             "insert into cliente (codigo, nome) values (1, 'MARIA DA SILVA')",
             "insert into pacote (codigo, data, pacote, vagas, ativo, minimo_pessoas, valor, juros, correcao) values "
             "(1, '2020-01-15', 'SERRA GAÚCHA', 46, 'S', 30, 1500, 1, 2)",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) values "
             "(1, 1, 1, '2020-03-05', 1500, 'A', 7)",
             "insert into cliente_contrato (contrato, nome, rg, cpf) values (1, 'MARIA DA SILVA', '11', '111'), "
             "(1, 'BRUNO SILVA', '22', '222')",
         })
        conn.execute(sql);
    const config::Database settings = fresh.settings();
    vtest::TestServer server([settings](TUniServerModule& m) {
        m.hooks().createModule = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        m.hooks().mainForm = [] { ui::instance<TformAbreRelatorio>()->Show(); };
    });
    vtest::TempFolder pasta("browser_relatorio");
    // The day the run starts: a run across midnight finishes the contract that day or the next.
    const std::string antes = conn.query("select current_date")[0][0].value_or("");

    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/relatorio.browser.js",
        server.pageUrl() + " '" + pasta.path().string() + "'", 150);
    ASSERT_EQ(run.status, 0) << run.output;

    // Each PDF the page fetched is the document written into the session's cache folder.
    const auto files = cacheFiles(server.cacheDir());
    for (const auto& [fetched, title] : {std::pair{"contrato.pdf", "CONTRATO VIALUNA"},
                                         {"pacote.pdf", "RELATORIO DE PACOTE VIALUNA"}}) {
        const fs::path got = pasta / fetched;
        std::ifstream name(pasta / (std::string(fetched) + ".url"));
        std::string url;
        std::getline(name, url);
        ASSERT_EQ(url.rfind("/cache/", 0), 0u) << url;
        const auto file = files.find(url.substr(7));
        ASSERT_NE(file, files.end()) << url;
        EXPECT_EQ(bytes(got), bytes(file->second)) << fetched;
        EXPECT_EQ(vtest::pdfInfo(got).at("Title"), title);
    }
    EXPECT_NE(vtest::squeezed(vtest::pdfText(pasta / "contrato.pdf")).find("MARIA DA SILVA 11 111 BRUNO SILVA 22 222"),
              std::string::npos);
    EXPECT_NE(vtest::squeezed(vtest::pdfText(pasta / "pacote.pdf")).find("Qtde registros: 2"), std::string::npos);
    EXPECT_EQ(conn.query("select concat(status, data_finalizado between '" + antes +
                         "' and current_date) from contrato where codigo = 1")[0][0]
                  .value_or(""),
              "F1");
}

}  // namespace
