// The users screen's look: opened from the menu it lists the active users at once; header,
// search bar, the eight columns with their flags and the password mask, the navigator; the
// "Ativo" column springs back to its width; Fechar and Escape close.
#include "tests/screens/usuario_screen.h"

#include "registers/usuario_form.h"

using vtest::UsuarioScreen;
using Json = nlohmann::json;
using Names = std::vector<std::string>;

namespace {

// The users added here and the checks at the end belong together: ZECA is stored with ativo "N",
// so a list holding only CHEFE shows that the search made on opening leaves retired users out.
TEST_F(UsuarioScreen, LayoutCaptionsAndColumns) {
    addUser("ZECA", "José Carlos", "z", "N");
    auto d = openUsuarios();
    const Json form = d->control("TformUsuario").props;
    // Each fallback given to value() differs from the expected result, so a property missing from
    // the form fails the check instead of passing by default: border falls back to true where
    // false is expected, center to false where true is.
    EXPECT_EQ(form.value("caption", ""), "Usuários");
    EXPECT_EQ(form.value("width", 0), 992);
    EXPECT_EQ(form.value("height", 0), 503);
    EXPECT_EQ(form.value("border", true), false);
    EXPECT_EQ(form.value("center", false), true);
    EXPECT_EQ(form.value("keyPreview", false), true);
    EXPECT_EQ(form.value("enterNext", false), true);
    EXPECT_EQ(d->focused(), "edtpesquisa");

    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 65);
    EXPECT_EQ(d->prop("UniContainerPanel1", "color"), "#009D4F");
    EXPECT_EQ(d->prop("UniContainerPanel1", "cls"), "header-custom");
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h2 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: Usuários ::</b></p>");
    EXPECT_EQ(d->prop("UniSimplePanel1", "height"), 57);
    EXPECT_EQ(d->prop("edtpesquisa", "width"), 305);
    EXPECT_EQ(d->prop("edtpesquisa", "charCase"), "upper");
    EXPECT_EQ(d->byLabel("Pesquisa").name, "edtpesquisa");
    EXPECT_EQ(d->caption("btnFiltrar"), "<i class=\"fa fa-filter\"></i><br>Pesquisar");
    EXPECT_EQ(d->prop("btnFiltrar", "cls"), "BotaoCinza");
    EXPECT_EQ(d->caption("somenteativos"), "Somente Ativos");
    EXPECT_TRUE(d->checked("somenteativos"));
    EXPECT_EQ(d->caption("UniButton1"), "<i class=\"fa fa-sign-out\"></i><br>Fechar");
    EXPECT_EQ(d->prop("UniButton1", "cls"), "BotaoVermelho");
    EXPECT_EQ(d->prop("UniButton1", "align"), "right");
    EXPECT_EQ(d->prop("UniDBNavigator3", "height"), 43);
    std::vector<std::string> buttons;
    for (const auto& b : d->prop("UniDBNavigator3", "buttons")) buttons.push_back(b["name"]);
    // Comparing whole vectors fixes the order of the buttons as well as their names. The
    // parentheses keep the commas inside the braces from being read as separate macro arguments.
    EXPECT_EQ(buttons, (Names{"insert", "edit", "post", "cancel", "refresh"}));

