// The main menu through the test driver: its look, the buttons each kind of user may use, and
// clicks on disabled buttons crafted by hand.
#include <gtest/gtest.h>

#include <map>

#include "session/main_module.h"
#include "shell/main_form.h"
#include "session/password.h"
#include "tests/screens/shell_screens.h"

using Json = nlohmann::json;
using ui::testing::Driver;

namespace {

// One expected menu button. The tests look controls up by name and compare caption and colour as
// exact strings, so even the space after <br> counts.
struct Button {
    std::string name, caption, colour;
    // True when only a supervisor may use the button. An ordinary user still sees it, but
    // disabled.
    bool supervisorOnly;
};

// The table drives each test here, in the order the buttons stand on the bar. A new button also
// has to go into the bar list of the layout test and the handler list of the crafted-click test,
// both written out by hand.
const std::vector<Button> kButtons = {
    {"clausulas", "<i class=\"fa fa-pencil fa-2x\"></i><br> Clausulas", "BotaoVerde", true},
    {"usuarios", "<i class=\"fa fa-cog fa-2x\"></i><br> Usuários", "BotaoVerde", true},
    {"clientes", "<i class=\"fa fa-user fa-2x\"></i><br> Clientes", "BotaoAmarelo", false},
    {"Modeloonibus", "<i class=\"fa fa-bus fa-2x\"></i><br> Ônibus", "BotaoLaranja", true},
    {"pacotes", "<i class=\"fa fa-globe fa-2x\"></i><br> Pacotes", "BotaoVermelho", true},
    {"contratos", "<i class=\"fa fa-file-text-o fa-2x\"></i><br> Contratos", "BotaoAzul", false},
    {"contasreceber", "<i class=\"fa fa-usd fa-2x\"></i><br> Contas a receber", "BotaoAzulEscuro", false},
    {"painel", "<i class=\"fa fa-bar-chart fa-2x\"></i><br> Painel", "BotaoVerde", false},
    {"backup", "<i class=\"fa fa-floppy-o fa-2x\"></i><br> Backup", "BotaoCinza", true},
    {"agencia", "<i class=\"fa fa-building fa-2x\"></i><br> Dados da agência", "BotaoAzulEscuro", true},
};

// Closes the screen a button opened, with Escape, so that the menu is on top again.
void backToMenu(Driver& d) {
    // Stops as soon as the menu is on top, so it sends no key when a click opened nothing. After
    // three Escapes it gives up without reporting, which is why callers check forms() themselves.
    for (int i = 0; i < 3 && d.topForm() != "TMainForm"; ++i) d.key(d.topForm(), 27);
}

// GoogleTest builds a new fixture for each test, so users and rows added in one test do not reach
// the next.
class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The two users differ in the last flag, "S" for the supervisor and "N" for the ordinary
        // user. Both must exist before signedIn() is called.
        screens.addUser("CHEFE", session::hashPassword("1"), "S", "S");
        screens.addUser("VENDEDOR", session::hashPassword("2"), "S", "N");
    }

    // Opens a screen and signs in with the name and password stored by SetUp; the caller owns the
    // driver. The check is an EXPECT because ASSERT macros cannot be used in a function that
    // returns a value.
    std::unique_ptr<Driver> signedIn(bool supervisor) {
        auto d = screens.open();
        vtest::signIn(*d, supervisor ? "CHEFE" : "VENDEDOR", supervisor ? "1" : "2");
        EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
        return d;
    }

    // Shared by all the drivers one test opens. It outlives them, since they are locals of the
    // test body.
    vtest::ShellScreens screens{"menu"};
};

}  // namespace

