// The clients screen's look and its ways out: header, search bar, the 22 columns, the
// navigator, first focus, and closing with Fechar and Escape.
#include "tests/screens/cliente_screen.h"

#include "registers/cliente_form.h"

using vtest::ClienteScreen;

namespace {

using Json = nlohmann::json;

// The columns are read as the JSON the driver reports, so a change of order, width or title in the
// form shows up here even if the screen still works.
TEST_F(ClienteScreen, LayoutCaptionsAndColumns) {
    auto d = session();
    openFromMenu(*d);
    ASSERT_EQ(d->topForm(), "TformCliente");
    const Json form = d->control("TformCliente").props;
    // Each default given to value() differs from the expected result, so a property missing from
    // the JSON fails the check instead of passing by luck. For example, "border" falls back to
    // true while false is expected.
    EXPECT_EQ(form.value("caption", ""), "Clientes");
    EXPECT_EQ(form.value("width", 0), 992);
    EXPECT_EQ(form.value("height", 0), 503);
    EXPECT_EQ(form.value("border", true), false);
    EXPECT_EQ(form.value("center", false), true);
    EXPECT_EQ(form.value("keyPreview", false), true);
    EXPECT_EQ(form.value("enterNext", false), true);
    // The search box takes the first focus although its tabStop, checked further down, is false:
    // the form has to put the focus there itself.
    EXPECT_EQ(d->focused(), "edtpesquisa");

    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 65);
    EXPECT_EQ(d->prop("UniContainerPanel1", "color"), "#009D4F");
    // Only the title is looked for inside the caption, so other markup around it does not matter.
    EXPECT_NE(d->caption("UniLabel12").find("<b> :: Clientes ::</b>"), std::string::npos);
    EXPECT_EQ(d->prop("UniSimplePanel1", "height"), 57);
    EXPECT_EQ(d->prop("edtpesquisa", "width"), 305);
    EXPECT_EQ(d->prop("edtpesquisa", "tabStop"), false);
    EXPECT_EQ(d->text("edtpesquisa"), "");
    EXPECT_EQ(d->caption("btnFiltrar"), "<i class=\"fa fa-filter\"></i><br>Pesquisar");
    EXPECT_EQ(d->caption("UniButton1"), "<i class=\"fa fa-sign-out\"></i><br>Fechar");
    EXPECT_EQ(d->caption("somenteativos"), "Somente Ativos");
    EXPECT_TRUE(d->checked("somenteativos"));
    EXPECT_EQ(d->prop("UniDBNavigator3", "height"), 43);

