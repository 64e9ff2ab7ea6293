// Searching the users screen: part of a login or of a name, "Somente Ativos", typed quotes and
// wildcards as plain characters, sorting in memory, and the screen as a picker.
#include "tests/screens/usuario_screen.h"

#include "registers/usuario_form.h"
#include "session/main_module.h"

using vtest::UsuarioScreen;
using Names = std::vector<std::string>;

namespace {

// What a picker's close callback saw: modal result, code, name.
using Picked = std::tuple<int, int, std::string>;

TEST_F(UsuarioScreen, SearchFindsPartOfALoginOrOfANameInLoginOrder) {
    addUser("MSOUZA", "Maria Souza", "1");
    addUser("JOAO", "João Pereira", "1");
    addUser("PSOUZA", "Paulo Lima", "1", "N");
    addUser("ANA", "Ana Maria Braga", "1");
    addUser("X\"Y%Z_", "Caracteres", "1");
    auto d = openUsuarios();
    EXPECT_EQ(logins(*d), (Names{"ANA", "CHEFE", "JOAO", "MSOUZA", "X\"Y%Z_"}));

    struct Case {
        const char* typed;
        bool somenteAtivos;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"souza", true, {"MSOUZA"}},                 // the login and the name
        {"souza", false, {"MSOUZA", "PSOUZA"}},      // a retired user only without the box
        {"maria", true, {"ANA", "MSOUZA"}},          // in the name only, typed in small letters
        {"PEREIRA", true, {"JOAO"}},                 // the name only
        {"ch", true, {"CHEFE"}},                     // the login only
        {"lima", true, {}},
        {"lima", false, {"PSOUZA"}},
        {"\"", true, {"X\"Y%Z_"}},                   // quotes and wildcards as plain characters
        {"%", true, {"X\"Y%Z_"}},
        {"_", true, {"X\"Y%Z_"}},
        {"\" or \"1\"=\"1", true, {}},
        {"", false, {"ANA", "CHEFE", "JOAO", "MSOUZA", "PSOUZA", "X\"Y%Z_"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        search(*d, c.typed, c.somenteAtivos);
        EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
        EXPECT_EQ(logins(*d), c.expected);
    }
    // The box holds what was typed, in capitals.
    search(*d, "maria");
    EXPECT_EQ(d->text("edtpesquisa"), "MARIA");
}

TEST_F(UsuarioScreen, NoUserWithoutALoginIsListedNorSaved) {
    addUser("ANA", "Ana", "1");
    addUser("", "Sem Login", "1");
    screens_->conn.execute("insert into usuario (login, nome, ativo) values (NULL, 'Nulo', 'S'), (NULL, NULL, 'S')");
    auto d = openUsuarios();
    EXPECT_EQ(logins(*d), (Names{"ANA", "CHEFE"}));
    search(*d, "login", false);
    EXPECT_TRUE(logins(*d).empty());
    search(*d, "");
    d->navigate("UniDBNavigator3", "insert");
    d->editCell("gridUsuario", "nome", "Sem Login Ainda");
    d->postRow("gridUsuario");
    EXPECT_EQ(d->lastMessage(), "Atenção! Informe o login do usuário.");
    EXPECT_TRUE(d->editing("gridUsuario"));
    EXPECT_EQ(scalar("select count(*) from usuario where nome = 'Sem Login Ainda'"), "0");
    d->editCell("gridUsuario", "login", "NOVO");
    d->postRow("gridUsuario");
    EXPECT_FALSE(d->editing("gridUsuario"));
    EXPECT_EQ(scalar("select login from usuario where nome = 'Sem Login Ainda'"), "NOVO");
}

TEST_F(UsuarioScreen, ClearingAtivoHidesTheUserAtTheNextSearch) {
    const int ana = addUser("ANA", "Ana", "1");
    auto d = openUsuarios();
    EXPECT_EQ(logins(*d), (Names{"ANA", "CHEFE"}));
    d->clickCheck("gridUsuario", 0, "ativo");
    EXPECT_EQ(scalar("select ativo from usuario where codigo = " + std::to_string(ana)), "N");
    EXPECT_EQ(d->column("gridUsuario", "ativo"), (Names{"Não", "Sim"}));
    search(*d, "");
    EXPECT_EQ(logins(*d), Names{"CHEFE"});
    search(*d, "", false);
    EXPECT_EQ(d->column("gridUsuario", "ativo"), (Names{"Não", "Sim"}));
}

TEST_F(UsuarioScreen, SortingInMemoryKeepsTheCurrentRow) {
    addUser("BETO", "Zulmira", "1");
    addUser("ZORRO", "Abel", "1");
    auto d = openUsuarios();
    d->selectRow("gridUsuario", 2);
    ASSERT_EQ(d->column("gridUsuario", "login")[2], "ZORRO");
    d->sort("gridUsuario", "nome", true);
    EXPECT_EQ(d->column("gridUsuario", "nome"), (Names{"Abel", "CHEFE", "Zulmira"}));
    EXPECT_EQ(d->currentRow("gridUsuario"), 0);
    d->sort("gridUsuario", "login", false);
    EXPECT_EQ(logins(*d), (Names{"ZORRO", "CHEFE", "BETO"}));
    // Not sortable: nothing happens. The passwords' order would be their hashes'.
    for (const char* field : {"email", "senha"})
        for (const bool up : {true, false}) {
            d->sort("gridUsuario", field, up);
            EXPECT_EQ(logins(*d), (Names{"ZORRO", "CHEFE", "BETO"})) << field << up;
        }
}

TEST_F(UsuarioScreen, PickerDoubleClickHandsBackCodeAndName) {
    const int ana = addUser("ANA", "Ana Lúcia", "1");
    auto d = signedIn("CHEFE", "chefe#1");
    auto result = std::make_shared<Picked>(-1, -1, "");
    d->run([result] {
        registers::formUsuario()->_pesquisando = true;
        registers::formUsuario()->ShowModal([result](ui::TUniForm* sender, int modalResult) {
            auto* f = static_cast<registers::TformUsuario*>(sender);
            *result = {modalResult, f->_codigo, f->_nome};
        });
    });
    d->dblclickRow("gridUsuario", 0);
    EXPECT_FALSE(d->showing("TformUsuario"));
    EXPECT_EQ(d->get<Picked>([result] { return *result; }),
              std::make_tuple(int(ui::mrOk), ana, std::string("Ana Lúcia")));

    // From the menu it is a plain register: a double click edits the row.
    d->click("usuarios");
    EXPECT_FALSE(d->get<bool>([] { return registers::formUsuario()->_pesquisando; }));
    d->dblclickRow("gridUsuario", 0);
    EXPECT_TRUE(d->showing("TformUsuario"));
    EXPECT_TRUE(d->editing("gridUsuario"));
}

}  // namespace