TEST_F(MainMenuTest, ScreenLayoutCaptionsAndLook) {
    auto d = signedIn(true);
    const auto& form = d->control("TMainForm");
    // value() falls back to the given default when the key is absent, so a missing property fails
    // the comparison instead of throwing.
    EXPECT_EQ(form.props.value("caption", ""), " :: Controle de venda de pacotes  ::");
    EXPECT_EQ(form.props.value("color", ""), "#EBEBEB");
    EXPECT_EQ(form.props.value("fullPage", false), true);

    EXPECT_EQ(d->prop("UniContainerPanel1", "align"), "top");
    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 65);
    EXPECT_EQ(d->prop("UniContainerPanel1", "color"), "#009D4F");
    EXPECT_EQ(d->prop("UniContainerPanel1", "cls"), "header-custom");
    EXPECT_EQ(d->prop("UniLabel12", "html"), true);
    EXPECT_EQ(d->prop("UniLabel12", "align"), "client");
    EXPECT_EQ(d->prop("UniLabel12", "alignment"), "center");
    // Pairs that start with a string make a JSON object, while a plain list such as {3, 3, 3, 3}
    // makes an array. The outer parentheses keep the macro from splitting the value at its commas.
    EXPECT_EQ(d->prop("UniLabel12", "font"), (Json{{"name", "Verdana"}, {"size", 21}, {"bold", true}}));
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h2 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: CONTROLE DE CONTRATOS E PACOTES ::</b></p>");

    EXPECT_EQ(d->prop("UniContainerPanel2", "align"), "top");
    EXPECT_EQ(d->prop("UniContainerPanel2", "height"), 96);
    EXPECT_EQ(d->prop("UniContainerPanel2", "margins"), (Json{3, 3, 3, 3}));
    EXPECT_EQ(d->prop("UniContainerPanel2", "color"), "#FFFFFF");

    // The bar, left to right, everything with 3 px margins and the bar's full height.
    std::vector<std::string> bar;
    for (const char* name : {"UniGroupBox3", "clausulas", "usuarios", "clientes", "Modeloonibus", "UniGroupBox1",
                             "pacotes", "contratos", "contasreceber", "painel", "backup", "agencia", "UniGroupBox2"}) {
        // Children are listed by id, not by name, so the ids are gathered in the expected order
        // and compared as a whole below. A control that is extra, absent or out of place fails
        // that check.
        bar.push_back(d->control(name).id);
        EXPECT_EQ(d->prop(name, "margins"), (Json{3, 3, 3, 3})) << name;
        // Only the last box is aligned to "client"; the rest stack from the left.
        EXPECT_EQ(d->prop(name, "align"), std::string(name) == "UniGroupBox2" ? "client" : "left") << name;
        // An empty Json is null: no height of its own is expected.
        EXPECT_EQ(d->prop(name, "height"), Json()) << name;
    }
    EXPECT_EQ(d->control("UniContainerPanel2").children, bar);
    EXPECT_EQ(d->prop("UniGroupBox3", "width"), 190);
    EXPECT_EQ(d->prop("UniGroupBox1", "width"), 58);
    for (const char* box : {"UniGroupBox3", "UniGroupBox1", "UniGroupBox2"}) EXPECT_EQ(d->prop(box, "caption"), Json());

    for (const Button& b : kButtons) {
        EXPECT_EQ(d->caption(b.name), b.caption) << b.name;
        EXPECT_EQ(d->prop(b.name, "cls"), b.colour) << b.name;
        EXPECT_EQ(d->prop(b.name, "width"), 90) << b.name;
        EXPECT_EQ(d->prop(b.name, "font"), (Json{{"size", 13}, {"color", "#FFFFFF"}})) << b.name;
    }

    EXPECT_EQ(d->prop("UniImage1", "align"), "client");
    EXPECT_EQ(d->prop("UniImage1", "margins"), (Json{200, 50, 200, 50}));
    EXPECT_EQ(d->prop("UniImage1", "url"), "/files/vialuna.jpeg");
    EXPECT_EQ(d->prop("UniImage1", "stretch"), true);
    EXPECT_EQ(d->prop("UniImage1", "transparent"), true);
}

TEST_F(MainMenuTest, EveryoneSeesSevenButtonsOnlySupervisorsUseAll) {
    for (bool supervisor : {true, false}) {
        SCOPED_TRACE(supervisor ? "supervisor" : "ordinary user");
        auto d = signedIn(supervisor);
        for (const Button& b : kButtons) {
            EXPECT_TRUE(d->visible(b.name)) << b.name;
            // For the ordinary user, "clientes" gives false || !false, so enabled, and "backup"
            // gives false || !true, so disabled. For a supervisor the result is true for all ten.
            EXPECT_EQ(d->enabled(b.name), supervisor || !b.supervisorOnly) << b.name;
        }
        // Every usable button runs its handler; the screen it opens closes back to the menu.
        for (const Button& b : kButtons) {
            if (!d->enabled(b.name)) continue;
            d->click(b.name);
            backToMenu(*d);
            EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"}) << b.name;
        }
        EXPECT_TRUE(d->messages().empty());
        // The session values fixed at sign-in stay.
        EXPECT_EQ(d->get<bool>([] { return session::UniMainModule()._supervisor; }), supervisor);
        EXPECT_EQ(d->get<std::string>([] { return session::UniMainModule()._nomeusuario; }),
                  supervisor ? "CHEFE" : "VENDEDOR");
    }
}

