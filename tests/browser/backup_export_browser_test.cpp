// The backup and the passenger list export through the real page: the menu's Backup leaves the
// archive of the day; "Gerar planilha" on a small test screen (the packages screen's one-line
// handler) covers the page with its message and downloads the same bytes it left in relatorio/.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/connection.h"
#include "packages/passenger_export.h"
#include "server/ui/ui.h"
#include "shell/backup.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

namespace {

// Both cases run the same node script against a server living in this process, then check files
// under that server's appDir; the first word of the arguments picks the scenario. The backup case
// uses the program's own screens, while the export case hooks in a form with a single button. That
// form's click handler and its test share flagFile, which has to be set before the script starts.
// readFile opens in binary mode, so line ends and accented letters are compared byte for byte.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// At namespace scope because the mainForm hook builds the form without passing it a path. Until
// the export case fills it, the path is empty and names no existing file.
fs::path flagFile;

// The packages screen's button alone; its handler waits for the browser to have seen the mask.
class TformExportTeste : public ui::TUniForm {
public:
    TformExportTeste() {
        SetCaption("Teste");
        SetFullPage(true);
        SetBorderStyle(ui::bsNone);
        UniButton11 = ui::make<ui::TUniButton>(this, "UniButton11")->align(ui::alTop)->height(60)
                          ->caption(ui::iconCaption("fa fa-file-excel-o", "Gerar planilha"))->cls("BotaoAzul")
                          ->screenMask("Gerando planilha...")->onClick([this] { UniButton11Click(); });
    }
    ui::TUniButton* UniButton11;

    void UniButton11Click() {
        vtest::eventually([] { return fs::exists(flagFile); }, 30000);
        packages::exportPassengerList(1, "EXCURSÃO Ç/SUL");
    }
};

}  // namespace

TEST(BrowserBackupExport, TheMenusBackupLeavesTheArchiveOfTheDay) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserbackup");
    db::Connection conn(fresh.settings());
    conn.execute("insert into usuario (login, senha, ativo, nome, supervisor) values ('CHEFE', 'Chefe#1', 'S', 'Chefe', 'S')");
    const auto server = vtest::programServer(fresh.settings());
    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/backup_export.browser.js", "backup " + server->pageUrl(), 150);
    EXPECT_EQ(run.status, 0) << run.output;
    const fs::path folder = server->appDir / "backup";
    EXPECT_TRUE(fs::exists(folder / shell::backupArchiveName(std::time(nullptr)))) << run.output;
    EXPECT_FALSE(fs::exists(folder / "backup.sql"));
}

TEST(BrowserBackupExport, GerarPlanilhaCoversThePageAndDownloadsTheFile) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserexport");
    db::Connection conn(fresh.settings());
    conn.execute("insert into cliente (codigo, nome, cidade) values (1, 'ANA PAULA', 'São Paulo')");
    conn.execute("insert into pacote (codigo, pacote) values (1, 'EXCURSÃO Ç/SUL')");
    conn.execute("insert into contrato (pacote, cliente, valor, status, observacao) values (1, 1, 1234.5, 'A', 'a;b')");
    // The contract was inserted without a code, so the 1 used here relies on it being the first
    // contract of a fresh database.
    conn.execute("insert into cliente_contrato (contrato, nome) values (1, 'ANA PAULA'), (1, 'JOÃO')");
    const config::Database settings = fresh.settings();
    auto server = std::make_unique<vtest::TestServer>([settings](TUniServerModule& m) {
        m.hooks().createModule = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        m.hooks().mainForm = [] { ui::instance<TformExportTeste>()->Show(); };
    });
    // Set only now because appDir comes from the running server, and before the script because a
    // click makes the handler read it.
    flagFile = server->appDir / "pode-seguir";
    const fs::path saved = server->appDir / "baixado.csv";
    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/backup_export.browser.js",
        "export " + server->pageUrl() + " '" + flagFile.string() + "' '" +
            saved.string() + "'",
        150);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string kept = readFile(server->appDir / "relatorio" / "excursão ç_sul.csv");
    // The note a;b holds the column separator, so it must come out in quotes; as the last column
    // it is still followed by a separator, then CRLF.
    EXPECT_NE(kept.find("\"a;b\";\r\n"), std::string::npos) << kept;
    // In Windows-1252 Ã is the single byte C3, so O follows at once; in UTF-8 a second byte would
    // stand between them and the search would fail.
    EXPECT_NE(kept.find(";JO\xC3O;"), std::string::npos) << "Windows-1252";
    // Two unreadable files would also compare equal, as both read as empty; the two searches above
    // rule that out.
    EXPECT_EQ(readFile(saved), kept);
}
