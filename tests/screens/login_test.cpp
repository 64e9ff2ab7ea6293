// The login screen through the test driver: its look, the sign-in against real users (hashed and
// carried-over plain passwords), Enter, and the footer link.
#include <gtest/gtest.h>

#include <sodium.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "config/settings.h"
#include "db/dataset.h"
#include "server/log.h"
#include "server/random.h"
#include "session/sign_in.h"
#include "session/main_module.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "session/password.h"
#include "tests/screens/shell_screens.h"
#include "tests/server/http_client.h"
#include "tests/server/test_server.h"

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

    EXPECT_EQ(d->prop("UniImage2", "url"), "/files/vialuna-login.jpeg");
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
        // A wrong password is refused and leaves it plain.
        for (const std::string wrong : {"Velha", "Velha#2", "Velha #1"}) {
            auto d = screens.open();
            vtest::signIn(*d, "PEDRO", wrong);
            EXPECT_EQ(d->topForm(), "TUniLoginForm1") << wrong;
        }
        EXPECT_EQ(screens.scalar("select senha from usuario where codigo = " + std::to_string(pedro)), "Velha#1");
    }
    {
        // As the earlier system compared it (the column's collation): another letter case, or
        // trailing blanks, sign in as they did there.
        auto d = screens.open();
        vtest::signIn(*d, "PEDRO", "VELHA#1");
        EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
        EXPECT_EQ(sessionValues(*d), (SessionValues{pedro, "PEDRO", true}));
    }
    // What was typed is what is kept, hashed; from now on it is compared exactly.
    const std::string stored = screens.scalar("select senha from usuario where codigo = " + std::to_string(pedro));
    EXPECT_TRUE(session::isPasswordHash(stored)) << stored;
    EXPECT_EQ(stored.find("Velha#1"), std::string::npos);
    EXPECT_TRUE(session::verifyPassword("VELHA#1", stored));
    EXPECT_FALSE(session::verifyPassword("Velha#1", stored));
    {
        // The next sign-in goes through the hash; a wrong password still fails.
        auto d = screens.open();
        vtest::signIn(*d, "PEDRO", "VELHA#1");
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
        const bool in = session::signIn(qaux, login, password).has_value();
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

TEST(SignInThrottle, FiveAttemptsThenAGrowingSpacingThatQueuesParallelAttempts) {
    using namespace std::chrono;
    using Keys = session::SignInThrottle::Keys;
    session::SignInThrottle t;
    const auto t0 = session::SignInThrottle::Clock::now();
    const auto at = [&](int s) { return t0 + seconds(s); };
    // One attempt after another, each as soon as it may: the wait before each.
    const Keys maria{"", "u:1:MARIA", "10.0.0.5"};
    const std::vector<long> expected = {0, 0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    auto now = t0;
    std::vector<long> waits;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto a = t.admit(maria, now);
        EXPECT_FALSE(a.refused) << i;
        waits.push_back(a.wait.count());
        now += a.wait;
    }
    EXPECT_EQ(waits, expected);
    // The same user from elsewhere waits its turn (one more attempt may queue; then refused);
    // another user from another address does not.
    EXPECT_GT(t.admit({"", "u:1:MARIA", "10.0.0.6"}, now).wait.count(), 0);
    EXPECT_TRUE(t.admit({"", "u:1:MARIA", "10.0.0.7"}, now).refused);
    EXPECT_EQ(t.admit({"", "u:2:JOSE", "10.0.0.6"}, now).wait.count(), 0);
    // Quiet for 15 minutes: forgotten.
    EXPECT_EQ(t.admit(maria, now + minutes(16)).wait.count(), 0);
    // An address: twenty attempts at as many users pass, the next ones are spaced too.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(t.admit({"", "u:" + std::to_string(100 + i) + ":X", "10.0.1.1"}, at(5000)).wait.count(), 0);
    EXPECT_EQ(t.admit({"", "u:200:Y", "10.0.1.1"}, at(5000)).wait.count(), 1000);
    EXPECT_EQ(t.admit({"", "u:201:Y", "10.0.1.2"}, at(5000)).wait.count(), 0);

    // Many attempts at once on a fresh user: nine pass, queued over 15 s; the rest are refused.
    std::vector<long> queued;
    int refused = 0;
    for (int i = 0; i < 30; ++i) {
        const auto a = t.admit({"", "u:3:ANA", "10.1.0." + std::to_string(i)}, at(100));
        if (a.refused) ++refused;
        else queued.push_back(a.wait.count());
    }
    EXPECT_EQ(queued, (std::vector<long>{0, 0, 0, 0, 0, 1000, 3000, 7000, 15000}));
    EXPECT_EQ(refused, 21);
}

TEST(SignInThrottle, AKnownBrowserCountsAloneAndNoOtherAccountsSuccessClearsAnAddress) {
    using namespace std::chrono;
    using Keys = session::SignInThrottle::Keys;
    session::SignInThrottle t;
    const auto t0 = session::SignInThrottle::Clock::now();
    // A storm on ADMIN from 32 addresses: ADMIN's count is full.
    for (int i = 0; i < 32; ++i) t.admit({"", "u:1:ADMIN", "10.2.0." + std::to_string(i)}, t0);
    EXPECT_TRUE(t.admit({"", "u:1:ADMIN", "10.3.0.1"}, t0).refused);
    // ADMIN's own browser, known by its mark, from any address: no wait.
    const Keys known{"0123456789abcdef", "u:1:ADMIN", "10.3.0.1"};
    for (int i = 0; i < 3; ++i) {
        const auto a = t.admit(known, t0 + seconds(i));
        EXPECT_FALSE(a.refused);
        EXPECT_EQ(a.wait.count(), 0);
    }
    // Its own failures slow it, and its success clears them.
    for (int i = 3; i < 6; ++i) t.admit(known, t0 + seconds(i));
    const auto slowed = t.admit(known, t0 + seconds(6));
    EXPECT_GT(slowed.wait.count(), 0);
    t.succeeded(known, slowed);
    EXPECT_EQ(t.admit(known, t0 + seconds(7)).wait.count(), 0);

    // An insider fails as others from his address and signs in as himself in between: the
    // address's count stays.
    for (int i = 0; i < 20; ++i) {
        const Keys guess{"", "u:" + std::to_string(10 + i) + ":OUTRO", "10.4.0.1"};
        t.admit(guess, t0);
        const Keys own{"", "u:9:EU", "10.4.0.1"};
        t.succeeded(own, t.admit(own, t0));
    }
    EXPECT_GT(t.admit({"", "u:99:MAIS", "10.4.0.1"}, t0).wait.count(), 0);
}

TEST(SignInThrottle, ItsMemoryIsBoundedWhateverIsTried) {
    session::SignInThrottle t(50);
    const auto t0 = session::SignInThrottle::Clock::now();
    for (int i = 0; i < 5000; ++i)
        t.admit({"", "l:" + std::to_string(i), "10.5." + std::to_string(i / 250) + "." + std::to_string(i % 250)}, t0);
    EXPECT_LE(t.size(), 100u);
    // A made-up login never pushes a real user out.
    for (int i = 0; i < 6; ++i) t.admit({"", "u:1:ADMIN", "10.6.0.1"}, t0);
    for (int i = 0; i < 5000; ++i) t.admit({"", "l:X" + std::to_string(i), "10.7.0.1"}, t0);
    EXPECT_GT(t.admit({"", "u:1:ADMIN", "10.6.0.2"}, t0).wait.count(), 0);
}

TEST(DeviceMarks, OnlyTheProcessKeyMakesAMarkAndEachNamesOneUser) {
    const session::DeviceMarks marks(std::string(32, 'k')), other(std::string(32, 'o'));
    const std::string m7 = marks.issue(7);
    const std::string cookie = session::DeviceMarks::add("", m7);
    EXPECT_EQ(marks.recognise(cookie, 7), m7.substr(0, 16));
    EXPECT_EQ(marks.recognise(cookie, 8), "");
    EXPECT_EQ(other.recognise(cookie, 7), "");
    std::string forged = m7;
    forged.back() = forged.back() == '0' ? '1' : '0';
    EXPECT_EQ(marks.recognise(forged, 7), "");
    // A browser keeps the newest eight marks; malformed text goes.
    std::string jar = "lixo_" + m7 + "_" + std::string(5000, 'a');
    for (int i = 0; i < 8; ++i) jar = session::DeviceMarks::add(jar, marks.issue(100 + i));
    EXPECT_EQ(marks.recognise(jar, 7), "");
    EXPECT_NE(marks.recognise(jar, 100), "");
    EXPECT_EQ(jar.size(), 8u * 49 + 7);
}

TEST(FoldLogin, AsTheDatabaseComparesLogins) {
    const std::pair<const char*, const char*> cases[] = {
        {"ADMIN", "ADMIN"}, {"admin", "ADMIN"}, {"ADMIN   ", "ADMIN"}, {"ÁDMIN", "ADMIN"}, {"ádmín", "ADMIN"},
        {"JOÃO", "JOAO"},   {"Çé", "CE"},        {" ANA", " ANA"},     {"ÆØ", "ÆØ"},
    };
    for (const auto& [typed, folded] : cases) EXPECT_EQ(session::foldLogin(typed), folded) << typed;
}

TEST_F(LoginTest, WaysOfWritingALoginThatTheDatabaseTakesAsOneCountAsOne) {
    const int codigo = screens.addUser("VARIADO", session::hashPassword("Certa#123"), "S", "N");
    auto d = screens.open();
    // The wait runs from the fifth failure's start: timed from there, a slow fifth failure (a
    // loaded machine) does not shorten what is measured.
    for (const char* typed : {"VARIADO ", "VÁRIADO", "varíado", "VARIADO  "}) vtest::signIn(*d, typed, "errada");
    const auto start = std::chrono::steady_clock::now();
    vtest::signIn(*d, "VARIADÔ", "errada");
    EXPECT_EQ(d->messageTexts(), std::vector<std::string>(5, "Usuário ou senha incorretos!"));
    vtest::signIn(*d, "VARIADO", "Certa#123");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
    EXPECT_EQ(sessionValues(*d), (SessionValues{codigo, "VARIADO", false}));
}

TEST_F(LoginTest, AStormOnALoginFromElsewhereDoesNotSlowABrowserThatSignedInBefore) {
    const int codigo = screens.addUser("TEMPESTADE", session::hashPassword("Certa#123"), "S", "S");
    const std::filesystem::path app = std::filesystem::temp_directory_path() / ("vialuna-login-" + server::randomHex(6));
    const auto browser = [&](const std::string& address, std::map<std::string, std::string> cookies = {}) {
        return screens.open([&](ui::testing::DriverSetup& s) {
            s.address = address;
            s.cookies = std::move(cookies);
            s.appFolder = app;
        });
    };
    auto known = browser("10.8.0.1");
    vtest::signIn(*known, "TEMPESTADE", "Certa#123");
    ASSERT_TRUE(known->showing("TMainForm"));
    const auto jar = known->cookies();
    ASSERT_EQ(jar.count(session::DeviceMarks::kCookie), 1u);

    // Attempts from 33 other addresses fill the user's count.
    auto storm = browser("10.8.1.1");
    storm->run([] {
        db::Dataset qaux(session::UniMainModule().conexao, "qaux");
        const auto candidates = session::findSignInCandidates(qaux, "TEMPESTADE");
        const auto now = session::SignInThrottle::Clock::now();
        // The 33rd, two seconds on, waits in the queue: as in a storm, someone always does.
        for (int i = 0; i < 33; ++i)
            session::SignInThrottle::process().admit(
                session::SignInThrottle::keysFor(candidates, "TEMPESTADE", nullptr, "", "10.8.2." + std::to_string(i)),
                now + std::chrono::seconds(i == 32 ? 2 : 0));
    });
    // A browser that never signed in as the user is refused, the right password notwithstanding.
    vtest::signIn(*storm, "TEMPESTADE", "Certa#123");
    EXPECT_EQ(storm->messageTexts(),
              std::vector<std::string>{"Muitas tentativas de entrada sem sucesso. Aguarde um minuto e tente de novo."});
    EXPECT_FALSE(storm->showing("TMainForm"));
    // The user's own browser, from another address now, signs in at once.
    auto again = browser("10.8.3.1", jar);
    const auto start = std::chrono::steady_clock::now();
    vtest::signIn(*again, "TEMPESTADE", "Certa#123");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(again->showing("TMainForm"));
    EXPECT_EQ(sessionValues(*again), (SessionValues{codigo, "TEMPESTADE", true}));
    known.reset();
    storm.reset();
    again.reset();
    std::filesystem::remove_all(app);
}

TEST_F(LoginTest, ALoginOrPasswordLongerThanItsColumnIsRefusedBeforeItIsKeptOrLogged) {
    screens.addUser("CURTO", session::hashPassword("Certa#123"), "S", "N");
    char path[] = "/tmp/vialuna-log-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    server::setLogDescriptor(fd);
    const std::size_t remembered = session::SignInThrottle::process().size();
    auto d = screens.open();
    const std::string huge(1024 * 1024, 'A');
    struct Case {
        const char* box;
        std::string login, password, message;
    };
    for (const Case& c : {Case{"usuario", huge, "x", "O campo Usuário aceita no máximo 50 caracteres."},
                          Case{"senha", "CURTO", huge, "O campo Senha aceita no máximo 255 caracteres."},
                          Case{"usuario", std::string(51, 'B'), "x", "O campo Usuário aceita no máximo 50 caracteres."}}) {
        d->clearMessages();
        vtest::signIn(*d, c.login, c.password);
        EXPECT_EQ(d->messageTexts(), std::vector<std::string>{c.message}) << c.box;
        EXPECT_LT(d->get<std::string>([&] {
                      return c.box == std::string("usuario") ? shell::UniLoginForm1()->usuario->Text()
                                                             : shell::UniLoginForm1()->senha->Text();
                  }).size(),
                  256u);
    }
    EXPECT_EQ(session::SignInThrottle::process().size(), remembered);
    // Fifty characters are a login: refused as a wrong one, logged by a short prefix only.
    d->clearMessages();
    vtest::signIn(*d, std::string(50, 'C'), "x");
    EXPECT_EQ(d->messageTexts(), std::vector<std::string>{"Usuário ou senha incorretos!"});
    d.reset();
    server::setLogDescriptor(2);
    std::ifstream in(path);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::close(fd);
    ::unlink(path);
    EXPECT_LT(log.size(), 4000u) << log.substr(0, 300);
    EXPECT_EQ(log.find(std::string(40, 'C')), std::string::npos) << log;
    EXPECT_NE(log.find("entrada recusada para o login CCCC"), std::string::npos) << log;
}

TEST_F(LoginTest, AfterFiveFailuresTheNextAttemptWaitsButTheRightPasswordStillSignsIn) {
    const int codigo = screens.addUser("LENTO", session::hashPassword("Certa#123"), "S", "N");
    auto d = screens.open();
    for (int i = 0; i < 4; ++i) vtest::signIn(*d, "LENTO", "errada" + std::to_string(i));
    // Timed from the fifth failure's start, where the wait begins.
    const auto start = std::chrono::steady_clock::now();
    vtest::signIn(*d, "LENTO", "errada4");
    vtest::signIn(*d, "LENTO", "Certa#123");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(990));
    EXPECT_EQ(sessionValues(*d), (SessionValues{codigo, "LENTO", false}));
    EXPECT_EQ(d->messageTexts(), std::vector<std::string>(5, "Usuário ou senha incorretos!"));
}

