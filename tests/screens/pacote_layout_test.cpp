// The packages screen's look: header, the two hidden-tab pages, the search and bottom bars with
// their captions, icons and colour classes, the list's columns, the edit panel's editors and the
// payment option boxes; and its ways out (Fechar, Escape, the main menu's button).
#include "tests/screens/pacote_screen.h"

#include "packages/pacote_form.h"
#include "session/password.h"
#include "tests/screens/shell_screens.h"

using vtest::PacoteScreen;
using Names = std::vector<std::string>;
using Json = nlohmann::json;

namespace {

// Compares the properties the controls send with fixed tables. Where a property is read with a
// default, the default differs from the expected value, so a property that is missing fails
// instead of passing unseen: border defaults to true and must be false.
TEST_F(PacoteScreen, ListPageLayoutCaptionsIconsAndColours) {
    auto d = session();
    openFromMenu(*d);
    ASSERT_EQ(d->topForm(), "TformPacote");
    const Json form = d->control("TformPacote").props;
    EXPECT_EQ(form.value("caption", ""), "Pacotes");
    EXPECT_EQ(form.value("border", true), false);
    EXPECT_EQ(form.value("maximized", false), true);
    EXPECT_EQ(form.value("keyPreview", false), true);
    EXPECT_EQ(form.value("enterNext", false), true);
    EXPECT_EQ(d->focused(), "edtpesquisa");
    EXPECT_EQ(page(*d), 0);
    // With both tabs hidden the user cannot change page by hand; the list gives way to the edit
    // panel through the buttons and the double click.
    for (const char* sheet : {"UniTabSheet1", "UniTabSheet2"}) EXPECT_EQ(d->prop(sheet, "tabVisible"), false) << sheet;
    EXPECT_EQ(d->prop("UniTabSheet1", "caption"), "Listagem de pacotes");
    EXPECT_NE(d->caption("UniLabel12").find("<b> :: Pacotes ::</b>"), std::string::npos);

    EXPECT_EQ(d->prop("UniSimplePanel1", "height"), 57);
    EXPECT_EQ(d->prop("UniSimplePanel2", "height"), 57);
    EXPECT_EQ(d->prop("edtpesquisa", "width"), 305);
    EXPECT_EQ(d->prop("edtpesquisa", "charCase"), "upper");
    EXPECT_EQ(d->text("edtpesquisa"), "");
    EXPECT_EQ(d->caption("somenteativos"), "Somente Ativos");
    EXPECT_TRUE(d->checked("somenteativos"));

    // A control's name, its caption with the icon's markup, and the style class that gives its
    // colour.
    struct Button {
        const char *name, *caption, *cls;
    };
    const std::vector<Button> buttons = {
        {"btnFiltrar", "<i class=\"fa fa-filter fa-2x\"></i><br> Pesquisar", "BotaoCinza"},
        {"UniButton10", "<i class=\"fa fa-retweet fa-2x\"></i><br> Ajuste reserva", "BotaoAzul"},
        {"UniButton9", "<i class=\"fa fa-print fa-2x\"></i><br> Imprimir relatório", "BotaoAmarelo"},
        {"btnListaEmbarque", "<i class=\"fa fa-list-alt fa-2x\"></i><br> Lista de embarque", "BotaoAmarelo"},
        {"UniButton11", "<i class=\"fa fa-file-excel-o\"></i><br> Gerar planilha", "BotaoAzul"},
        {"UniButton1", "<i class=\"fa fa-sign-out fa-2x\"></i><br> Fechar", "BotaoVermelho"},
        {"UniButton5", "<i class=\"fa fa-plus fa-2x\"></i><br> Novo", "BotaoVerde"},
        {"UniButton6", "<i class=\"fa fa-edit fa-2x\"></i><br> Alterar", "BotaoAzul"},
        {"UniButton7", "<i class=\"fa fa-close fa-2x\"></i><br> Apagar", "BotaoVermelho"},
        {"UniButton3", "<i class=\"fa fa-save fa-2x\"></i><br> Gravar", "BotaoVerde"},
        {"UniButton4", "<i class=\"fa fa-close fa-2x\"></i><br> Cancelar", "BotaoVermelho"},
        {"UniButton2", "<i class=\"fa fa-plus fa-2x\"></i><br> Adicionar", "BotaoVerde"},
        {"UniButton8", "<i class=\"fa fa-trash fa-2x\"></i><br> Excluír", "BotaoVermelho"},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(d->caption(b.name), b.caption);
        // Copied into strings so that the lambda can capture them by value. The class is asked of
        // the form's own control, inside the session, and not of a property.
        const std::string name = b.name, cls = b.cls;
        EXPECT_TRUE(d->get<bool>([name, cls] {
            return packages::formPacote()->findByName(name)->HasClass(cls);
        }));
        EXPECT_EQ(d->prop(b.name, "font")["color"], "#FFFFFF");
    }
    EXPECT_EQ(d->prop("UniButton11", "screenMask"), "Gerando planilha...");
    // The search bar, left to right; the bottom bar's margins.
    const Names bar = d->get<Names>([] {
        Names out;
        for (const auto& c : packages::formPacote()->UniSimplePanel1->children()) out.push_back(c->Name());
        return out;
    });
    // The children are listed in the order the panel holds them, so moving a button or adding one
    // to the bar fails here, even if its caption is right.
    EXPECT_EQ(bar, (Names{"edtpesquisa", "somenteativos", "btnFiltrar", "UniButton10", "UniButton9", "btnListaEmbarque", "btnRelacao", "UniButton11",
                          "UniButton1"}));
    EXPECT_EQ(d->prop("UniButton5", "margins")[0], 250);
    EXPECT_EQ(d->prop("UniButton6", "margins")[0], 50);
    EXPECT_EQ(d->prop("UniButton7", "margins")[0], 50);

    // What the grid is told about a column. An empty colour stands for a column that sends none,
    // which the default in the comparison below turns into the same empty text.
    struct Col {
        const char *field, *title;
        int width;
        bool sortable;
        const char* colour;
        const char* titleAlign;
    };
    const std::vector<Col> expected = {
        {"ativo", "Ativo", 29, true, "", "left"},
        {"codigo", "Código", 64, true, "", "left"},
        {"vagas", "Vagas", 59, true, "#FFFF80", "right"},
        {"minimo_pessoas", "Mínimo", 64, true, "#FFFF00", "right"},
        {"numero_onibus", "Ônibus", 55, false, "", "left"},
        {"vendidos", "Vendidos", 63, true, "#FFFF80", "right"},
        {"andamento", "Andamento", 69, false, "#FFFF00", "right"},
        {"data", "Data", 64, true, "", "left"},
        {"saida", "Saída", 110, true, "", "left"},
        {"pacote", "Pacote", 381, true, "", "left"},
        {"juros", "Juros", 56, true, "", "right"},
        {"correcao", "Multa", 61, true, "", "right"},
        {"descricao", "Descrição", 500, true, "", "left"},
        {"detalhes", "Detalhes", 500, true, "", "left"},
    };
    const Json cols = d->prop("gridPacote", "columns");
    // An ASSERT, because the loop indexes both lists by the same number and must not run past the
    // shorter one.
    ASSERT_EQ(cols.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].field);
        EXPECT_EQ(cols[i]["field"], expected[i].field);
        EXPECT_EQ(cols[i]["title"], expected[i].title);
        EXPECT_EQ(cols[i]["width"], expected[i].width);
        EXPECT_EQ(cols[i]["sortable"], expected[i].sortable);
        EXPECT_EQ(cols[i].value("color", ""), expected[i].colour);
        EXPECT_EQ(cols[i]["titleAlign"], expected[i].titleAlign);
    }
    // The active flag is stored as a letter but drawn as a check, with these two words for its
    // states.
    EXPECT_EQ(cols[0]["check"], (Json{{"on", "Sim"}, {"off", "Não"}}));
    const Json grid = d->control("gridPacote").props;
    EXPECT_EQ(grid.value("pageSize", 0), 50);
    EXPECT_EQ(grid.value("loadText", ""), "Carregando dados...");
    EXPECT_EQ(grid["options"]["editing"], false);
    for (const char* option : {"titles", "indicator", "colLines", "rowLines", "colResize"})
        EXPECT_EQ(grid["options"][option], true) << option;
}

