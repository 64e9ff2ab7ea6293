// The login screen through the test driver: its look, the sign-in against real users (hashed and
// carried-over plain passwords), Enter, and the footer link.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "config/settings.h"
#include "db/dataset.h"
#include "shell/sign_in.h"
#include "session/main_module.h"
#include "shell/login_form.h"
#include "session/password.h"
#include "tests/screens/shell_screens.h"

using Json = nlohmann::json;
using ui::testing::Driver;

namespace {

struct SessionValues {
    int usuario = 0;
    std::string nomeusuario;
    bool supervisor = false;
    bool operator==(const SessionValues&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SessionValues& s) {
    return os << "{" << s.usuario << ", \"" << s.nomeusuario << "\", " << s.supervisor << "}";
}

SessionValues sessionValues(Driver& d) {
    return d.get<SessionValues>([] {
        const auto& m = session::UniMainModule();
        return SessionValues{m._usuario, m._nomeusuario, m._supervisor};
    });
}

class LoginTest : public ::testing::Test {
protected:
    vtest::ShellScreens screens{"login"};

    // After a refused sign-in: the message, the focus back in usuario with its text selected,
    // the boxes as typed, the session still empty.
    void expectRefused(Driver& d, const std::string& login, const std::string& password) {
        EXPECT_EQ(d.messageTexts(), std::vector<std::string>{"Usuário ou senha incorretos!"});
        EXPECT_EQ(d.topForm(), "TUniLoginForm1");
        EXPECT_FALSE(d.showing("TMainForm"));
        EXPECT_EQ(d.focused(), "usuario");
        EXPECT_TRUE(d.selectedAll());
        EXPECT_EQ(d.get<std::string>([] { return shell::UniLoginForm1()->usuario->Text(); }), login);
        EXPECT_EQ(d.get<std::string>([] { return shell::UniLoginForm1()->senha->Text(); }), password);
        EXPECT_EQ(sessionValues(d), SessionValues{});
    }
};

}  // namespace

TEST_F(LoginTest, ScreenLayoutCaptionsAndLook) {
    auto d = screens.open();
    EXPECT_EQ(d->forms(), std::vector<std::string>{"TUniLoginForm1"});
    const auto& form = d->control("TUniLoginForm1");
    EXPECT_EQ(form.props.value("caption", ""), ":: NORDELIS :: ");
    EXPECT_EQ(form.props.value("width", 0), 340);
    EXPECT_EQ(form.props.value("height", 0), 492);
    EXPECT_EQ(form.props.value("border", true), false);
    EXPECT_EQ(form.props.value("color", ""), "#FFFFFF");
    EXPECT_EQ(form.props["font"], (Json{{"name", "Verdana"}, {"size", 16}}));
    EXPECT_EQ(form.props.value("keyPreview", false), true);
    EXPECT_EQ(form.props.value("enterNext", false), true);

    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 80);
    EXPECT_EQ(d->prop("UniContainerPanel1", "color"), "#009D4F");
    EXPECT_EQ(d->prop("UniContainerPanel1", "cls"), "header-custom");
    EXPECT_EQ(d->prop("UniLabel4", "html"), true);
    EXPECT_EQ(d->prop("UniLabel4", "align"), "client");
    EXPECT_EQ(d->caption("UniLabel4"),
              "<p class=\"h3 text-center\" style=\"margin-top: 5px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b>CONTROLE DE PACOTES</b></p>");

    // Top to bottom (the footer docks at the bottom, the picture takes what is left).
    std::vector<std::string> order;
    for (const char* name : {"UniContainerPanel1", "UniGroupBox2", "UniLabel1", "usuario", "UniLabel2", "senha",
                             "UniBitBtn1", "UniGroupBox1", "UniLabel3", "UniImage2"})
        order.push_back(d->control(name).id);
    EXPECT_EQ(form.children, order);
    // Items 2 to 8 span the width inside 10 px margins.
    struct Item {
        std::string name;
        int height;
    };
    for (const Item& i : {Item{"UniGroupBox2", 3}, Item{"UniLabel1", 20}, Item{"usuario", 35}, Item{"UniLabel2", 20},
                          Item{"senha", 35}, Item{"UniBitBtn1", 50}, Item{"UniGroupBox1", 3}}) {
        EXPECT_EQ(d->prop(i.name, "align"), "top") << i.name;
        EXPECT_EQ(d->prop(i.name, "margins"), (Json{10, 10, 10, 0})) << i.name;
        EXPECT_EQ(d->prop(i.name, "height"), i.height) << i.name;
    }
    EXPECT_EQ(d->caption("UniLabel1"), "Usuário");
    EXPECT_EQ(d->caption("UniLabel2"), "Senha");
    EXPECT_EQ(d->prop("UniLabel1", "font"), (Json{{"color", "#000000"}, {"size", 16}}));
    EXPECT_EQ(d->prop("UniGroupBox2", "caption"), Json());