    struct Col {
        const char *field, *title;
        int width;
        bool sortable, readOnly;
    };
    // The order is part of what is tested: entry i is compared with column i of the grid, and the
    // checks after the loop reach ativo, senha and supervisor by their positions 0, 6 and 7.
    const std::vector<Col> expected = {
        {"ativo", "Ativo", 64, true, false},   {"codigo", "Código", 64, true, true},  {"login", "Login", 93, true, false},
        {"nome", "Nome", 192, true, false},    {"email", "Email", 243, false, false}, {"celular", "Celular", 128, false, false},
        {"senha", "Senha", 100, false, false},  {"supervisor", "Supervisor", 55, false, false},
    };
    const Json cols = d->prop("gridUsuario", "columns");
    // This must stop the test on a mismatch, because the loop indexes cols by the size of expected
    // and a const JSON array does not check its bounds.
    ASSERT_EQ(cols.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].field);
        EXPECT_EQ(cols[i]["field"], expected[i].field);
        EXPECT_EQ(cols[i]["title"], expected[i].title);
        EXPECT_EQ(cols[i]["width"], expected[i].width);
        EXPECT_EQ(cols[i]["sortable"], expected[i].sortable);
        EXPECT_EQ(cols[i]["readOnly"], expected[i].readOnly);
    }
    // The two flags use different words, which are also the cell texts: an active supervisor reads
    // "Sim" under Ativo but "S" under Supervisor, as in the row checked at the end.
    EXPECT_EQ(cols[0]["check"], (Json{{"on", "Sim"}, {"off", "Não"}}));
    EXPECT_EQ(cols[6]["password"], true);
    EXPECT_EQ(cols[7]["check"], (Json{{"on", "S"}, {"off", "N"}}));
    const Json grid = d->control("gridUsuario").props;
    EXPECT_EQ(grid.value("pageSize", 0), 50);
    EXPECT_EQ(grid.value("loadText", ""), "Carregando dados...");
    EXPECT_EQ(grid["options"]["editing"], true);
    for (const char* option : {"titles", "indicator", "colLines", "rowLines", "colResize"}) EXPECT_EQ(grid["options"][option], true) << option;

    // Shown, the screen has already searched: the active users, by login, with their flags.
    EXPECT_EQ(logins(*d), Names{"CHEFE"});
    // Cells follow the column order. CHEFE has no email or celular, hence the two empty texts, and
    // the password cell holds the mask. The code comes from chefe_ rather than a literal.
    EXPECT_EQ(d->rows("gridUsuario"),
              (std::vector<Names>{{"Sim", std::to_string(chefe_), "CHEFE", "CHEFE", "", "", "••••••", "S"}}));
}

// The lower limit of 60 belongs to ativo alone: 30 and 59 both come back as 60, while 90 stays.
// Nome at 40 and supervisor at 20 keep widths below that limit.
TEST_F(UsuarioScreen, TheAtivoColumnSpringsBackToSixtyOthersKeepTheirWidth) {
    auto d = openUsuarios();
    d->resizeColumn("gridUsuario", "ativo", 30);
    EXPECT_EQ(d->prop("gridUsuario", "columns")[0]["width"], 60);
    d->resizeColumn("gridUsuario", "ativo", 59);
    EXPECT_EQ(d->prop("gridUsuario", "columns")[0]["width"], 60);
    d->resizeColumn("gridUsuario", "ativo", 90);
    EXPECT_EQ(d->prop("gridUsuario", "columns")[0]["width"], 90);
    d->resizeColumn("gridUsuario", "nome", 40);
    EXPECT_EQ(d->prop("gridUsuario", "columns")[3]["width"], 40);
    d->resizeColumn("gridUsuario", "supervisor", 20);
    EXPECT_EQ(d->prop("gridUsuario", "columns")[7]["width"], 20);
}

TEST_F(UsuarioScreen, FecharAndEscapeGoBackToTheMenu) {
    struct Case {
        const char* how;
        std::function<void(ui::testing::Driver&)> act;
        bool closes;
    };
    // Enter is the counterexample: it goes to the same search box as the first Escape case, and
    // the screen has to stay open.
    const std::vector<Case> cases = {
        {"Fechar", [](ui::testing::Driver& d) { d.click("UniButton1"); }, true},
        {"Escape in the search box", [](ui::testing::Driver& d) { d.key("edtpesquisa", 27); }, true},
        {"Escape on the grid", [](ui::testing::Driver& d) { d.key("gridUsuario", 27); }, true},
        {"Enter", [](ui::testing::Driver& d) { d.key("edtpesquisa", 13); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case signs in and opens the screen anew, since most of them leave it closed.
        auto d = openUsuarios();
        c.act(*d);
        // The full list of open forms is compared, so closing must leave the main menu alone and
        // Enter must leave the users screen over it.
        EXPECT_EQ(d->forms(), c.closes ? Names{"TMainForm"} : (Names{"TMainForm", "TformUsuario"}));
    }
}

TEST_F(UsuarioScreen, EveryOpeningStartsAfresh) {
    addUser("ANTIGO", "Antigo", "a", "N");
    auto d = openUsuarios();
    // Both search settings are moved away from their opening state, so that anything carried over
    // would show: an unticked box alone would list ANTIGO too, and a leftover "x" would match
    // neither user.
    search(*d, "x", false);
    d->click("UniButton1");
    // Reopened from the menu within the same session, where state kept from the first opening
    // could survive.
    d->click("usuarios");
    EXPECT_EQ(d->text("edtpesquisa"), "");
    EXPECT_TRUE(d->checked("somenteativos"));
    EXPECT_EQ(logins(*d), Names{"CHEFE"});
}

}  // namespace
