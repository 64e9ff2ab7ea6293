// The forms layer in headless Chromium: each case serves the test screens on a free port and
// runs one scenario of forms.browser.js against it (controls and look, a modal stack with a
// waiting question, grid paging, sorting and editing, upload, download, URL frame, a server
// that stops answering).
#include <gtest/gtest.h>

#include <memory>

#include "db/connection.h"
#include "server/session.h"
#include "tests/server/test_server.h"
#include "tests/server/ui_data_forms.h"
#include "tests/server/ui_test_forms.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

namespace {

// Runs one scenario of the browser script against the server; its output explains a failure.
vtest::ScriptOutcome runScenario(const std::string& scenario, const std::string& url, const std::string& dbName) {
    return vtest::runBrowserScript("tests/browser/forms.browser.js", scenario + " " + url,
                                   120, "VIALUNA_TEST_DB='" + dbName + "'");
}

}  // namespace

// Outside the anonymous namespace: the tests derive from it in a unity batch.
class BrowserForms : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    }

    // Serves the first test screen (plain controls and dialogs).
    void serveControls() {
        server_ = std::make_unique<vtest::TestServer>([](TUniServerModule& m) {
            m.hooks().mainForm = [] { uitest::formTeste()->Show(); };
        });
    }

    // Serves the data screen over a fresh database with 120 clients and two bus models.
    void serveData() {
        db_ = std::make_unique<vtest::FreshDatabase>("browser");
        db::Connection c(db_->settings());
        std::string sql = "INSERT INTO cliente (nome, cpf, ativo) VALUES ";
        for (int i = 1; i <= 120; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "CLIENTE %03d", i);
            sql += std::string(i > 1 ? "," : "") + "('" + name + "', '', '" + (i % 10 == 0 ? "N" : "S") + "')";
        }
        c.execute(sql);
        c.execute("INSERT INTO modelo_onibus (descricao, lugares) VALUES ('LEITO', 44), ('EXECUTIVO', 46)");
        const config::Database settings = db_->settings();
        server_ = std::make_unique<vtest::TestServer>([settings](TUniServerModule& m) {
            m.hooks().createModule = [settings] { return std::make_unique<uitest::TestDataModule>(settings); };
            // Signed in at once (uploads are taken only from signed-in sessions).
            m.hooks().loginForm = [] {};
            m.hooks().mainForm = [] { uitest::formDados()->Show(); };
        });
    }

    std::string scalar(const std::string& sql) {
        db::Connection c(db_->settings());
        const auto rows = c.query(sql);
        return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
    }

    void run(const std::string& scenario) {
        const vtest::ScriptOutcome o = runScenario(scenario, server_->pageUrl(), db_ ? db_->settings().name : std::string());
        EXPECT_EQ(o.status, 0) << o.output;
    }

    std::unique_ptr<vtest::FreshDatabase> db_;
    std::unique_ptr<vtest::TestServer> server_;
};

TEST_F(BrowserForms, ControlsCaptionsColourClassesKeysAndAHandCraftedDisabledClick) {
    serveControls();
    run("controls");
}

TEST_F(BrowserForms, ALostServerIsSaidAndOnceItAnswersThePageReloadsOrGoesOn) {
    serveControls();
    run("connection");
}

TEST_F(BrowserForms, ModalStackTwoDeepWithAWaitingQuestionInside) {
    serveControls();
    run("modals");
}

TEST_F(BrowserForms, GridPagesSortsAndEditsThroughTheRowEditorAndNavigator) {
    serveData();
    run("grid");
    EXPECT_EQ(scalar("SELECT count(*) FROM cliente WHERE nome = 'CLIENTE EDITADO'"), "1");
    EXPECT_EQ(scalar("SELECT ativo FROM cliente WHERE nome = 'NOVO PELO NAVEGADOR'"), "S");
}

TEST_F(BrowserForms, UploadDownloadAndUrlFrame) {
    serveData();
    run("files");
    EXPECT_EQ(scalar("SELECT length(imagem) FROM modelo_onibus WHERE descricao = 'EXECUTIVO'"), "70");
}
