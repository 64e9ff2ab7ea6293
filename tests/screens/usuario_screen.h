#pragma once
// The users screen over a database of its own: sessions of the program's own login screen and
// main menu, users put in by hand (passwords hashed as sign-in stores them), and the screen
// opened from the menu by a supervisor.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/testing/driver.h"
#include "tests/screens/shell_screens.h"

namespace vtest {

class UsuarioScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;  // only the supervisor CHEFE, password "chefe#1"

    // A new browser session signed in as `login`; fails the test when the sign-in is refused.
    std::unique_ptr<ui::testing::Driver> signedIn(const std::string& login, const std::string& password);
    // CHEFE signed in, with the users screen opened from the menu.
    std::unique_ptr<ui::testing::Driver> openUsuarios();
    // Whether a new session signs in with these.
    bool signsIn(const std::string& login, const std::string& password);

    // A user with a hashed password, or none (std::nullopt); returns its codigo.
    int addUser(const std::string& login, const std::string& nome, const std::optional<std::string>& password,
                const std::string& ativo = "S", const std::string& supervisor = "N");
    std::string scalar(const std::string& sql) { return screens_->scalar(sql); }
    std::string senhaOf(int codigo);
    // Types into the search box (and sets "Somente Ativos") and presses Pesquisar.
    static void search(ui::testing::Driver& d, const std::string& text, bool somenteAtivos = true);
    static std::vector<std::string> logins(const ui::testing::Driver& d);
    // Everything the page holds for the grid, as one text.
    static std::string gridText(const ui::testing::Driver& d);

    static ShellScreens* screens_;
    static std::string chefeHash_;
    int chefe_ = 0;
};

}  // namespace vtest
