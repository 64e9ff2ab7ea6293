// The clauses screen and the clause editor: their look, the list read on show and by Filtrar,
// adding and changing through the editor with its two checks in order, leaving the editor with
// its question (Fechar and Escape alike), deleting after a question, and the empty list.
#include "tests/screens/clausula_screen.h"

#include "registers/clausula_form.h"
#include "session/main_module.h"

using vtest::ClausulaScreen;
using Json = nlohmann::json;
using Names = std::vector<std::string>;

namespace {

// The tests compare these texts whole, accents and punctuation included, so a reworded message on
// the screen has to be changed here too.
constexpr const char* kDescricaoObrigatoria = "Atenção! A descrição é de preenchimento obrigatório!";
constexpr const char* kOrdemObrigatoria = "Atenção! A ordem é de preenchimento obrigatório!";
constexpr const char* kCancelar = "Tem certeza que deseja cancelar o lançamento/alteração?";
constexpr const char* kExcluir = "Tem certeza que deseja excluir o registro?";

// The dataset belongs to the session's module, so the flag is read inside the driver's session
// through get() and handed back as a plain bool.
bool datasetOpen(ui::testing::Driver& d) {
    return d.get<bool>([] { return session::UniMainModule().qclausula.active(); });
}

TEST_F(ClausulaScreen, ScreenLayoutAndTheListReadOnShow) {
    // Added before open(), because the list is read when the screen is shown.
    const int code = addClausula(1, "O CONTRATANTE declara conhecer o roteiro.");
    auto d = open();
    ASSERT_EQ(d->topForm(), "TFormClausula");
    const Json form = d->control("TFormClausula").props;
    // The fallback given to value() differs from the expected result here and in the next checks,
    // so a property the form does not send fails just like a wrong one.
    EXPECT_EQ(form.value("maximized", false), true);
    EXPECT_EQ(form.value("border", true), false);
    EXPECT_EQ(form.value("color", ""), "#FFFFFF");
    EXPECT_EQ(form.value("keyPreview", false), true);
    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 65);
    EXPECT_EQ(d->prop("UniContainerPanel1", "color"), "#009D4F");
    EXPECT_EQ(d->prop("UniContainerPanel1", "cls"), "header-custom");
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h2 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: Cláusulas ::</b></p>");
    EXPECT_EQ(d->prop("UniContainerPanel2", "height"), 96);
    EXPECT_EQ(d->prop("UniContainerPanel2", "color"), "#FFFFFF");
    const std::vector<std::pair<std::string, std::string>> buttons = {
        {"incluir", "<i class=\"fa fa-filter\"></i><br>Incluir"}, {"alterar", "<i class=\"fa fa-filter\"></i><br>Alterar"},
        {"excluir", "<i class=\"fa fa-filter\"></i><br>Excluir"}, {"filtrar", "<i class=\"fa fa-filter\"></i><br>Filtrar"},
        {"fechar", "<i class=\"fa fa-sign-out\"></i><br>Fechar"}};
    std::vector<std::string> bar;
    for (const auto& [name, caption] : buttons) {
        SCOPED_TRACE(name);
        // The ids are gathered in the order of the table above, for the comparison with the
        // panel's children after the loop.
        bar.push_back(d->control(name).id);
        EXPECT_EQ(d->caption(name), caption);
        EXPECT_EQ(d->prop(name, "cls"), "BotaoCinza");
        EXPECT_EQ(d->prop(name, "width"), 90);
        EXPECT_EQ(d->prop(name, "height"), 90);
        EXPECT_EQ(d->prop(name, "align"), "left");
        EXPECT_EQ(d->prop(name, "font")["color"], "#FFFFFF");
    }
    // Comparing the whole child list checks number and order together: an extra, missing or moved
    // button fails here even when each button's own properties are right.
    EXPECT_EQ(d->control("UniContainerPanel2").children, bar);