    EXPECT_EQ(d->text("usuario"), "");
    EXPECT_EQ(d->prop("usuario", "placeholder"), "Login...");
    EXPECT_EQ(d->prop("usuario", "charCase"), "upper");
    EXPECT_EQ(d->prop("usuario", "font").value("name", ""), "Verdana");
    EXPECT_EQ(d->prop("usuario", "font").value("size", 0), 15);
    EXPECT_FALSE(d->prop("usuario", "font").value("bold", false));
    EXPECT_EQ(d->byLabel("Usuário").name, "usuario");
    EXPECT_EQ(d->text("senha"), "");
    EXPECT_EQ(d->prop("senha", "placeholder"), "Senha...");
    EXPECT_EQ(d->prop("senha", "password"), true);
    EXPECT_EQ(d->prop("senha", "font").value("name", ""), "Verdana");
    EXPECT_EQ(d->prop("senha", "font").value("size", 0), 15);
    EXPECT_FALSE(d->prop("senha", "font").value("bold", false));
    EXPECT_EQ(d->byLabel("Senha").name, "senha");

    EXPECT_EQ(d->caption("UniBitBtn1"), "<i class=\"fa fa-check-square fa-2x\"></i> Entrar");
    EXPECT_EQ(d->prop("UniBitBtn1", "cls"), "BotaoCinza");
    EXPECT_EQ(d->prop("UniBitBtn1", "font"), (Json{{"name", "Verdana"}, {"size", 21}, {"bold", true}, {"color", "#FFFFFF"}}));

    EXPECT_EQ(d->prop("UniImage2", "url"), "/files/vialuna.jpeg");
    EXPECT_EQ(d->prop("UniImage2", "align"), "client");
    EXPECT_EQ(d->prop("UniImage2", "stretch"), true);
    EXPECT_EQ(d->prop("UniImage2", "margins"), (Json{0, 10, 0, 0}));

    EXPECT_EQ(d->prop("UniLabel3", "align"), "bottom");
    EXPECT_EQ(d->caption("UniLabel3"), "Desenvolvido por KAMBRIX - Versão: 1.0.1.13");
    EXPECT_EQ(d->focused(), "usuario");
}

