#pragma once
// A session of the program's first two screens over a fresh database, for the driver tests.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/support/fresh_database.h"

namespace vtest {

class ShellScreens {
public:
    explicit ShellScreens(const std::string& suffix);

    // A new browser session: the login screen first, the main screen once signed in.
    std::unique_ptr<ui::testing::Driver> open();
    // The same, for a browser set up further (its address, cookies, the program's folder).
    std::unique_ptr<ui::testing::Driver> open(const std::function<void(ui::testing::DriverSetup&)>& adjust);
    // Inserts a user as the earlier installation stored it; `senha` as given (plain or a hash),
    // std::nullopt for NULL. Returns its codigo.
    int addUser(const std::string& login, const std::optional<std::string>& senha, const std::string& ativo,
                const std::string& supervisor);
    std::string scalar(const std::string& sql);
    // Every column of every user, to see that nothing changed.
    std::string usuarioTable();

    FreshDatabase fresh;
    db::Connection conn;
};

// Types the login and password and presses Entrar.
void signIn(ui::testing::Driver& d, const std::string& login, const std::string& password);

}  // namespace vtest