namespace {

// The id of the control named `name` in a reply's forms; empty when none has it.
std::string controlId(const Json& spec, const std::string& name) {
    if (spec.value("name", "") == name) return spec.value("id", "");
    for (const Json& c : spec.value("children", Json::array()))
        if (std::string id = controlId(c, name); !id.empty()) return id;
    return {};
}

// The forms a reply shows, by name, and its messages.
std::vector<std::string> formsShown(const std::string& body) {
    std::vector<std::string> names;
    const Json reply = Json::parse(body);
    for (const Json& op : reply["ops"])
        if (op.value("op", "") == "form") names.push_back(op["form"].value("name", ""));
    return names;
}
std::vector<std::string> messagesShown(const std::string& body) {
    std::vector<std::string> texts;
    const Json reply = Json::parse(body);
    for (const Json& op : reply["ops"])
        if (op.value("op", "") == "message") texts.push_back(op.value("text", ""));
    return texts;
}

}  // namespace

// Over HTTP, with the program's classes as it registers them: a page that went no further than
// its login screen holds no screen, module or fiber of its own (a flood of such pages costs
// their replies only); its next event finds the same screen, the typed values and all.
TEST_F(LoginTest, APageAtItsLoginScreenHoldsOnlyItsReplyUntilItsNextEvent) {
    screens.addUser("REPOUSO", session::hashPassword("Segredo#2024"), "S", "N");
    std::atomic<int> modules{0};
    const config::Database settings = screens.fresh.settings();
    vtest::TestServer server([&modules, settings](TUniServerModule& m) {
        m.hooks().createModule = [&modules, settings] {
            ++modules;
            return std::make_unique<session::TUniMainModule>(settings, session::TUniMainModule::Datasets::NaEntrada);
        };
        m.hooks().moduleWhenAsked = true;
        m.hooks().loginForm = [] { shell::UniLoginForm1()->ShowModal(); };
        m.hooks().mainForm = [] { shell::MainForm()->Show(); };
    });
    std::vector<std::unique_ptr<vtest::Browser>> pages;
    std::vector<std::string> firstReplies;
    for (int i = 0; i < 12; ++i) {
        pages.push_back(std::make_unique<vtest::Browser>(server.port()));
        ASSERT_EQ(pages.back()->openPage().status, 200);
        const vtest::HttpReply r = pages.back()->event("{\"type\":\"ready\"}");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(formsShown(r.body), std::vector<std::string>{"TUniLoginForm1"});
        firstReplies.push_back(r.body);
    }
    EXPECT_TRUE(vtest::eventually([&] { return server.module->sessionsAtRest() == 12; })) << server.module->sessionsAtRest();
    EXPECT_EQ(modules.load(), 0);
    // A first event sent again is answered as the first time.
    EXPECT_EQ(pages[0]->event("{\"type\":\"ready\"}", 1).body, firstReplies[0]);

    const Json form = Json::parse(firstReplies[1])["ops"][0]["form"];
    const std::string usuario = controlId(form, "usuario"), senha = controlId(form, "senha"),
                      entrar = controlId(form, "UniBitBtn1");
    ASSERT_FALSE(usuario.empty());
    const auto click = [&](vtest::Browser& b, const std::string& login, const std::string& password) {
        return b.event("{\"type\":\"click\",\"id\":\"" + entrar + "\"}", 0, true,
                       Json{{usuario, login}, {senha, password}}.dump());
    };
    // A wrong password: the screen is not sent again, the message is, and the page stays with
    // what was typed (the sign-in asked for the module).
    const vtest::HttpReply wrong = click(*pages[1], "REPOUSO", "errada");
    ASSERT_EQ(wrong.status, 200);
    EXPECT_EQ(formsShown(wrong.body), std::vector<std::string>{});
    EXPECT_EQ(messagesShown(wrong.body), std::vector<std::string>{"Usuário ou senha incorretos!"});
    EXPECT_EQ(modules.load(), 1);
    EXPECT_EQ(server.module->sessionsAtRest(), 11u);
    // Live now, it signs in on the screen it has.
    const vtest::HttpReply right = click(*pages[1], "REPOUSO", "Segredo#2024");
    EXPECT_EQ(formsShown(right.body), std::vector<std::string>{"TMainForm"});
    // A page at rest signs in at its first click, with the ids of the screen it was sent.
    const vtest::HttpReply direct = click(*pages[2], "repouso", "Segredo#2024");
    EXPECT_EQ(messagesShown(direct.body), std::vector<std::string>{});
    EXPECT_EQ(formsShown(direct.body), std::vector<std::string>{"TMainForm"});
    EXPECT_EQ(server.module->signedInCount(), 2u);
    EXPECT_EQ(modules.load(), 2);
    EXPECT_EQ(server.module->sessionsAtRest(), 10u);
}