// Each row: the users in the table, what is typed, and who signs in (codigo 0: refused).
TEST_F(LoginTest, SignInTable) {
    const std::string hashS = session::hashPassword("segredo");
    struct User {
        std::string login;
        std::optional<std::string> senha;
        std::string ativo, supervisor;
    };
    // codigo = position + 1
    const std::vector<User> users = {
        {"MARIA", hashS, "S", "S"},                           // 1 supervisor
        {"JOSE", session::hashPassword("abc"), "N", "S"},        // 2 inactive
        {"ANA", session::hashPassword("123"), "S", "s"},         // 3 lower-case s: no supervisor
        {"DUPLO", session::hashPassword("x"), "S", "N"},         // 4 two rows match: the first wins
        {"DUPLO", session::hashPassword("x"), "S", "S"},         // 5
        {"OUTRO", session::hashPassword("a"), "S", "N"},         // 6 same login, other passwords
        {"OUTRO", session::hashPassword("b"), "S", "S"},         // 7
        {"", session::hashPassword(""), "S", "N"},               // 8 both empty (stored before the rule)
        {"NULO", std::nullopt, "S", "S"},                      // 9 no password at all
        {"A\"B\\C", session::hashPassword("p\"q\\r'"), "S", ""},  // 10 quotes and backslashes
        {"VAZIO", session::hashPassword(""), "S", "N"},          // 11 empty password (stored before the rule)
        {"SEM", hashS, "", "S"},                               // 12 ativo empty
    };
    for (const User& u : users) screens.addUser(u.login, u.senha, u.ativo, u.supervisor);
    const std::string before = screens.usuarioTable();

    struct Case {
        std::string what, login, password;
        SessionValues signedIn;  // usuario 0: refused
    };
    const std::vector<Case> cases = {
        {"right password", "MARIA", "segredo", {1, "MARIA", true}},
        {"login typed in lower case", "maria", "segredo", {1, "MARIA", true}},
        {"wrong password", "MARIA", "segredo2", {}},
        {"password in another case", "MARIA", "SEGREDO", {}},
        {"unknown login", "MARTA", "segredo", {}},
        {"inactive user", "JOSE", "abc", {}},
        {"ativo empty", "SEM", "segredo", {}},
        {"lower-case s is no supervisor", "ANA", "123", {3, "ANA", false}},
        {"two matching rows: the first", "DUPLO", "x", {4, "DUPLO", false}},
        {"first row whose password matches", "OUTRO", "b", {7, "OUTRO", true}},
        {"an empty password never signs in, even one stored so", "", "", {}},
        {"empty password of another login", "", "x", {}},
        {"empty password", "VAZIO", "", {}},
        {"NULL password never matches", "NULO", "", {}},
        {"quotes and backslashes as typed", "A\"B\\C", "p\"q\\r'", {10, "A\"B\\C", false}},
        {"a double quote cannot widen the login", "MARIA\" or \"1\"=\"1", "segredo", {}},
        {"a double quote cannot widen the password", "MARIA", "\" or \"1\"=\"1", {}},
        {"a backslash cannot eat the closing quote", "MARIA\\", "\\", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = screens.open();
        vtest::signIn(*d, c.login, c.password);
        if (c.signedIn.usuario == 0) {
            std::string typed = c.login;
            for (char& ch : typed) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
            expectRefused(*d, typed, c.password);
        } else {
            EXPECT_EQ(d->messageTexts(), std::vector<std::string>{});
            EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
            EXPECT_EQ(sessionValues(*d), c.signedIn);
        }
    }
    // Hashed passwords stay as they were; failed attempts leave no trace.
    EXPECT_EQ(screens.usuarioTable(), before);
}

TEST_F(LoginTest, ALoginTypedInLowerCaseReachesTheServerInUpperCase) {
    screens.addUser("MARIA", session::hashPassword("s"), "S", "N");
    auto d = screens.open();
    // Sent by hand in lower case, as a browser without the upper-casing script would.
    d->send(Json{{"type", "click"}, {"id", d->control("UniBitBtn1").id}},
            Json{{d->control("usuario").id, "maria"}, {d->control("senha").id, "s"}});
    EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
    EXPECT_EQ(sessionValues(*d), (SessionValues{1, "MARIA", false}));
}

TEST_F(LoginTest, APlainPasswordSignsInOnceAndIsStoredAsAHashThen) {
    const int pedro = screens.addUser("PEDRO", "Velha#1", "S", "S");
    // Same login: an older plain row with another password, then the one that will match.
    const int first = screens.addUser("JOAO", "outra", "S", "N");
    const int second = screens.addUser("JOAO", "minha", "S", "S");

    {
        // A wrong password, even one equal but for case or blanks, is refused and leaves it plain.
        for (const std::string wrong : {"velha#1", "Velha#1 ", "Velha"}) {
            auto d = screens.open();
            vtest::signIn(*d, "PEDRO", wrong);
            EXPECT_EQ(d->topForm(), "TUniLoginForm1") << wrong;
        }
        EXPECT_EQ(screens.scalar("select senha from usuario where codigo = " + std::to_string(pedro)), "Velha#1");
    }
    {
        auto d = screens.open();
        vtest::signIn(*d, "PEDRO", "Velha#1");
        EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
        EXPECT_EQ(sessionValues(*d), (SessionValues{pedro, "PEDRO", true}));
    }
    const std::string stored = screens.scalar("select senha from usuario where codigo = " + std::to_string(pedro));
    EXPECT_TRUE(session::isPasswordHash(stored)) << stored;
    EXPECT_EQ(stored.find("Velha#1"), std::string::npos);
    EXPECT_TRUE(session::verifyPassword("Velha#1", stored));
    {
        // The next sign-in goes through the hash; a wrong password still fails.
        auto d = screens.open();
        vtest::signIn(*d, "PEDRO", "Velha#1");
        EXPECT_EQ(sessionValues(*d), (SessionValues{pedro, "PEDRO", true}));
        auto e = screens.open();
        vtest::signIn(*e, "PEDRO", "Velha#2");
        EXPECT_EQ(e->topForm(), "TUniLoginForm1");
    }
    {
        // Only the row that signed in is re-stored.
        auto d = screens.open();
        vtest::signIn(*d, "JOAO", "minha");
        EXPECT_EQ(sessionValues(*d), (SessionValues{second, "JOAO", true}));
        EXPECT_EQ(screens.scalar("select senha from usuario where codigo = " + std::to_string(first)), "outra");
        EXPECT_TRUE(session::isPasswordHash(
            screens.scalar("select senha from usuario where codigo = " + std::to_string(second))));
    }
}

TEST_F(LoginTest, EnterMovesOnInUsuarioAndSignsInFromSenha) {
    screens.addUser("MARIA", session::hashPassword("segredo"), "S", "S");
    auto d = screens.open();
    d->type("usuario", "maria");
    // Enter in usuario moves on to senha; nothing signs in.
    d->key("usuario", 13);
    EXPECT_EQ(d->focused(), "senha");
    EXPECT_EQ(d->topForm(), "TUniLoginForm1");
    EXPECT_TRUE(d->messages().empty());
    d->type("senha", "segredo");
    // Another key in senha does nothing.
    d->key("senha", 65);
    EXPECT_EQ(d->topForm(), "TUniLoginForm1");
    // A wrong password with Enter shows the message like the button does.
    d->type("senha", "errada");
    d->key("senha", 13);
    EXPECT_EQ(d->lastMessage(), "Usuário ou senha incorretos!");
    EXPECT_EQ(d->focused(), "usuario");
    d->type("senha", "segredo");
    d->key("senha", 13);
    EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
    EXPECT_EQ(sessionValues(*d), (SessionValues{1, "MARIA", true}));
}

TEST_F(LoginTest, FooterTurnsBoldUnderThePointerAndOpensTheMakersSite) {
    auto d = screens.open();
    EXPECT_FALSE(d->prop("UniLabel3", "font").value("bold", false));
    d->mouseEnter("UniLabel3");
    EXPECT_TRUE(d->prop("UniLabel3", "font").value("bold", false));
    d->mouseLeave("UniLabel3");
    EXPECT_FALSE(d->prop("UniLabel3", "font").value("bold", false));
    d->click("UniLabel3");
    EXPECT_EQ(d->opened(), std::vector<std::string>{config::current().siteUrl});
    // The session is not affected.
    EXPECT_EQ(d->topForm(), "TUniLoginForm1");
    EXPECT_TRUE(d->messages().empty());
}

namespace {

// The time of one refused signIn for this login and password.
double signInMs(Driver& d, const std::string& login, const std::string& password) {
    return d.get<double>([&] {
        db::Dataset qaux(session::UniMainModule().conexao, "qaux");
        const auto start = std::chrono::steady_clock::now();
        const bool in = shell::signIn(qaux, login, password).has_value();
        EXPECT_FALSE(in) << login;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    });
}

}  // namespace

TEST_F(LoginTest, EveryRefusalTakesAsLongAsAWrongPassword) {
    screens.addUser("MARIA", session::hashPassword("segredo1"), "S", "S");
    screens.addUser("JOSE", session::hashPassword("segredo1"), "N", "S");
    screens.addUser("NULO", std::nullopt, "S", "N");
    screens.addUser("VAZIA", "", "S", "N");
    screens.addUser("PLANA", "Velha#123", "S", "N");
    auto d = screens.open();
    signInMs(*d, "MARIA", "errada");  // the first hash of the process makes its reference hash
    struct Case {
        const char* what;
        std::string login, password;
    };
    for (const Case& c : {Case{"unknown login", "NINGUEM", "errada"}, Case{"inactive user", "JOSE", "segredo1"},
                          Case{"NULL password", "NULO", "errada"}, Case{"empty stored password", "VAZIA", "errada"},
                          Case{"empty password typed", "MARIA", ""}, Case{"plain password, wrong", "PLANA", "errada"}}) {
        // A wrong password and the case in turn, the fastest of five each: other work on the
        // machine only adds to a run's time and meets both alike. A refusal without the hash's
        // work would be a hundred times faster.
        double wrong = 1e9, ms = 1e9;
        for (int i = 0; i < 5; ++i) {
            wrong = std::min(wrong, signInMs(*d, "MARIA", "errada"));
            ms = std::min(ms, signInMs(*d, c.login, c.password));
        }
        ASSERT_GT(wrong, 1.0);
        EXPECT_GT(ms, wrong / 4) << c.what << ": " << ms << " ms against " << wrong << " ms";
        EXPECT_LT(ms, wrong * 4) << c.what << ": " << ms << " ms against " << wrong << " ms";
    }
}

TEST_F(LoginTest, AHashOfAnOlderCostIsStoredAtTodaysOnSignIn) {
    // What the earlier releases stored: argon2id at 64 MiB.
    char old[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str_alg(old, "Antiga#12", 9, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                    crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13),
              0);
    const int codigo = screens.addUser("ANTIGO", std::string(old), "S", "N");
    EXPECT_TRUE(session::needsRehash(old));
    auto d = screens.open();
    vtest::signIn(*d, "ANTIGO", "Antiga#12");
    EXPECT_EQ(sessionValues(*d), (SessionValues{codigo, "ANTIGO", false}));
    const std::string stored = screens.scalar("select senha from usuario where codigo = " + std::to_string(codigo));
    EXPECT_NE(stored, old);
    EXPECT_NE(stored.find("$m=19456,t=2,p=1$"), std::string::npos) << stored;
    EXPECT_FALSE(session::needsRehash(stored));
    EXPECT_TRUE(session::verifyPassword("Antiga#12", stored));
    // A hash at today's cost is left as it is.
    auto e = screens.open();
    vtest::signIn(*e, "ANTIGO", "Antiga#12");
    EXPECT_EQ(screens.scalar("select senha from usuario where codigo = " + std::to_string(codigo)), stored);
}

TEST(SignInThrottle, FiveFailuresThenAGrowingWaitThatNeverLocksOut) {
    using namespace std::chrono;
    shell::SignInThrottle t;
    const auto t0 = shell::SignInThrottle::Clock::now();
    const auto at = [&](int s) { return t0 + seconds(s); };
    // The wait before each attempt, after so many failures of this login from this address.
    const std::vector<long> expected = {0, 0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(t.delayFor("MARIA", "10.0.0.5", at(static_cast<int>(i))).count(), expected[i]) << i << " failures";
        t.failed("MARIA", "10.0.0.5", at(static_cast<int>(i)));
    }
    // The same login from elsewhere, and the same address for another login: both wait.
    EXPECT_EQ(t.delayFor("MARIA", "10.0.0.6", at(20)).count(), 30000);
    EXPECT_EQ(t.delayFor("JOSE", "10.0.0.5", at(20)).count(), 30000);
    // Another login from another address does not.
    EXPECT_EQ(t.delayFor("JOSE", "10.0.0.6", at(20)).count(), 0);
    // Failures older than 15 minutes are forgotten.
    EXPECT_EQ(t.delayFor("MARIA", "10.0.0.5", at(12 + 15 * 60)).count(), 0);
    // A success clears the login and the address.
    for (int i = 0; i < 6; ++i) t.failed("ANA", "10.0.0.7", at(100 + i));
    EXPECT_EQ(t.delayFor("ANA", "10.0.0.7", at(110)).count(), 2000);
    t.succeeded("ANA", "10.0.0.7");
    EXPECT_EQ(t.delayFor("ANA", "10.0.0.7", at(111)).count(), 0);
    // A session without a browser is counted by its login alone.
    for (int i = 0; i < 5; ++i) t.failed("PEDRO", "", at(200 + i));
    EXPECT_EQ(t.delayFor("PEDRO", "", at(210)).count(), 1000);
    EXPECT_EQ(t.delayFor("OUTRO", "", at(210)).count(), 0);
}

TEST_F(LoginTest, AfterFiveFailuresTheNextAttemptWaitsButTheRightPasswordStillSignsIn) {
    const int codigo = screens.addUser("LENTO", session::hashPassword("Certa#123"), "S", "N");
    auto d = screens.open();
    for (int i = 0; i < 5; ++i) vtest::signIn(*d, "LENTO", "errada" + std::to_string(i));
    const auto start = std::chrono::steady_clock::now();
    vtest::signIn(*d, "LENTO", "Certa#123");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_EQ(sessionValues(*d), (SessionValues{codigo, "LENTO", false}));
    EXPECT_EQ(d->messageTexts(), std::vector<std::string>(5, "Usuário ou senha incorretos!"));
}