// Fills the package with different values and checks where each one appears, so two editors bound
// to each other's columns would be found.
TEST_F(PacoteScreen, EditPanelEditorsAreBoundAndLabelled) {
    const int codigo = addPacote({.nome = "GRAMADO", .descricao = "Serra gaúcha"});
    // These columns are written directly in the table. The rates have different decimals and the
    // four clauses different texts, so none can pass for another.
    conn_->execute("update pacote set juros = 1.5, correcao = 2.125, modelo_onibus = 4, numero_onibus = 2, "
                   "detalhes = 'Saída 22h', clausula1 = 'C1', clausula2 = 'C2', clausula3 = 'C3', clausula4 = 'C4' "
                   "where codigo = " + std::to_string(codigo));
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton6");
    ASSERT_EQ(page(*d), 1);
    EXPECT_EQ(d->focused(), "UniDBEdit1");
    // The edit panel's own tabs show; "Dados" first.
    EXPECT_EQ(d->prop("UniTabSheet3", "caption"), "Dados");
    EXPECT_EQ(d->prop("UniTabSheet4", "caption"), "Parágrafos extras");
    EXPECT_TRUE(d->visible("UniDBEdit1"));
    EXPECT_FALSE(d->visible("UniDBMemo3"));

    // A null in shows means that the text is not compared in the loop. An empty string is
    // compared, and says that the editor must start blank.
    struct Editor {
        const char *name, *label, *shows;
    };
    const std::vector<Editor> editors = {
        {"UniDBNumberEdit1", "Código", nullptr},
        {"UniDBDateTimePicker1", "Data", "01/02/2024"},
        {"UniDBEdit1", "Pacote", "GRAMADO"},
        {"UniDBNumberEdit2", "Vagas", "40"},
        {"UniDBNumberEdit3", "Mínimo de pessoas", "20"},
        {"UniDBNumberEdit4", "Juros", "1,500"},
        {"UniDBNumberEdit5", "Multa", "2,125"},
        {"UniDBNumberEdit6", "Número veículo", "2"},
        {"UniDBMemo1", "Descrição", "Serra gaúcha"},
        {"UniDBMemo2", "Detalhamento", "Saída 22h"},
        {"UniDBMemo3", "Parágrafo para clausula 1", "C1"},
        {"UniDBMemo4", "Parágrafo para clausula 2", "C2"},
        {"UniDBMemo5", "Parágrafo para clausula 3", "C3"},
        {"UniDBMemo6", "Parágrafo para clausula 4", "C4"},
        {"UniNumberEdit2", "Opção", ""},
        {"UniEdit1", "Descrição", ""},
        {"UniNumberEdit1", "Valor", ""},
    };
    for (const Editor& e : editors) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(d->control(e.name).props.value("label", ""), e.label);
        if (e.shows) {
            EXPECT_EQ(d->text(e.name), e.shows);
        }
    }
    // The code comes from the database and cannot be in the table above, so it is compared here.
    EXPECT_EQ(d->text("UniDBNumberEdit1"), std::to_string(codigo));
    // The code and the date are shown but cannot be typed over; the date is also read-only.
    EXPECT_EQ(d->prop("UniDBNumberEdit1", "enabled"), false);
    EXPECT_EQ(d->prop("UniDBNumberEdit1", "color"), "#F0F0F0");
    EXPECT_EQ(d->prop("UniDBDateTimePicker1", "enabled"), false);
    EXPECT_EQ(d->prop("UniDBDateTimePicker1", "readOnly"), true);
    EXPECT_EQ(d->prop("UniDBEdit1", "charCase"), "upper");
    // The typed numbers use a decimal comma, which is why the tests type 1,375 and not 1.375.
    for (const char* n : {"UniDBNumberEdit2", "UniDBNumberEdit4", "UniNumberEdit1", "UniNumberEdit2"})
        EXPECT_EQ(d->prop(n, "decimalSep"), ",") << n;
    EXPECT_EQ(d->prop("UniNumberEdit2", "decimals"), 0);
    EXPECT_EQ(d->prop("UniNumberEdit2", "alignment"), "right");
    EXPECT_EQ(d->prop("UniNumberEdit1", "alignment"), "right");
    EXPECT_EQ(d->prop("UniNumberEdit1", "thousandSep"), ".");
    EXPECT_EQ(d->caption("UniDBCheckBox1"), "Ativo");
    EXPECT_TRUE(d->checked("UniDBCheckBox1"));
    EXPECT_EQ(d->caption("UniCheckBox1"), "Especial");
    EXPECT_EQ(d->control("UniDBLookupComboBox1").props.value("label", ""), "Modelo veículo");
    EXPECT_EQ(d->prop("UniDBLookupComboBox1", "key"), 4);
    // Pairs of code and description in the order of the descriptions: EXECUTIVO 46 comes first
    // although its code is the higher one.
    EXPECT_EQ(d->prop("UniDBLookupComboBox1", "items"), (Json{{4, "EXECUTIVO 46"}, {3, "LEITO 40"}}));
    EXPECT_EQ(d->prop("UniSpeedButton5", "hint"), "Limpar modelo do veículo");
    EXPECT_EQ(d->prop("grupopagamento", "caption"), "Incluir condições de pagamento");

    const Json cols = d->prop("UniDBGrid1", "columns");
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0]["title"], "Opção");
    EXPECT_EQ(cols[0]["width"], 64);
    EXPECT_EQ(cols[1]["title"], "Condição");
    EXPECT_EQ(cols[1]["width"], 622);
    EXPECT_EQ(cols[2]["title"], "Valor");
    EXPECT_EQ(cols[2]["width"], 100);
    EXPECT_EQ(cols[2]["titleAlign"], "right");
    const Json grid = d->control("UniDBGrid1").props;
    // The default is -1 because 0 is the expected value here: the options come without pages,
    // while the list of packages has pages of 50.
    EXPECT_EQ(grid.value("pageSize", -1), 0);
    EXPECT_EQ(grid.value("loadText", ""), "Carregando dados...");  // the platform's default, in Portuguese
    EXPECT_EQ(grid["options"]["editing"], false);
    EXPECT_EQ(grid["options"]["rowSelect"], true);

    // The second tab swaps what is visible: the clause editors appear and the package's name is
    // hidden. This is the reverse of the check made when the panel opened.
    d->selectTab("UniPageControl2", 1);
    EXPECT_TRUE(d->visible("UniDBMemo6"));
    EXPECT_FALSE(d->visible("UniDBEdit1"));
}