    const Json grid = d->control("UniDBGrid1").props;
    EXPECT_EQ(grid["options"]["editing"], false);
    for (const char* option : {"rowSelect", "colMove", "colResize", "titles"}) EXPECT_EQ(grid["options"][option], true) << option;
    EXPECT_EQ(grid["options"]["titleFont"], 15);
    EXPECT_EQ(grid["options"]["cellFont"], 13);
    EXPECT_EQ(grid.value("pageSize", 0), 50);
    EXPECT_EQ(grid.value("loadText", ""), "Carregando dados...");  // the platform's default, in Portuguese
    const Json cols = grid["columns"];
    // Stops the test on a wrong count, since the loop below indexes the columns without checking
    // the range.
    ASSERT_EQ(cols.size(), 4u);
    const std::vector<std::tuple<std::string, std::string, int>> expected = {
        {"codigo", "Código", 64}, {"data", "Data", 74}, {"ordem", "Ordem", 74}, {"descricao", "Descrição", 1007}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cols[i]["field"], std::get<0>(expected[i]));
        EXPECT_EQ(cols[i]["title"], std::get<1>(expected[i]));
        EXPECT_EQ(cols[i]["width"], std::get<2>(expected[i]));
        EXPECT_EQ(cols[i]["sortable"], false);
    }
    EXPECT_EQ(cols[0]["readOnly"], true);
    // addClausula stores the date as 2024-03-05 and the grid shows it day first, as 05/03/2024.
    // The code is the one the insert returned, as it cannot be known beforehand.
    EXPECT_EQ(d->rows("UniDBGrid1"),
              (std::vector<Names>{{std::to_string(code), "05/03/2024", "1", "O CONTRATANTE declara conhecer o roteiro."}}));
}

TEST_F(ClausulaScreen, EditorLayout) {
    auto d = open();
    d->click("incluir");
    ASSERT_EQ(d->topForm(), "TForm_CadClausula");
    const Json form = d->control("TForm_CadClausula").props;
    EXPECT_EQ(form.value("width", 0), 767);
    EXPECT_EQ(form.value("height", 0), 434);
    EXPECT_EQ(form.value("border", true), false);
    EXPECT_EQ(form.value("keyPreview", false), true);
    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 46);
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h3 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: Cláusula ::</b></p>");
    EXPECT_EQ(d->prop("UniGroupBox1", "height"), 283);
    // An empty Json is null: the group box has no caption at all, which is not the same as an
    // empty string.
    EXPECT_EQ(d->prop("UniGroupBox1", "caption"), Json());
    // Finding the inputs by label and comparing their names proves that each label sits on the
    // right input.
    EXPECT_EQ(d->byLabel("Código").name, "codigo");
    EXPECT_EQ(d->byLabel("Ordem da clausula").name, "ordem");
    EXPECT_EQ(d->byLabel("Descrição").name, "descricao");
    EXPECT_FALSE(d->enabled("codigo"));
    EXPECT_EQ(d->prop("codigo", "readOnly"), true);
    EXPECT_EQ(d->prop("codigo", "tabStop"), false);
    EXPECT_EQ(d->prop("ordem", "tabStop"), false);
    EXPECT_EQ(d->prop("ordem", "decimalSep"), ",");
    EXPECT_EQ(d->control("descricao").type, "memo");
    EXPECT_EQ(d->prop("descricao", "width"), 729);
    EXPECT_EQ(d->prop("descricao", "height"), 117);
    EXPECT_EQ(d->prop("UniContainerPanel2", "height"), 99);
    EXPECT_EQ(d->caption("fechar"), "<i class=\"fa fa-close\"></i><br>Fechar");
    EXPECT_EQ(d->prop("fechar", "cls"), "BotaoVermelho");
    EXPECT_EQ(d->prop("fechar", "width"), 350);
    EXPECT_EQ(d->prop("fechar", "align"), "left");
    EXPECT_EQ(d->caption("salvar"), "<i class=\"fa fa-save\"></i><br>Salvar");
    EXPECT_EQ(d->prop("salvar", "cls"), "BotaoVerde");
    EXPECT_EQ(d->prop("salvar", "align"), "client");
}

