/*
 * Gives the users-screen tests a known starting table and the steps they share. One ShellScreens
 * and one hash of CHEFE's password serve the whole suite, while the table is emptied and CHEFE put
 * back before each test. Sessions are then opened through the real login screen, and users are
 * written or read directly in the database, so a test can compare what the page shows with what is
 * stored.
 */
#include "tests/screens/usuario_screen.h"

#include "session/password.h"

namespace vtest {

ShellScreens* UsuarioScreen::screens_ = nullptr;
std::string UsuarioScreen::chefeHash_;

void UsuarioScreen::SetUpTestSuite() {
    screens_ = new ShellScreens("usuarios");
    // Hashed once here, so SetUp() can insert CHEFE for each test without hashing again.
    chefeHash_ = session::hashPassword("chefe#1");
}

void UsuarioScreen::TearDownTestSuite() {
    delete screens_;
    screens_ = nullptr;
}

void UsuarioScreen::SetUp() {
    screens_->conn.execute("DELETE FROM usuario");
    chefe_ = screens_->addUser("CHEFE", chefeHash_, "S", "S");
}

std::unique_ptr<ui::testing::Driver> UsuarioScreen::signedIn(const std::string& login, const std::string& password) {
    auto d = screens_->open();
    signIn(*d, login, password);
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. The driver is
    // returned even after a refusal.
    EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"}) << login << " não entrou: " << d->lastMessage();
    return d;
}

std::unique_ptr<ui::testing::Driver> UsuarioScreen::openUsuarios() {
    auto d = signedIn("CHEFE", "chefe#1");
    d->click("usuarios");
    EXPECT_EQ(d->topForm(), "TformUsuario");
    return d;
}

bool UsuarioScreen::signsIn(const std::string& login, const std::string& password) {
    auto d = screens_->open();
    signIn(*d, login, password);
    return d->topForm() == "TMainForm";
}

int UsuarioScreen::addUser(const std::string& login, const std::string& nome, const std::optional<std::string>& password,
                           const std::string& ativo, const std::string& supervisor) {
    db::Params p;
    p.add("login").setString(login);
    p.add("nome").setString(nome);
    // No password is stored as NULL, which is different from the hash of an empty one.
    if (password) p.add("senha").setString(session::hashPassword(*password));
    else p.add("senha").setNull();
    p.add("ativo").setString(ativo);
    p.add("supervisor").setString(supervisor);
    return static_cast<int>(screens_->conn
                                .run("insert into usuario (data, login, senha, ativo, nome, supervisor) values "
                                     "(current_date, :login, :senha, :ativo, :nome, :supervisor)",
                                     p)
                                .insertId);
}

std::string UsuarioScreen::senhaOf(int codigo) {
    // A missing password comes back as the text "NULL".
    return scalar("select ifnull(senha, 'NULL') from usuario where codigo = " + std::to_string(codigo));
}

void UsuarioScreen::search(ui::testing::Driver& d, const std::string& text, bool somenteAtivos) {
    d.type("edtpesquisa", text);
    // The box is touched only when its state differs from the one wanted.
    if (d.checked("somenteativos") != somenteAtivos) d.check("somenteativos", somenteAtivos);
    d.click("btnFiltrar");
}

std::vector<std::string> UsuarioScreen::logins(const ui::testing::Driver& d) { return d.column("gridUsuario", "login"); }

std::string UsuarioScreen::gridText(const ui::testing::Driver& d) { return d.control("gridUsuario").props.dump(); }

}  // namespace vtest