// Escape has two meanings, depending on the page that is showing. The table covers the list; the
// part after it presses Escape on the edit panel and then again on the list.
TEST_F(PacoteScreen, FecharAndEscapeCloseTheListEscapeOnTheEditPanelCancels) {
    addPacote({.nome = "PORTO SEGURO"});
    // A way of acting on the open screen, and whether the screen must be gone afterwards.
    struct Case {
        const char* how;
        std::function<void(ui::testing::Driver&)> act;
        bool closes;
    };
    // The letter (65) and Enter (13) are there to show that Escape (27) is singled out, and that
    // not just any key closes the form.
    const std::vector<Case> cases = {
        {"Fechar", [](ui::testing::Driver& d) { d.click("UniButton1"); }, true},
        {"Escape in the search box", [](ui::testing::Driver& d) { d.key("edtpesquisa", 27); }, true},
        {"Escape on the list", [](ui::testing::Driver& d) { d.key("gridPacote", 27); }, true},
        {"a letter", [](ui::testing::Driver& d) { d.key("edtpesquisa", 65); }, false},
        {"Enter", [](ui::testing::Driver& d) { d.key("edtpesquisa", 13); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A new session for each case, since most of them leave the form closed.
        auto d = session();
        openFromMenu(*d);
        c.act(*d);
        EXPECT_EQ(d->showing("TformPacote"), !c.closes);
    }

    // On the edit panel Escape is Cancelar: back to the list, nothing written, still open.
    const std::string before = tables();
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton6");
    d->type("UniDBEdit1", "OUTRO NOME");
    // The first Escape drops the typed name and goes back to the list. The second one, on the
    // list, closes the form.
    d->key("UniDBEdit1", 27);
    EXPECT_TRUE(d->showing("TformPacote"));
    EXPECT_EQ(page(*d), 0);
    EXPECT_EQ(names(*d), (Names{"PORTO SEGURO"}));
    EXPECT_EQ(tables(), before);
    d->key("gridPacote", 27);
    EXPECT_FALSE(d->showing("TformPacote"));
}

// Uses the whole program, with its sign-in and main menu, over the database of ShellScreens. The
// packages are therefore inserted through screens.conn; the fixture's own connection is not used.
TEST_F(PacoteScreen, TheMenuOpensItAsAPlainScreenAndEachOpeningStartsAfresh) {
    vtest::ShellScreens screens("pacotesmenu");
    // The password is stored as a hash, while the sign-in below types the plain "1".
    screens.addUser("CHEFE", session::hashPassword("1"), "S", "S");
    screens.conn.execute("insert into pacote (pacote, ativo, vagas, minimo_pessoas) values ('ATIVO', 'S', 10, 5), "
                         "('INATIVO', 'N', 10, 5)");
    auto d = screens.open();
    vtest::signIn(*d, "CHEFE", "1");
    // Sets the flag as a picker would leave it. Finding it false after the click shows that the
    // menu's button clears it, so that a double click edits instead of handing back a row.
    d->run([] { packages::formPacote()->_pesquisando = true; });
    d->click("pacotes");
    ASSERT_EQ(d->forms(), (Names{"TMainForm", "TformPacote"}));
    EXPECT_FALSE(d->get<bool>([] { return packages::formPacote()->_pesquisando; }));
    EXPECT_EQ(names(*d), (Names{"ATIVO"}));
    // Leaves the screen with a search text and "Somente Ativos" unchecked, both different from the
    // opening state, so the second opening has something to reset.
    search(*d, "INAT", false);
    EXPECT_EQ(names(*d), (Names{"INATIVO"}));
    d->click("UniButton1");
    ASSERT_EQ(d->forms(), Names{"TMainForm"});
    // The next opening: empty search text, "Somente Ativos" checked, searched anew.
    d->click("pacotes");
    EXPECT_EQ(d->text("edtpesquisa"), "");
    EXPECT_TRUE(d->checked("somenteativos"));
    // INATIVO was the row listed before closing. Finding ATIVO instead shows that the list was
    // searched again, and not just that the search box was emptied.
    EXPECT_EQ(names(*d), (Names{"ATIVO"}));
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}

}  // namespace