TEST_F(ClausulaScreen, SaveChecksTheTextFirstThenThePositionNumber) {
    // With one row already there, a count of 1 after each refused save means that nothing was
    // added.
    addClausula(1, "PRIMEIRA");
    auto d = open();
    d->click("incluir");
    ASSERT_EQ(d->topForm(), "TForm_CadClausula");
    // A new clause has no code while it is being typed; it gets one when it is stored.
    EXPECT_EQ(d->text("codigo"), "");
    struct Case {
        const char* descricao;
        const char* ordem;
        const char* message;
    };
    // Zero and -2 get the same message as a blank number, so a position number counts as filled in
    // only from 1 upwards.
    const std::vector<Case> cases = {
        {"", "", kDescricaoObrigatoria},       // both missing: the text first
        {"", "3", kDescricaoObrigatoria},
        {"SEGUNDA", "", kOrdemObrigatoria},
        {"SEGUNDA", "0", kOrdemObrigatoria},
        {"SEGUNDA", "-2", kOrdemObrigatoria},
    };
    // The same editor stays open through all the cases. Each one types over both fields and clears
    // the messages first, so nothing from the case before can decide its result.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.descricao) + " / " + c.ordem);
        d->clearMessages();
        d->type("descricao", c.descricao);
        d->type("ordem", c.ordem);
        d->click("salvar");
        // The whole list is compared, so a save with both fields blank must stop at the first
        // check and not show a second message.
        EXPECT_EQ(d->messageTexts(), Names{c.message});
        EXPECT_EQ(d->topForm(), "TForm_CadClausula");
        EXPECT_EQ(scalar("select count(*) from clausulas"), "1");
    }
    // Both there: written, closed, and listed where the row was added.
    d->clearMessages();
    // Quotes, the percent sign and accents have to reach the table and come back to the list
    // exactly as typed.
    d->type("descricao", "A segunda cláusula, com \"aspas\" e 100% do valor.");
    d->type("ordem", "2");
    d->click("salvar");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(d->forms(), Names{"TFormClausula"});
    // The editor's save leaves data NULL, unlike addClausula, which sets a date. concat gives NULL
    // as soon as one part is NULL, so the missing date is turned into text first.
    EXPECT_EQ(scalar("select concat(ordem, '|', descricao, '|', ifnull(data, 'sem data')) from clausulas where ordem = 2"),
              "2|A segunda cláusula, com \"aspas\" e 100% do valor.|sem data");
    EXPECT_EQ(descricoes(*d), (Names{"PRIMEIRA", "A segunda cláusula, com \"aspas\" e 100% do valor."}));
}

TEST_F(ClausulaScreen, AlterarAndADoubleClickOpenTheClauseTheSaveWritesIt) {
    addClausula(1, "UM");
    const int dois = addClausula(2, "DOIS");
    auto d = open();
    // Rows count from 0, so this is DOIS. Choosing the second row shows that alterar follows the
    // selection and does not simply take the first clause.
    d->selectRow("UniDBGrid1", 1);
    d->click("alterar");
    ASSERT_EQ(d->topForm(), "TForm_CadClausula");
    EXPECT_EQ(d->text("codigo"), std::to_string(dois));
    EXPECT_EQ(d->text("ordem"), "2");
    EXPECT_EQ(d->text("descricao"), "DOIS");
    d->type("descricao", "DOIS, REVISTA");
    d->type("ordem", "1");  // two clauses may share a position number
    d->click("salvar");
    EXPECT_EQ(d->forms(), Names{"TFormClausula"});
    // The two rows were inserted one after the other, so UM's code is dois - 1. Fixed codes would
    // not work: the DELETE in SetUp empties the table but does not restart the numbering.
    EXPECT_EQ(table(), std::to_string(dois - 1) + "|1|UM\n" + std::to_string(dois) + "|1|DOIS, REVISTA");
    EXPECT_EQ(descricoes(*d), (Names{"UM", "DOIS, REVISTA"}));

    // UM is still listed first although both clauses now have position 1, so row 0 is the one not
    // yet changed.
    d->dblclickRow("UniDBGrid1", 0);
    ASSERT_EQ(d->topForm(), "TForm_CadClausula");
    EXPECT_EQ(d->text("descricao"), "UM");
    d->type("descricao", "UM, REVISTA");
    d->click("salvar");
    EXPECT_EQ(scalar("select descricao from clausulas where codigo = " + std::to_string(dois - 1)), "UM, REVISTA");
}

TEST_F(ClausulaScreen, LeavingTheEditorAsksFirstNoKeepsTheTypingYesDropsIt) {
    addClausula(1, "ORIGINAL");
    // Each of the six passes, three ways of leaving times two ways of opening, must end with the
    // table like this, which also gives the next pass the same start.
    const std::string before = table();
    struct Case {
        const char* how;
        std::function<void(ui::testing::Driver&)> leave;
    };
    // Key code 27 is Escape. It is sent to both inputs because the form has to catch it whichever
    // one has the focus, the multi-line text included.
    const std::vector<Case> leaves = {
        {"Fechar", [](ui::testing::Driver& d) { d.click("fechar"); }},
        {"Escape in the text", [](ui::testing::Driver& d) { d.key("descricao", 27); }},
        {"Escape in the number", [](ui::testing::Driver& d) { d.key("ordem", 27); }},
    };
    for (const Case& c : leaves) {
        SCOPED_TRACE(c.how);
        for (const char* opening : {"alterar", "incluir"}) {
            SCOPED_TRACE(opening);
            // Each pass gets a session of its own, so no open editor or unanswered question is
            // carried over from the one before.
            auto d = open();
            // No row is selected beforehand: alterar takes the row that is current after the list
            // opens, here the only one.
            d->click(opening);
            d->type("descricao", "DIGITADO");
            d->type("ordem", "7");
            c.leave(*d);
            // The next lines read through this pointer, so a missing question has to end the test
            // here.
            ASSERT_NE(d->question(), nullptr);
            EXPECT_EQ(d->question()->text, kCancelar);
            EXPECT_EQ(d->question()->buttons, (Names{"yes", "no"}));
            d->no();
            EXPECT_EQ(d->topForm(), "TForm_CadClausula");
            EXPECT_EQ(d->text("descricao"), "DIGITADO");
            EXPECT_EQ(d->text("ordem"), "7");
            // Answering no must not switch the question off; leaving a second time asks again, and
            // this time the answer is yes.
            c.leave(*d);
            d->yes();
            EXPECT_EQ(d->forms(), Names{"TFormClausula"});
            // A new row disappears, a changed one returns to what is stored.
            EXPECT_EQ(descricoes(*d), Names{"ORIGINAL"});
            EXPECT_EQ(table(), before);
        }
    }
}

