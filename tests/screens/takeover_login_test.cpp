// Signing in on a database taken over from an earlier installation (latin1, passwords in the
// clear, usuario.senha VARCHAR(30)) once `vialuna --setup` has run: a plain password signs in
// once and is stored as its hash, which then signs in.
#include <gtest/gtest.h>

#include <sstream>

#include "db/schema_upgrade.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "session/password.h"
#include "tests/support/old_installation.h"

using ui::testing::Driver;

namespace {

class TakeoverLogin : public ::testing::Test {
protected:
    void SetUp() override {
        std::ostringstream out;
        db::upgradeSchema(old.settings(), out);
    }

    std::unique_ptr<Driver> open() {
        ui::testing::DriverSetup s;
        const config::Database settings = old.settings();
        s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        s.loginForm = [] { shell::UniLoginForm1()->ShowModal(); };
        s.mainForm = [] { shell::MainForm()->Show(); };
        return std::make_unique<Driver>(std::move(s));
    }

    std::unique_ptr<Driver> signIn(const std::string& login, const std::string& password) {
        auto d = open();
        d->type("usuario", login);
        d->type("senha", password);
        d->click("UniBitBtn1");
        return d;
    }

    std::string senha(int codigo) {
        const auto rows = old.connection().query("SELECT senha FROM usuario WHERE codigo = " + std::to_string(codigo));
        return rows.at(0).at(0).value_or("NULL");
    }

    vtest::OldInstallation old{"takeover_login"};
};

TEST_F(TakeoverLogin, APlainAccentedPasswordSignsInOnceAndIsStoredHashed) {
    // The user's name and password carry accented letters stored in latin1.
    auto wrong = signIn("maria", "Maçã#2018");
    EXPECT_EQ(wrong->messageTexts(), std::vector<std::string>{"Usuário ou senha incorretos!"});
    EXPECT_EQ(senha(2), "Maçã#2019");

    auto d = signIn("maria", "Maçã#2019");
    EXPECT_EQ(d->messageTexts(), std::vector<std::string>{});
    EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
    EXPECT_EQ(d->get<std::string>([] { return session::UniMainModule()._nomeusuario; }), "MARIA");
    const std::string stored = senha(2);
    EXPECT_TRUE(session::isPasswordHash(stored)) << stored;
    EXPECT_GT(stored.size(), 30u);
    EXPECT_TRUE(session::verifyPassword("Maçã#2019", stored));

    // The hash signs in from now on; the others are untouched until they sign in.
    auto again = signIn("MARIA", "Maçã#2019");
    EXPECT_EQ(again->forms(), std::vector<std::string>{"TMainForm"});
    EXPECT_EQ(senha(2), stored);
    EXPECT_EQ(senha(1), "admin");
    auto admin = signIn("ADMIN", "admin");
    EXPECT_EQ(admin->forms(), std::vector<std::string>{"TMainForm"});
    EXPECT_TRUE(session::isPasswordHash(senha(1)));
    // An inactive user stays out, and keeps the password as it was.
    auto jose = signIn("JOSE", "antiga");
    EXPECT_EQ(jose->topForm(), "TUniLoginForm1");
    EXPECT_EQ(senha(3), "antiga");
}

TEST_F(TakeoverLogin, APlainPasswordTypedInAnotherCaseSignsInAsTheEarlierSystemTookItAndIsKeptAsTyped) {
    // Stored "admin": the earlier system's column compared it without regard to case.
    auto admin = signIn("ADMIN", "ADMIN");
    EXPECT_EQ(admin->forms(), std::vector<std::string>{"TMainForm"});
    const std::string stored = senha(1);
    EXPECT_TRUE(session::verifyPassword("ADMIN", stored));
    EXPECT_FALSE(session::verifyPassword("admin", stored));
    // Hashed now: the case counts from here on.
    EXPECT_EQ(signIn("ADMIN", "admin")->topForm(), "TUniLoginForm1");
    EXPECT_EQ(signIn("ADMIN", "ADMIN")->forms(), std::vector<std::string>{"TMainForm"});
}

}  // namespace
