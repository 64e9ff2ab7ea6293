/*
 * Starts driver sessions that run the real login and main forms against a fresh database, and
 * gives tests a separate connection to insert users and read back what the sessions stored. A test
 * adds its users first, then opens a session and signs in.
 */
#include "tests/screens/shell_screens.h"

#include "session/main_module.h"
#include "shell/login_form.h"
#include "shell/main_form.h"

namespace vtest {

ShellScreens::ShellScreens(const std::string& suffix) : fresh(suffix), conn(fresh.settings()) {}

std::unique_ptr<ui::testing::Driver> ShellScreens::open() { return open({}); }

std::unique_ptr<ui::testing::Driver> ShellScreens::open(const std::function<void(ui::testing::DriverSetup&)>& adjust) {
    ui::testing::DriverSetup s;
    // Runs before the assignments below, so a caller's own module, loginForm or mainForm would be
    // overwritten.
    if (adjust) adjust(s);
    const config::Database settings = fresh.settings();
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    s.loginForm = [] { shell::UniLoginForm1()->ShowModal(); };
    s.mainForm = [] { shell::MainForm()->Show(); };
    return std::make_unique<ui::testing::Driver>(std::move(s));
}

int ShellScreens::addUser(const std::string& login, const std::optional<std::string>& senha, const std::string& ativo,
                          const std::string& supervisor) {
    db::Params p;
    // The login also fills the nome column.
    p.add("login").setString(login);
    if (senha) p.add("senha").setString(*senha);
    else p.add("senha").setNull();
    p.add("ativo").setString(ativo);
    p.add("supervisor").setString(supervisor);
    return static_cast<int>(conn.run("insert into usuario (data, login, senha, ativo, nome, supervisor) values "
                                     "(current_date, :login, :senha, :ativo, :login, :supervisor)",
                                     p)
                                .insertId);
}

std::string ShellScreens::scalar(const std::string& sql) {
    const auto rows = conn.query(sql);
    // An empty result and a NULL value both come back as the text NULL.
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
}

std::string ShellScreens::usuarioTable() {
    // concat_ws skips NULL arguments, so a missing senha is written as ~ to keep its place.
    return scalar("select group_concat(concat_ws('|', codigo, data, login, ifnull(senha, '~'), ativo, nome, "
                  "supervisor) order by codigo separator '\\n') from usuario");
}

void signIn(ui::testing::Driver& d, const std::string& login, const std::string& password) {
    d.type("usuario", login);
    d.type("senha", password);
    d.click("UniBitBtn1");
}

}  // namespace vtest
