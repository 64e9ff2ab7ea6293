// The users and bus models screens through the real page (registers.browser.js drives Chromium):
// a password set in the grid signs in and is stored only as its hash; a picture uploaded to a
// bus model is stored as sent and shown.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/connection.h"
#include "session/password.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

namespace {

// Both tests take the same path: seed a fresh database, start the program's server on it, give the
// page address and a mode word to one shared script, then read the tables through their own
// connection. The script's exit status is only EXPECTed, so the table checks still run and report
// when the script fails.
TEST(BrowserRegisters, APasswordSetInTheUsersGridSignsIn) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserusuarios");
    db::Connection conn(fresh.settings());
    // Both passwords are seeded as plain text, so a hash in VENDEDOR's row at the end must have
    // been written during the run.
    conn.execute("insert into usuario (login, senha, ativo, nome, supervisor) values "
                 "('CHEFE', 'Chefe#1', 'S', 'Chefe', 'S'), ('VENDEDOR', 'venda 2', 'S', 'Vendedor', 'N')");
    const auto server = vtest::programServer(fresh.settings());
    const vtest::ScriptOutcome run = vtest::runBrowserScript("tests/browser/registers.browser.js", server->pageUrl() + " usuarios", 150);
    EXPECT_EQ(run.status, 0) << run.output;
    const auto rows = conn.query("select senha from usuario where login = 'VENDEDOR'");
    // These two are ASSERTs because the lines below dereference the value.
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0][0].has_value());
    EXPECT_TRUE(session::isPasswordHash(*rows[0][0])) << *rows[0][0];
    EXPECT_TRUE(session::verifyPassword("Nova#Senha9", *rows[0][0]));
}

TEST(BrowserRegisters, APictureUploadedToABusModelIsStoredAndShown) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browsermodelos");
    db::Connection conn(fresh.settings());
    conn.execute("insert into usuario (login, senha, ativo, nome, supervisor) values ('CHEFE', 'Chefe#1', 'S', 'Chefe', 'S')");
    conn.execute("insert into modelo_onibus (descricao, lugares) values ('LEITO', 44), ('EXECUTIVO', 46)");
    // The file name contains a space, which is why the path goes to the script inside single
    // quotes.
    const std::string picture = VIALUNA_TEST_FILES_DIR "/frente onibus.jpg";
    const auto server = vtest::programServer(fresh.settings());
    const vtest::ScriptOutcome run =
        vtest::runBrowserScript("tests/browser/registers.browser.js", server->pageUrl() + " modelos '" + picture + "'", 150);
    EXPECT_EQ(run.status, 0) << run.output;

    std::ifstream f(picture, std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    const auto rows = conn.query("select descricao, lugares, hex(imagem) from modelo_onibus order by codigo");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].value_or(""), "LEITO");
    EXPECT_EQ(rows[0][1].value_or(""), "44");
    std::string hex;
    static const char digits[] = "0123456789ABCDEF";
    // The loop matches the server's hex(): byte 0xD8 gives digits[13] and digits[8], "D8". A
    // signed char would make that byte negative and index before the array.
    for (unsigned char c : bytes.str()) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_EQ(rows[0][2].value_or("NULL"), hex);
    // The second model must stay without a picture, which shows the upload reached one row only.
    EXPECT_FALSE(rows[1][2].has_value());
}

}  // namespace
