// Signing in through the real page: the program's two screens over a fresh database whose users
// hold plain passwords, as the earlier installation stored them; login.browser.js drives Chromium.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "config/settings.h"
#include "db/connection.h"
#include "session/main_module.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "session/password.h"
#include "tests/server/test_server.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

TEST(BrowserLogin, SupervisorAndOrdinaryUserSignInAndSeeTheirMenu) {
    if (!vtest::browserAvailable())
        GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserlogin");
    db::Connection conn(fresh.settings());
    conn.execute("insert into usuario (login, senha, ativo, nome, supervisor) values "
                 "('CHEFE', 'Chefe#1', 'S', 'Chefe', 'S'), ('VENDEDOR', 'venda 2', 'S', 'Vendedor', 'N')");
    const config::Database settings = fresh.settings();
    const auto server = vtest::programServer(settings);

    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/login.browser.js", server->pageUrl() + " '" + config::current().siteUrl + "'", 120);
    const std::string& output = run.output;
    EXPECT_EQ(run.status, 0) << output;

    // Both plain passwords are hashes now.
    for (const auto& row : conn.query("select login, senha from usuario order by codigo")) {
        ASSERT_TRUE(row[1].has_value());
        EXPECT_TRUE(session::isPasswordHash(*row[1])) << *row[0] << ": " << *row[1];
    }
}
