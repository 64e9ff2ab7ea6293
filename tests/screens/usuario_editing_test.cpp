// Creating and editing users in the grid: a new user starts active and cannot sign in before a
// password is set; a password typed in the row editor is stored as its hash and never comes
// back to the page; one left untouched is kept; retiring a user refuses the next sign-in and
// ends the user's open sessions at their next request; the supervisor flag.
#include "tests/screens/usuario_screen.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "session/main_module.h"
#include "session/password.h"

using vtest::UsuarioScreen;
using Names = std::vector<std::string>;

namespace {

// One user goes through both ways of posting: the navigator inserts it without a password, then
// the row editor gives it one. Sign-in is tried after each step, so the only thing that changes
// between refusal and success is senha.
TEST_F(UsuarioScreen, ANewUserIsActiveAndSignsInOnlyOnceAPasswordIsSet) {
    auto d = openUsuarios();
    d->navigate("UniDBNavigator3", "insert");
    ASSERT_TRUE(d->editing("gridUsuario"));
    EXPECT_EQ(d->prop("gridUsuario", "data")["editing"]["values"]["ativo"], true);
    EXPECT_EQ(d->prop("gridUsuario", "data")["editing"]["values"]["senha"], "");
    d->editCell("gridUsuario", "login", "NOVATO");
    d->editCell("gridUsuario", "nome", "Novato da Silva");
    d->editCell("gridUsuario", "email", "novato@exemplo.com.br");
    d->navigate("UniDBNavigator3", "post");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_FALSE(d->editing("gridUsuario"));
    // concat_ws leaves NULL arguments out without a gap, so ifnull gives the two nullable columns
    // a visible mark. The expected "S|NULL|-" thus shows that the post stored a NULL password, not
    // an empty text or the hash of one.
    EXPECT_EQ(scalar("select concat_ws('|', login, nome, email, ativo, ifnull(senha, 'NULL'), ifnull(supervisor, '-')) "
                     "from usuario where login = 'NOVATO'"),
              "NOVATO|Novato da Silva|novato@exemplo.com.br|S|NULL|-");
    // Listed with an empty password cell: none is set.
    const int row = d->column("gridUsuario", "login")[0] == "NOVATO" ? 0 : 1;
    // The table holds just CHEFE and NOVATO, so when NOVATO is not at row 0 it is at row 1.
    EXPECT_EQ(d->column("gridUsuario", "senha")[static_cast<std::size_t>(row)], "");

    // No password: no sign-in, whatever is typed.
    EXPECT_FALSE(signsIn("NOVATO", ""));
    // The word NULL is tried because a missing password turned into text somewhere on the way
    // would match it.
    EXPECT_FALSE(signsIn("NOVATO", "NULL"));

    d->dblclickRow("gridUsuario", row);
    d->editCell("gridUsuario", "senha", "Primeira#1");
    d->postRow("gridUsuario");
    EXPECT_TRUE(session::isPasswordHash(scalar("select senha from usuario where login = 'NOVATO'")));
    EXPECT_TRUE(signsIn("NOVATO", "Primeira#1"));
    // Having a password does not open the way for an empty one.
    EXPECT_FALSE(signsIn("NOVATO", ""));
}

TEST_F(UsuarioScreen, ANewPasswordShorterThanTheMinimumIsRefusedAndNothingIsWritten) {
    const int ana = addUser("ANA", "Ana", "antiga");
    const std::string before = senhaOf(ana);
    auto d = openUsuarios();
    // Row 0 is ANA, as the list runs by login and ANA comes before CHEFE.
    d->dblclickRow("gridUsuario", 0);
    // Seven characters, one of them accented: still one short of eight.
    d->editCell("gridUsuario", "senha", "Çurta#1");
    // In UTF-8 the Ç takes two bytes, so "Çurta#1" is 7 characters but 8 bytes. A length check
    // that counted bytes would let it through.
    d->postRow("gridUsuario");
    EXPECT_EQ(d->lastMessage(), "Atenção! A senha deve ter pelo menos 8 caracteres.");
    // The refusal leaves the row open, which is why the longer password below is typed without
    // another double click.
    EXPECT_TRUE(d->editing("gridUsuario"));
    EXPECT_EQ(senhaOf(ana), before);
    d->editCell("gridUsuario", "senha", "Çurta#12");
    d->postRow("gridUsuario");
    EXPECT_FALSE(d->editing("gridUsuario"));
    EXPECT_TRUE(session::verifyPassword("Çurta#12", senhaOf(ana)));
}

TEST_F(UsuarioScreen, APasswordSetInTheGridSignsInAndIsNeverReadableInTheClear) {
    const int ana = addUser("ANA", "Ana", "antiga");
    const std::string before = senhaOf(ana);
    auto d = openUsuarios();
    // An ASSERT, because the steps below address ANA as row 0 and would change CHEFE if the order
    // were different.
    ASSERT_EQ(logins(*d), (Names{"ANA", "CHEFE"}));
    // The page holds a mask, never the stored hash.
    EXPECT_EQ(d->column("gridUsuario", "senha"), (Names{"••••••", "••••••"}));
    // Encoded Argon2 hashes begin with "$argon2". Looking for that in the dump of the whole grid
    // also catches a hash carried in a property that no cell displays.
    EXPECT_EQ(gridText(*d).find("$argon2"), std::string::npos);

    d->dblclickRow("gridUsuario", 0);
    ASSERT_TRUE(d->editing("gridUsuario"));
    // The editor opens blank although a password is set. Neither the mask nor the hash may be put
    // there, or posting the row could store it as the new password.
    EXPECT_EQ(d->editorText("gridUsuario", "senha"), "");
    EXPECT_EQ(gridText(*d).find("$argon2"), std::string::npos);
    d->editCell("gridUsuario", "senha", "Nova Senha#2");
    d->postRow("gridUsuario");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();

    // Stored as a fresh salted hash of what was typed, never as typed.
    const std::string stored = senhaOf(ana);
    // A changed value alone would not prove much, so the next checks add that it has the form of a
    // hash, does not contain the typed text and verifies against it.
    EXPECT_NE(stored, before);
    EXPECT_TRUE(session::isPasswordHash(stored)) << stored;
    EXPECT_EQ(stored.find("Nova Senha"), std::string::npos);
    EXPECT_TRUE(session::verifyPassword("Nova Senha#2", stored));
    // Searches the senha of the whole table, so the plain text would also be found if it had
    // landed on another user's row.
    EXPECT_EQ(scalar("select count(*) from usuario where senha like '%Nova Senha%'"), "0");
    // The reply to the post and the grid after it hold neither the password nor its hash.
    EXPECT_EQ(d->lastOps().dump().find("Nova Senha"), std::string::npos);
    // The exact stored hash is looked for here, not just its prefix, since the reply to the post
    // is where a freshly written row would be sent back.
    EXPECT_EQ(d->lastOps().dump().find(stored), std::string::npos);
    EXPECT_EQ(gridText(*d).find("Nova Senha"), std::string::npos);
    EXPECT_EQ(gridText(*d).find("$argon2"), std::string::npos);
    EXPECT_EQ(d->column("gridUsuario", "senha")[0], "••••••");
    d->dblclickRow("gridUsuario", 0);
    // Opening the row again checks the values sent to the editor after the change. The cancel that
    // follows closes it with nothing posted.
    EXPECT_EQ(d->prop("gridUsuario", "data")["editing"]["values"]["senha"], "");
    d->cancelRow("gridUsuario");

    EXPECT_TRUE(signsIn("ANA", "Nova Senha#2"));
    EXPECT_FALSE(signsIn("ANA", "antiga"));
}

// The cases run in order on one session and one row, so their changes add up and the query at the
// end can check them together: celular from the first, nome from the second, email from the third,
// supervisor from the last.
TEST_F(UsuarioScreen, APasswordLeftUntouchedIsKept) {
    const int ana = addUser("ANA", "Ana", "guardada");
    const std::string before = senhaOf(ana);
    auto d = openUsuarios();
    struct Case {
        const char* how;
        std::function<void(ui::testing::Driver&)> edit;
    };
    const std::vector<Case> cases = {
        {"row editor", [](ui::testing::Driver& d) {
             d.dblclickRow("gridUsuario", 0);
             d.editCell("gridUsuario", "celular", "(81) 99999-0000");
             d.postRow("gridUsuario");
         }},
        {"row editor, password box emptied", [](ui::testing::Driver& d) {
             d.dblclickRow("gridUsuario", 0);
             // Unlike the first case, this one does write to the password cell, but with an empty
             // text. An empty senha means "keep", so the row editor cannot be used to remove a
             // password.
             d.editCell("gridUsuario", "senha", "");
             d.editCell("gridUsuario", "nome", "Ana Beatriz");
             d.postRow("gridUsuario");
         }},
        {"navigator", [](ui::testing::Driver& d) {
             d.selectRow("gridUsuario", 0);
             d.navigate("UniDBNavigator3", "edit");
             d.editCell("gridUsuario", "email", "ana@exemplo.com.br");
             d.navigate("UniDBNavigator3", "post");
         }},
        {"supervisor flag", [](ui::testing::Driver& d) { d.clickCheck("gridUsuario", 0, "supervisor"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.edit(*d);
        EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
        // Compares the hashes themselves, not whether the password still verifies. Hashing is
        // salted, so even storing the same password again would give another text and fail here.
        EXPECT_EQ(senhaOf(ana), before);
    }
    EXPECT_EQ(scalar("select concat_ws('|', nome, celular, email, supervisor) from usuario where codigo = " + std::to_string(ana)),
              "Ana Beatriz|(81) 99999-0000|ana@exemplo.com.br|S");
    EXPECT_TRUE(signsIn("ANA", "guardada"));
}

TEST_F(UsuarioScreen, ARetiredUserCannotSignInAndOpenSessionsEndAtTheirNextRequest) {
    const int ana = addUser("ANA", "Ana", "ana#1");
    addUser("BETO", "Beto", "beto#1");
    // Two sessions of the same user, one left at the menu and one inside the clients screen, show
    // that the end does not depend on where the user is.
    auto anaAtMenu = signedIn("ANA", "ana#1");
    auto anaOnClients = signedIn("ANA", "ana#1");
    anaOnClients->click("clientes");
    auto beto = signedIn("BETO", "beto#1");

    auto d = openUsuarios();
    ASSERT_EQ(logins(*d), (Names{"ANA", "BETO", "CHEFE"}));
    // A click on the flag in the grid is stored at once, with no post: ativo goes from S to N in
    // the query below.
    d->clickCheck("gridUsuario", 0, "ativo");
    EXPECT_EQ(scalar("select ativo from usuario where codigo = " + std::to_string(ana)), "N");
    EXPECT_FALSE(signsIn("ANA", "ana#1"));

    // Ana's sessions end with the end page at their next request; what she asked for is not done.
    anaAtMenu->click("clientes");
    // left() gives the address the page was sent to, and stays empty while the session goes on, as
    // the checks for BETO and the supervisor show.
    EXPECT_EQ(anaAtMenu->left(), "/ended");
    EXPECT_FALSE(anaAtMenu->showing("TformCliente"));
    anaOnClients->click("btnFiltrar");
    EXPECT_EQ(anaOnClients->left(), "/ended");
    EXPECT_THROW(anaOnClients->click("btnFiltrar"), std::runtime_error);  // the session is gone
    // Others go on, the supervisor's too.
    beto->click("clientes");
    EXPECT_EQ(beto->left(), "");
    EXPECT_TRUE(beto->showing("TformCliente"));
    // The search is made with "Somente Ativos" off so that the retired ANA stays listed at row 0,
    // where the next click makes her active again.
    search(*d, "", false);
    EXPECT_EQ(d->left(), "");

    // Active again, she signs in and works.
    d->clickCheck("gridUsuario", 0, "ativo");
    EXPECT_EQ(scalar("select ativo from usuario where codigo = " + std::to_string(ana)), "S");
    // Needs a new session, since both of her earlier ones have ended.
    auto again = signedIn("ANA", "ana#1");
    again->click("clientes");
    EXPECT_EQ(again->left(), "");
    EXPECT_TRUE(again->showing("TformCliente"));
}

TEST_F(UsuarioScreen, RetiringThroughTheRowEditorEndsSessionsToo) {
    addUser("ANA", "Ana", "ana#1");
    auto ana = signedIn("ANA", "ana#1");
    auto d = openUsuarios();
    d->dblclickRow("gridUsuario", 0);
    // In the row editor the flag waits for the post and is written together with the name, unlike
    // the direct click on the grid. Both ways of retiring must end the open sessions.
    d->editCheck("gridUsuario", "ativo", false);
    d->editCell("gridUsuario", "nome", "Ana (saiu)");
    d->postRow("gridUsuario");
    // concat puts no separator between the two, so the N right after "(saiu)" is the value of
    // ativo.
    EXPECT_EQ(scalar("select concat(nome, ativo) from usuario where login = 'ANA'"), "Ana (saiu)N");
    EXPECT_FALSE(signsIn("ANA", "ana#1"));
    ana->click("clientes");
    EXPECT_EQ(ana->left(), "/ended");
}

TEST_F(UsuarioScreen, ADemotionOrRetirementMadeByAnotherProcessCountsAtTheNextClick) {
    // Another server process changes only the database, never this process's memory.
    const int beto = addUser("BETO", "Beto", "beto#1", "S", "S");
    const auto elsewhere = [&](const std::string& set) {
        screens_->conn.execute("update usuario set " + set + " where codigo = " + std::to_string(beto));
    };
    auto menu = signedIn("BETO", "beto#1");
    auto users = signedIn("BETO", "beto#1");
    users->click("usuarios");
    ASSERT_TRUE(users->showing("TformUsuario"));
    auto sales = signedIn("BETO", "beto#1");
    sales->click("clientes");
    ASSERT_TRUE(sales->showing("TformCliente"));

    elsewhere("supervisor = 'N'");
    // The screen for supervisors closes at his next click there, and the click does nothing.
    users->click("btnFiltrar");
    EXPECT_EQ(users->lastMessage(), "Atenção! Você não é mais supervisor: a tela foi fechada e nada foi feito.");
    EXPECT_FALSE(users->showing("TformUsuario"));
    EXPECT_EQ(users->left(), "");
    // The menu's buttons, still enabled on his page, open nothing and are disabled now.
    menu->click("pacotes");
    EXPECT_EQ(menu->lastMessage(), "Atenção! Esta função é só para supervisores.");
    EXPECT_FALSE(menu->showing("TformPacote"));
    EXPECT_FALSE(menu->enabled("pacotes"));
    // What every user may do goes on.
    sales->click("btnFiltrar");
    EXPECT_EQ(sales->left(), "");
    EXPECT_TRUE(sales->showing("TformCliente"));

    // Retired: every session of his ends at its next request, within the time between reads.
    elsewhere("ativo = 'N'");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    menu->click("clientes");
    EXPECT_EQ(menu->left(), "/ended");
    EXPECT_FALSE(menu->showing("TformCliente"));
    sales->click("btnFiltrar");
    EXPECT_EQ(sales->left(), "/ended");
}

// The menu shows the rights as they are read: made a supervisor on this process's users screen,
// or no longer one on another server's, a user's menu enables or disables its six buttons for
// supervisors at his next event, whatever it is, in every session of his.
TEST_F(UsuarioScreen, APromotionOrADemotionChangesTheMenusButtonsAtTheNextEvent) {
    const int beto = addUser("BETO", "Beto", "beto#1");
    const Names forSupervisors = {"clausulas", "usuarios", "Modeloonibus", "pacotes", "backup", "agencia"};
    const auto enabled = [&](const ui::testing::Driver& d) {
        Names out;
        for (const std::string& b : forSupervisors)
            if (d.enabled(b)) out.push_back(b);
        return out;
    };
    auto menu = signedIn("BETO", "beto#1");
    auto onClients = signedIn("BETO", "beto#1");
    onClients->click("clientes");
    ASSERT_TRUE(onClients->showing("TformCliente"));
    EXPECT_EQ(enabled(*menu), Names{});

    auto d = openUsuarios();
    ASSERT_EQ(logins(*d)[0], "BETO");
    d->clickCheck("gridUsuario", 0, "supervisor");
    EXPECT_EQ(scalar("select supervisor from usuario where login = 'BETO'"), "S");
    // Until a page of his sends something, it shows what it had.
    EXPECT_EQ(enabled(*menu), Names{});
    // Then its next event: here opening the clients screen over the menu, there a search.
    menu->click("clientes");
    EXPECT_TRUE(menu->showing("TformCliente"));
    EXPECT_EQ(enabled(*menu), forSupervisors);
    onClients->click("btnFiltrar");
    EXPECT_EQ(enabled(*onClients), forSupervisors);
    // The buttons work for him now.
    menu->click("UniButton1");
    menu->click("usuarios");
    EXPECT_TRUE(menu->showing("TformUsuario"));
    EXPECT_EQ(menu->lastMessage(), "");
    EXPECT_TRUE(signedIn("BETO", "beto#1")->enabled("usuarios"));

    // Demoted on another server: only the database changes. His screen for supervisors closes at
    // its next event, and the menu under it disables those buttons in the same reply; the other
    // session's menu follows at its next event once its rights are read again (at once here).
    onClients->run([] { session::UniMainModule().releituraDireitos = std::chrono::milliseconds(0); });
    screens_->conn.execute("update usuario set supervisor = 'N' where codigo = " + std::to_string(beto));
    menu->click("btnFiltrar");
    EXPECT_EQ(menu->lastMessage(), "Atenção! Você não é mais supervisor: a tela foi fechada e nada foi feito.");
    EXPECT_FALSE(menu->showing("TformUsuario"));
    EXPECT_EQ(enabled(*menu), Names{});
    EXPECT_EQ(enabled(*onClients), forSupervisors);
    onClients->click("btnFiltrar");
    EXPECT_EQ(enabled(*onClients), Names{});
    EXPECT_TRUE(onClients->showing("TformCliente"));
}

TEST_F(UsuarioScreen, TheLastActiveSupervisorCanBeNeitherRetiredNorDemoted) {
    const std::string refusal =
        "Atenção! Este é o último supervisor ativo: ele não pode ser desativado nem deixar de ser supervisor.";
    addUser("ANA", "Ana", "ana#1");
    addUser("EX", "Ex-chefe", "ex#1", "N", "S");  // a supervisor no longer active does not count
    // Takes the table's content as text, so that comparing two calls shows whether anything in it
    // was written.
    const auto table = [&] { return screens_->usuarioTable(); };
    const std::string before = table();
    auto d = openUsuarios();
    // Narrows the list so that row 0 is CHEFE. EX also has "chefe" in its name, but "Somente
    // Ativos" is on by default in search() and keeps it out.
    search(*d, "CHEFE");
    struct Case {
        const char* how;
        std::function<void(ui::testing::Driver&)> edit;
    };
    const Case cases[] = {
        {"supervisor flag", [](ui::testing::Driver& d) { d.clickCheck("gridUsuario", 0, "supervisor"); }},
        {"active flag", [](ui::testing::Driver& d) { d.clickCheck("gridUsuario", 0, "ativo"); }},
        {"row editor", [](ui::testing::Driver& d) {
             d.dblclickRow("gridUsuario", 0);
             d.editCheck("gridUsuario", "ativo", false);
             d.editCell("gridUsuario", "nome", "Chefe que sai");
             d.postRow("gridUsuario");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Drops the messages of the case before, as the check below expects the refusal exactly
        // once.
        d->clearMessages();
        c.edit(*d);
        EXPECT_EQ(d->messageTexts(), std::vector<std::string>{refusal});
        // In the row editor case this also covers the new name: a refused post writes none of the
        // row, not just the flag left out.
        EXPECT_EQ(table(), before);
        // A refused row post can leave the editor open, so it is closed before the next case works
        // on the same row.
        if (d->editing("gridUsuario")) d->cancelRow("gridUsuario");
    }
    EXPECT_TRUE(signsIn("CHEFE", "chefe#1"));

    // Two active supervisors retiring each other at once: one of them stays.
    addUser("CHEFA", "Chefa", "chefa#1", "S", "S");
    auto chefa = signedIn("CHEFA", "chefa#1");
    chefa->click("usuarios");
    for (auto* who : {d.get(), chefa.get()}) {
        // Both grids must list the two supervisors before the threads start, because the rows are
        // addressed by number: ANA 0, CHEFA 1, CHEFE 2. The first session was still narrowed to
        // CHEFE.
        search(*who, "", true);
        ASSERT_EQ(logins(*who), (Names{"ANA", "CHEFA", "CHEFE"}));
    }
    d->clearMessages();
    chefa->clearMessages();
    // Each demotes the other.
    std::thread first([&] { d->clickCheck("gridUsuario", 1, "supervisor"); });
    // If each request counted the active supervisors before the other had written, both would find
    // two, both would go ahead and none would remain. Counting and writing have to be one step as
    // seen by the other session.
    std::thread second([&] { chefa->clickCheck("gridUsuario", 2, "supervisor"); });
    // Both threads are joined before the messages are read, as the clicks fill them from those
    // threads.
    first.join();
    second.join();
    EXPECT_EQ(scalar("select count(*) from usuario where ativo = 'S' and supervisor = 'S'"), "1");
    // Two supervisors less one demotion leaves one, and the other request gets the single refusal.
    // Which of the two wins is left open.
    EXPECT_EQ(d->messageTexts().size() + chefa->messageTexts().size(), 1u);
}

}  // namespace

namespace {

TEST_F(UsuarioScreen, ALoginAnotherUserHasAsSignInComparesItIsRefused) {
    addUser("MARIA", "Maria", "Senha#2024");
    // Ordered by codigo so that the text is the same for the same rows, whatever order the
    // database reads them in.
    const std::string before = scalar("select group_concat(concat_ws('|', codigo, login) order by codigo) from usuario");
    auto d = openUsuarios();
    // New users: the same login however written, as sign-in would take it for MARIA's.
    for (const char* login : {"MARIA", "maria", "Maria ", "MARÍA"}) {
        // The spellings differ from MARIA by nothing, by case, by a trailing blank and by an
        // accent.
        SCOPED_TRACE(login);
        d->clearMessages();
        d->navigate("UniDBNavigator3", "insert");
        d->editCell("gridUsuario", "login", login);
        d->editCell("gridUsuario", "nome", "Outra");
        d->navigate("UniDBNavigator3", "post");
        // The message repeats the login as typed, not the one it clashes with: for "Maria " the
        // blank is in it too.
        EXPECT_EQ(d->lastMessage(), std::string("Atenção! O login ") + login + " já é usado por outro usuário: escolha outro.");
        EXPECT_TRUE(d->editing("gridUsuario"));
        d->cancelRow("gridUsuario");
        EXPECT_EQ(scalar("select group_concat(concat_ws('|', codigo, login) order by codigo) from usuario"), before);
    }
    // Another login is fine; giving it MARIA's afterwards is not.
    d->clearMessages();
    d->navigate("UniDBNavigator3", "insert");
    d->editCell("gridUsuario", "login", "MARIANA");
    d->editCell("gridUsuario", "nome", "Mariana");
    d->navigate("UniDBNavigator3", "post");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    const std::vector<std::string> logins = d->column("gridUsuario", "login");
    // The row is looked up instead of assumed, so the test does not depend on where a newly posted
    // user is placed in the grid.
    const auto at = std::find(logins.begin(), logins.end(), "MARIANA") - logins.begin();
    d->dblclickRow("gridUsuario", static_cast<int>(at));
    d->editCell("gridUsuario", "login", "maria");
    d->postRow("gridUsuario");
    EXPECT_EQ(d->lastMessage(), "Atenção! O login maria já é usado por outro usuário: escolha outro.");
    // The refused change left the row with its old login.
    EXPECT_EQ(scalar("select count(*) from usuario where login = 'MARIANA'"), "1");
}

TEST_F(UsuarioScreen, UsersWhoAlreadySharedALoginCanStillBeChangedAndOneGivenAnotherLogin) {
    // As an installation taken over may have them.
    const int um = addUser("JOAO", "João Um", "Senha#um1");
    addUser("JOAO", "João Dois", "Senha#dois2");
    auto d = openUsuarios();
    const std::vector<std::string> nomes = d->column("gridUsuario", "nome");
    // Found by nome, because the login is the same on both rows and cannot tell them apart.
    const auto at = std::find(nomes.begin(), nomes.end(), "João Um") - nomes.begin();
    d->dblclickRow("gridUsuario", static_cast<int>(at));
    // The login is left as it was, so its being shared must not stop the post. A check made on
    // each post, changed login or not, would lock both users against any edit.
    d->editCell("gridUsuario", "email", "um@agencia.com.br");
    d->postRow("gridUsuario");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    d->dblclickRow("gridUsuario", static_cast<int>(at));
    // JOAO1 belongs to nobody, so this is the way out of the shared login.
    d->editCell("gridUsuario", "login", "JOAO1");
    d->postRow("gridUsuario");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(scalar("select concat_ws('|', login, email) from usuario where codigo = " + std::to_string(um)),
              "JOAO1|um@agencia.com.br");
}

}  // namespace