TEST_F(ClausulaScreen, DeleteAsksFirstNoKeepsTheClauseYesDeletesIt) {
    addClausula(1, "FICA");
    const int vai = addClausula(2, "VAI");
    auto d = open();
    // The second row is chosen so that deleting the first one by mistake would show, as FICA must
    // be the one that remains.
    d->selectRow("UniDBGrid1", 1);
    d->click("excluir");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, kExcluir);
    EXPECT_EQ(d->question()->buttons, (Names{"yes", "no"}));
    d->no();
    EXPECT_EQ(scalar("select count(*) from clausulas"), "2");
    EXPECT_EQ(descricoes(*d), (Names{"FICA", "VAI"}));
    // The row is not selected again: after a no, VAI must still be the current row, or this click
    // would delete the wrong clause.
    d->click("excluir");
    d->yes();
    EXPECT_EQ(scalar("select count(*) from clausulas where codigo = " + std::to_string(vai)), "0");
    EXPECT_EQ(descricoes(*d), Names{"FICA"});
}

TEST_F(ClausulaScreen, OnAnEmptyListAlterarAndExcluirDoNothingIncluirWorks) {
    auto d = open();
    EXPECT_EQ(d->total("UniDBGrid1"), 0);
    // With no current row both buttons have to return quietly. The checks below rule out an opened
    // editor, a question and a message in turn.
    d->click("alterar");
    d->click("excluir");
    EXPECT_EQ(d->forms(), Names{"TFormClausula"});
    EXPECT_EQ(d->question(), nullptr);
    EXPECT_TRUE(d->messages().empty());
    d->click("incluir");
    ASSERT_EQ(d->topForm(), "TForm_CadClausula");
    d->type("descricao", "A ÚNICA");
    d->type("ordem", "1");
    d->click("salvar");
    EXPECT_EQ(descricoes(*d), Names{"A ÚNICA"});
    // The code is read back from the table, since numbering goes on from earlier tests and the new
    // clause need not be number 1.
    EXPECT_EQ(table(), scalar("select codigo from clausulas") + "|1|A ÚNICA");
}

TEST_F(ClausulaScreen, FiltrarReadsTheListAgainAndClosingClosesIt) {
    addClausula(1, "UM");
    auto d = open();
    // Written over the test's own connection after the list was read, so the screen knows nothing
    // of it. The next check shows UM alone, and DOIS appears only once filtrar has read the table
    // again.
    addClausula(2, "DOIS");
    EXPECT_EQ(descricoes(*d), Names{"UM"});
    d->click("filtrar");
    EXPECT_EQ(descricoes(*d), (Names{"UM", "DOIS"}));
    EXPECT_TRUE(datasetOpen(*d));
    d->click("fechar");
    EXPECT_FALSE(d->showing("TFormClausula"));
    // Closing the screen must close the session's dataset too, as the module lives on after the
    // form is gone.
    EXPECT_FALSE(datasetOpen(*d));

    // Shown again in the same session, the screen has to open the closed dataset and list both
    // clauses without a click on filtrar.
    d->run([] { registers::FormClausula()->ShowModal(); });
    EXPECT_EQ(descricoes(*d), (Names{"UM", "DOIS"}));
    // Escape in the grid does the same as fechar, dataset included. Unlike in the editor, no
    // question comes first.
    d->key("UniDBGrid1", 27);
    EXPECT_FALSE(d->showing("TFormClausula"));
    EXPECT_FALSE(datasetOpen(*d));
}

}  // namespace