TEST_F(MainMenuTest, AClickCraftedByHandOnADisabledButtonDoesNothing) {
    for (bool supervisor : {false, true}) {
        SCOPED_TRACE(supervisor ? "supervisor" : "ordinary user");
        // Shared ownership, because the handlers installed below keep their own copy of the
        // pointer.
        auto d = signedIn(supervisor);
        // Each handler counts its runs, so that a click that got through would show.
        auto clicks = std::make_shared<std::map<std::string, int>>();
        d->run([clicks] {
            shell::TMainForm* f = shell::MainForm();
            for (ui::TUniButton* b : {f->clausulas, f->usuarios, f->clientes, f->Modeloonibus, f->pacotes, f->contratos,
                                      f->contasreceber, f->painel, f->backup, f->agencia}) {
                // The captures are evaluated before the assignment, so original holds the handler
                // the button had until now, and the wrapper calls that one rather than itself.
                b->OnClick = [clicks, name = b->Name(), original = b->OnClick] {
                    ++(*clicks)[name];
                    original();
                };
            }
        });
        for (const Button& b : kButtons) {
            // Sends the raw event with the control's id instead of using click().
            d->send(Json{{"type", "click"}, {"id", d->control(b.name).id}});
            backToMenu(*d);
        }
        for (const Button& b : kButtons) {
            // The supervisor's pass expects 1 everywhere, which shows that the crafted message
            // does reach handlers. The zeros in the ordinary user's pass therefore mean a refusal,
            // not a malformed event.
            const int expected = supervisor || !b.supervisorOnly ? 1 : 0;
            // A button whose handler never ran has no entry, and operator[] then yields 0.
            EXPECT_EQ(d->get<int>([clicks, name = b.name] { return (*clicks)[name]; }), expected) << b.name;
        }
        EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
        EXPECT_TRUE(d->messages().empty());
    }
}

namespace {

// The session module's datasets still open, by name: what the session keeps between screens.
std::vector<std::string> openDatasets(Driver& d) {
    return d.get<std::vector<std::string>>([] {
        session::TUniMainModule& m = session::UniMainModule();
        std::vector<std::string> open;
        // Written out by hand: a dataset added to the module is not watched until it is listed
        // here. An open dataset is reported even with no rows, as "(0 linhas)".
        for (db::Dataset* ds : {&m.qpacote, &m.qaux, &m.qusuarios, &m.qcliente, &m.qcontrato, &m.qforma_pacote,
                                &m.qlistapacote, &m.qcliente_contrato, &m.qmodeloonibus, &m.qclausula, &m.qexcel})
            if (ds->active()) open.push_back(ds->name() + " (" + std::to_string(ds->recordCount()) + " linhas)");
        return open;
    });
}

}  // namespace

// A screen closed leaves none of its rows in the session: each reads them again when it opens, so
// rows kept after it closed were memory held for nothing, by every session. (The clients screen
// alone shows the last search's rows again at its next opening; opened here, it has searched
// nothing.)
TEST_F(MainMenuTest, EveryScreenClosedLeavesNoRowsInTheSession) {
    // These rows give the screens something to load. They refer to each other by number, the
    // packages to bus model 1 and the payment form to package 1, so the order of the inserts
    // matters.
    screens.conn.execute("insert into modelo_onibus (descricao, lugares, imagem) values ('LEITO', 44, 'x')");
    screens.conn.execute("insert into pacote (pacote, ativo, vagas, minimo_pessoas, modelo_onibus) values "
                         "('SERRA', 'S', 40, 10, 1), ('PRAIA', 'N', 40, 10, 1)");
    screens.conn.execute("insert into forma_pacote (pacote, opcao, descricao, valor, especial) values "
                         "(1, 1, 'A VISTA', 100, 'N')");
    screens.conn.execute("insert into cliente (nome, ativo) values ('ELISA', 'S')");
    screens.conn.execute("insert into clausulas (ordem, descricao, data) values (1, 'PRIMEIRA', '2024-03-05')");
    auto d = signedIn(true);
    // The starting point: with nothing open after sign-in, whatever shows up later comes from a
    // screen.
    EXPECT_EQ(openDatasets(*d), std::vector<std::string>{}) << "signed in";
    for (const Button& b : kButtons) {
        d->click(b.name);
        backToMenu(*d);
        // An ASSERT, since later clicks make no sense unless the menu is back on top.
        ASSERT_EQ(d->forms(), std::vector<std::string>{"TMainForm"}) << b.name;
        // Checked after each button, so a dataset left open is blamed on the screen just closed.
        EXPECT_EQ(openDatasets(*d), std::vector<std::string>{}) << b.name;
    }
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}