    struct Col {
        const char *field, *title;
        int width;
        bool sortable;
    };
    // The order counts, because the loop compares by position and the mask checks below use fixed
    // indexes: 0 is ativo, 2 data, 17 nascimento and 20 cpf. A column put in the middle means
    // moving those numbers too.
    const std::vector<Col> expected = {
        {"ativo", "Ativo", 64, true},         {"codigo", "Código", 64, true},         {"data", "Data", 64, true},
        {"nome", "Nome", 260, true},          {"endereco", "Endereço", 297, true},    {"numero", "Número", 64, true},
        {"bairro", "Bairro", 178, true},      {"complemento", "Complemento", 138, true},
        {"cidade", "Cidade", 176, true},      {"uf", "UF", 40, true},                 {"cep", "CEP", 89, true},
        {"telefone", "Telefone", 124, true},  {"celular", "Celular", 124, true},      {"email", "Email", 261, true},
        {"estadocivil", "Estado civil", 93, true}, {"profissao", "Profissão", 139, true}, {"sexo", "Sexo", 40, true},
        {"nascimento", "Nascimento", 76, true}, {"rg", "RG", 113, true},            {"ssp", "SSP", 34, false},
        {"cpf", "CPF", 122, true},            {"nacionalidade", "Nacionalidade", 121, false},
    };
    const Json cols = d->prop("gridCliente", "columns");
    // This must stop the test on a mismatch: the loop indexes a const JSON array, where reading
    // past the end is undefined behaviour.
    ASSERT_EQ(cols.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].field);
        EXPECT_EQ(cols[i]["field"], expected[i].field);
        EXPECT_EQ(cols[i]["title"], expected[i].title);
        EXPECT_EQ(cols[i]["width"], expected[i].width);
        EXPECT_EQ(cols[i]["sortable"], expected[i].sortable);
        // Codigo is the one column expected to be read-only. The std::string makes the comparison
        // one of text; two const char pointers would be compared by address.
        EXPECT_EQ(cols[i]["readOnly"], std::string(expected[i].field) == "codigo");
    }
    EXPECT_EQ(cols[0]["check"], (Json{{"on", "Sim"}, {"off", "Não"}}));
    EXPECT_EQ(cols[2]["mask"], "!99/99/0000;1;_");
    EXPECT_EQ(cols[17]["mask"], "!99/99/0000;1;_");
    // The doubled backslashes belong to the C++ literal; the mask itself has a single one before
    // each dot and before the dash.
    EXPECT_EQ(cols[20]["mask"], "999\\.999\\.999\\-99;1;_");

    const Json grid = d->control("gridCliente").props;
    EXPECT_EQ(grid.value("pageSize", 0), 50);
    EXPECT_EQ(grid.value("loadText", ""), "Carregando dados...");
    EXPECT_EQ(grid["options"]["editing"], true);
    for (const char* option : {"titles", "indicator", "colLines", "rowLines", "colResize"}) EXPECT_EQ(grid["options"][option], true) << option;

    // The navigator: insert, edit, post, cancel and refresh, named for people.
    std::vector<std::string> buttons, titles;
    // Names and titles are gathered in the order shown and compared as whole lists, so an extra,
    // missing or moved button fails.
    for (const auto& b : d->prop("UniDBNavigator3", "buttons")) {
        buttons.push_back(b["name"]);
        titles.push_back(b["title"]);
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{"insert", "edit", "post", "cancel", "refresh"}));
    EXPECT_EQ(titles, (std::vector<std::string>{"Inserir", "Editar", "Salvar", "Cancelar", "Atualizar"}));
}

// The classes are asked of the form's own controls inside the session, since HasClass belongs to
// the control and not to the driver.
TEST_F(ClienteScreen, ButtonsCarryTheirColourClasses) {
    auto d = session();
    openFromMenu(*d);
    EXPECT_TRUE(d->get<bool>([] { return registers::formCliente()->btnFiltrar->HasClass("BotaoCinza"); }));
    EXPECT_TRUE(d->get<bool>([] { return registers::formCliente()->UniButton1->HasClass("BotaoVermelho"); }));
    EXPECT_TRUE(d->get<bool>([] { return registers::formCliente()->UniContainerPanel1->HasClass("header-custom"); }));
}

TEST_F(ClienteScreen, FecharAndEscapeCloseOtherKeysDoNot) {
    struct Case {
        const char* how;
        std::function<void(ui::testing::Driver&)> act;
        bool closes;
    };
    // Key 27 is Escape, 13 Enter and 65 the letter A. Escape is tried on two controls because the
    // form has to catch it wherever the focus is.
    const std::vector<Case> cases = {
        {"Fechar", [](ui::testing::Driver& d) { d.click("UniButton1"); }, true},
        {"Escape in the search box", [](ui::testing::Driver& d) { d.key("edtpesquisa", 27); }, true},
        {"Escape on the grid", [](ui::testing::Driver& d) { d.key("gridCliente", 27); }, true},
        {"a letter", [](ui::testing::Driver& d) { d.key("edtpesquisa", 65); }, false},
        {"Enter", [](ui::testing::Driver& d) { d.key("edtpesquisa", 13); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case gets its own session, so a form closed by one case cannot decide the result of
        // the next.
        auto d = session();
        openFromMenu(*d);
        c.act(*d);
        EXPECT_EQ(d->showing("TformCliente"), !c.closes);
    }
}

// Enter must move the focus on without closing the form; the expected target is the Pesquisar
// button, the control after the search box.
TEST_F(ClienteScreen, EnterMovesFromTheSearchBoxToTheNextControl) {
    auto d = session();
    openFromMenu(*d);
    d->key("edtpesquisa", 13);
    EXPECT_EQ(d->focused(), "btnFiltrar");
}

}  // namespace
