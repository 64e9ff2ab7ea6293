// Creating and editing packages in the edit panel: the save messages in their order, a new
// package active, dated today and owned by the user, exact rates, the bus model cleared,
// Cancelar writing nothing, and a package deleted by someone else while it was being edited.
#include "tests/screens/pacote_screen.h"

#include "db/values.h"
#include "packages/pacote_form.h"
#include "session/main_module.h"

using vtest::PacoteScreen;
using Names = std::vector<std::string>;

namespace {

// Reads the state of the session's package dataset as a number, so that it can be compared with
// db::DatasetState. The module belongs to the session, hence the trip through get.
int qpacoteState(ui::testing::Driver& d) {
    return d.get<int>([] { return static_cast<int>(session::UniMainModule().qpacote.state()); });
}

// All the refusals happen in one edit, without pressing Novo again. This also shows that a refused
// save leaves the dataset inserting and the panel open.
TEST_F(PacoteScreen, SaveMessagesInTheirOrderKeepTheEditPanel) {
    // What is typed in the three fields and the one message that must come back.
    struct Case {
        const char *nome, *minimo, *vagas, *message;
    };
    // The checks run in the order name, minimum, vacancies, and the first that fails is the one
    // reported: with all three empty, the name is asked for. A name of spaces counts as empty, and
    // 0 counts as not filled in.
    const std::vector<Case> cases = {
        {"", "", "", "É necessário definir o nome do pacote!"},
        {"   ", "10", "20", "É necessário definir o nome do pacote!"},
        {"", "10", "20", "É necessário definir o nome do pacote!"},
        {"SALVADOR", "", "", "É necessário definir o mínimo de pessoas!"},
        {"SALVADOR", "0", "20", "É necessário definir o mínimo de pessoas!"},
        {"SALVADOR", "10", "", "É necessário definir as vagas para poder continuar!"},
        {"SALVADOR", "10", "0", "É necessário definir as vagas para poder continuar!"},
        // A package cannot be sold with fewer than no seats, nor wait for fewer than no people.
        {"SALVADOR", "-1", "20", "Atenção! O mínimo de pessoas não pode ser negativo."},
        {"SALVADOR", "10", "-5", "Atenção! As vagas não podem ser negativas."},
    };
    const std::string before = tables();
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton5");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nome) + "/" + c.minimo + "/" + c.vagas);
        d->clearMessages();
        d->type("UniDBEdit1", c.nome);
        d->type("UniDBNumberEdit3", c.minimo);
        d->type("UniDBNumberEdit2", c.vagas);
        d->click("UniButton3");
        // The whole list is compared, so a second message for the same save would fail here.
        EXPECT_EQ(d->messageTexts(), (Names{c.message}));
        EXPECT_EQ(page(*d), 1);
        EXPECT_EQ(qpacoteState(*d), static_cast<int>(db::DatasetState::Insert));
        EXPECT_EQ(tables(), before);
    }
    d->clearMessages();
    // After nine refusals the same panel still saves. The numbers are small but positive, and the
    // name typed in small letters is stored in capitals.
    d->type("UniDBEdit1", "salvador");
    d->type("UniDBNumberEdit3", "1");
    d->type("UniDBNumberEdit2", "5");
    d->click("UniButton3");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(page(*d), 0);
    EXPECT_EQ(scalar("select concat_ws('|', pacote, minimo_pessoas, vagas) from pacote"), "SALVADOR|1|5");
}

// Checks the defaults before anything is typed, then the stored row, then the row in the list. A
// value lost on the way shows at the step that lost it.
TEST_F(PacoteScreen, ANewPackageIsActiveDatedTodayOwnedByTheUserAndListedAsSaved) {
    addPacote({.nome = "ZZZ OUTRO"});
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton5");
    ASSERT_EQ(page(*d), 1);
    EXPECT_TRUE(d->checked("UniDBCheckBox1"));
    EXPECT_EQ(d->text("UniDBDateTimePicker1"), db::Date::today().text());
    // A new package has no code until it is saved.
    EXPECT_EQ(d->text("UniDBNumberEdit1"), "");
    EXPECT_TRUE(d->rows("UniDBGrid1").empty());
    EXPECT_TRUE(d->enabled("UniButton2"));

    d->type("UniDBEdit1", "fernando de noronha");
    d->type("UniDBNumberEdit2", "46");
    d->type("UniDBNumberEdit3", "30");
    // Typed with a decimal comma. Three decimals are used on purpose: the column must keep 1.375,
    // although the list shows it rounded to 1,38.
    d->type("UniDBNumberEdit4", "1,375");
    d->type("UniDBNumberEdit5", "2");
    d->selectText("UniDBLookupComboBox1", "LEITO 40");
    d->type("UniDBNumberEdit6", "2");
    d->type("UniDBMemo1", "Ilha e praias\nTudo incluso");
    d->type("UniDBMemo2", "Saída às 22h");
    d->selectTab("UniPageControl2", 1);
    d->type("UniDBMemo3", "Primeiro parágrafo");
    d->type("UniDBMemo6", "Quarto \"parágrafo\"");
    // Gravar stands on the "Dados" tab.
    d->click("UniButton3");
    // Still on the edit panel: with the other tab in front the click on Gravar saved nothing, so
    // the test goes back to "Dados" and presses it again.
    EXPECT_EQ(page(*d), 1);
    d->selectTab("UniPageControl2", 0);
    d->click("UniButton3");
    // 46 vacancies on a bus of 40 seats: asked, and saved as typed.
    ASSERT_NE(d->question(), nullptr);
    // LEITO 40 has 40 seats, and the 2 typed as the vehicle's number does not multiply them, so 46
    // is over by 6.
    EXPECT_EQ(d->question()->text,
              "Atenção! As 46 vagas passam dos 40 lugares dos ônibus do pacote. Deseja gravar assim mesmo?");
    d->yes();
    EXPECT_EQ(d->messages().size(), 1u) << d->lastMessage();
    EXPECT_EQ(page(*d), 0);
    const std::string codigo = scalar("select codigo from pacote where pacote like 'FERNANDO%'");
    // concat_ws leaves out nulls, which would shift the later values. The clauses are therefore
    // wrapped in ifnull, and clausula2, which was not typed, shows as "-". The leading 1 means
    // that the date is today's, and 7 is the session's user.
    EXPECT_EQ(scalar("select concat_ws('|', data = current_date, usuario, pacote, ativo, vagas, minimo_pessoas, juros, "
                     "correcao, modelo_onibus, numero_onibus, descricao, detalhes, ifnull(clausula1, '-'), "
                     "ifnull(clausula2, '-'), ifnull(clausula4, '-')) from pacote where codigo = " + codigo),
              "1|7|FERNANDO DE NORONHA|S|46|30|1.375|2.000|3|2|Ilha e praias\nTudo incluso|Saída às 22h|"
              "Primeiro parágrafo|-|Quarto \"parágrafo\"");
    // The list is not searched again: the new row is shown as saved, with its code.
    EXPECT_EQ(names(*d), (Names{"ZZZ OUTRO", "FERNANDO DE NORONHA"}));
    // The row is looked up by name because the saved package stands after ZZZ OUTRO, not in
    // alphabetical place.
    const int row = rowOf(*d, "FERNANDO DE NORONHA");
    EXPECT_EQ(d->column("gridPacote", "codigo")[row], codigo);
    EXPECT_EQ(d->column("gridPacote", "juros")[row], "1,38");
    EXPECT_EQ(d->column("gridPacote", "data")[row], db::Date::today().text());
    EXPECT_EQ(d->currentRow("gridPacote"), row);
}

// The same package is edited twice, first dropped and then saved. The second package is there to
// show that neither edit touches another row.
TEST_F(PacoteScreen, EditingChangesOnlyThatPackageAndCancelarWritesNothing) {
    const int a = addPacote({.nome = "ARRAIAL", .descricao = "Praia"});
    addPacote({.nome = "BUZIOS"});
    // A rate and a bus model are stored first, so that clearing the model and changing the rate
    // have something to replace.
    conn_->execute("update pacote set juros = 1.25, modelo_onibus = 4 where codigo = " + std::to_string(a));
    const std::string before = tables();
    auto d = session();
    openFromMenu(*d);

    // Cancelar: the typing is dropped, the list shows the stored values again.
    d->click("UniButton6");
    EXPECT_EQ(d->text("UniDBEdit1"), "ARRAIAL");
    d->type("UniDBEdit1", "MUDOU");
    d->type("UniDBNumberEdit2", "99");
    // Clears the bus model too, so Cancelar has to undo a change made by a button as well as the
    // typed ones.
    d->click("UniSpeedButton5");
    d->click("UniButton4");
    EXPECT_EQ(page(*d), 0);
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(names(*d), (Names{"ARRAIAL", "BUZIOS"}));
    EXPECT_EQ(d->column("gridPacote", "vagas")[0], "40");

    // Gravar: the changed values only, exact.
    d->selectRow("gridPacote", 0);
    d->click("UniButton6");
    // The editor shows three decimals, so the stored 1.25 appears as 1,250.
    EXPECT_EQ(d->text("UniDBNumberEdit4"), "1,250");
    EXPECT_EQ(d->prop("UniDBLookupComboBox1", "key"), 4);
    d->type("UniDBEdit1", "arraial do cabo");
    // With two decimals 0,005 could not be kept, so reading 0.005 back from the table proves that
    // the rate is not rounded on the way.
    d->type("UniDBNumberEdit4", "0,005");
    d->click("UniSpeedButton5");  // no bus model: code 0, which the list leaves out
    EXPECT_EQ(d->prop("UniDBLookupComboBox1", "key"), 0);
    EXPECT_EQ(d->get<std::string>([] { return packages::formPacote()->UniDBLookupComboBox1->Text(); }), "");
    d->click("UniButton3");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    // The vacancies and the description were not typed in this edit. Their old values, 40 and
    // Praia, also show that the 99 from the cancelled edit is gone.
    EXPECT_EQ(scalar("select concat_ws('|', pacote, juros, modelo_onibus, vagas, descricao) from pacote where codigo = " +
                     std::to_string(a)),
              "ARRAIAL DO CABO|0.005|0|40|Praia");
    EXPECT_EQ(scalar("select count(*) from pacote where pacote = 'BUZIOS'"), "1");
    EXPECT_EQ(names(*d), (Names{"ARRAIAL DO CABO", "BUZIOS"}));
}

// The list reads no clause; Alterar reads the package whole as it is then (a clause another user
// wrote after the list was read included), and Gravar writes only what was typed: the other
// clauses stay as stored. The seats come with the reading too.
TEST_F(PacoteScreen, AlterarReadsTheClausesTheListLeavesOutAndGravarKeepsTheOnesNotTyped) {
    const int a = addPacote({.nome = "OURO PRETO"});
    conn_->execute("update pacote set clausula1 = 'PRIMEIRA', clausula2 = 'SEGUNDA', clausula4 = 'QUARTA' where codigo = " +
                   std::to_string(a));
    addContrato(a, 3);
    auto d = session();
    openFromMenu(*d);
    // Reads a clause from the dataset's current row rather than from an editor, so it can be asked
    // while the list page is showing.
    const auto clausula = [&](int n) {
        return d->get<std::string>([n] { return session::UniMainModule().qpacote.fieldByName("clausula" + std::to_string(n)).asString(); });
    };
    // Three of the four clauses are stored by now, yet all read as empty, because the list's
    // reading does not bring them.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(clausula(n), "") << n;
    // Both writes come after the list was read, so the edit panel can know of them only by reading
    // the package again.
    conn_->execute("update pacote set clausula3 = 'TERCEIRA, DEPOIS DA LISTA' where codigo = " + std::to_string(a));
    addContrato(a, 2);
    d->click("UniButton6");
    EXPECT_EQ(d->text("UniDBMemo3"), "PRIMEIRA");
    EXPECT_EQ(d->text("UniDBMemo5"), "TERCEIRA, DEPOIS DA LISTA");
    // The 3 seats sold before the list was read and the 2 sold after it.
    EXPECT_EQ(d->get<std::int64_t>([] { return session::UniMainModule().qpacote.fieldByName("vendidos").asInt64(); }), 5);
    d->selectTab("UniPageControl2", 1);
    d->type("UniDBMemo4", "SEGUNDA, NOVA");
    d->selectTab("UniPageControl2", 0);
    d->click("UniButton3");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    // One clause was typed. The one written by the other connection survives, which it would not
    // if Gravar wrote back the empty values of the list.
    EXPECT_EQ(scalar("select concat_ws('|', clausula1, clausula2, clausula3, clausula4) from pacote where codigo = " +
                     std::to_string(a)),
              "PRIMEIRA|SEGUNDA, NOVA|TERCEIRA, DEPOIS DA LISTA|QUARTA");
    // The list shows 5 without a new search: the row keeps what Alterar read.
    EXPECT_EQ(d->column("gridPacote", "vendidos")[0], "5");
}

TEST_F(PacoteScreen, BadNumbersAreRefusedWithAMessageAndTheEditorKeepsTheRest) {
    addPacote({.nome = "ILHABELA"});
    const std::string before = tables();
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton6");
    d->type("UniDBEdit1", "ILHA BELA");
    // Eleven digits, above the 2147483647 that a 32-bit integer can hold.
    d->type("UniDBNumberEdit2", "99999999999");
    d->click("UniButton3");
    ASSERT_EQ(d->messages().size(), 1u);
    // The message has to name the field, so the user knows which number to correct.
    EXPECT_NE(d->lastMessage().find("Vagas"), std::string::npos) << d->lastMessage();
    EXPECT_EQ(page(*d), 1);
    EXPECT_EQ(tables(), before);
    d->type("UniDBNumberEdit2", "45");
    d->click("UniButton3");
    // The name was typed before the refusal and not again, so finding it here shows that the panel
    // kept it.
    EXPECT_EQ(scalar("select concat(pacote, '|', vagas) from pacote"), "ILHA BELA|45");
}

// The save must notice that its row is gone. Otherwise the panel would close as if it had saved,
// or the payment option added in it would be stored for a package that does not exist.
TEST_F(PacoteScreen, APackageDeletedByAnotherUserWhileEditedIsNotWrittenBack) {
    const int a = addPacote({.nome = "SUMIU"});
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton6");
    d->type("UniDBEdit1", "SUMIU MESMO");
    addOption(*d, "1", "A VISTA", "100");
    conn_->execute("delete from pacote where codigo = " + std::to_string(a));
    // Drops whatever was shown so far, so that the comparison below sees just the messages of
    // Gravar.
    d->clearMessages();
    d->click("UniButton3");
    EXPECT_EQ(d->messageTexts(), (Names{"Atenção! Este pacote foi excluído por outro usuário e não pode ser gravado."}));
    EXPECT_EQ(page(*d), 1);
    EXPECT_EQ(scalar("select count(*) from pacote"), "0");
    EXPECT_EQ(scalar("select count(*) from forma_pacote"), "0");
    // The refused save keeps the panel open with the typing in it; Cancelar still leads back to
    // the list.
    d->click("UniButton4");
    EXPECT_EQ(page(*d), 0);
}

TEST_F(PacoteScreen, AlterarApagarAndImprimirDoNothingOnAnEmptyList) {
    auto d = session();
    openFromMenu(*d);
    ASSERT_EQ(d->total("gridPacote"), 0);
    // Edit, delete, report and adjustment: the actions that need a current package. Without one
    // they must neither open a form nor ask anything.
    for (const char* button : {"UniButton6", "UniButton7", "UniButton9", "UniButton10"}) {
        SCOPED_TRACE(button);
        d->click(button);
        EXPECT_EQ(page(*d), 0);
        EXPECT_EQ(d->forms().back(), "TformPacote");
        EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
        EXPECT_EQ(d->question(), nullptr);
    }
    // Row 0 does not exist in an empty list, so this double click must not open the edit panel
    // either.
    d->dblclickRow("gridPacote", 0);
    EXPECT_EQ(page(*d), 0);
}

}  // namespace

namespace {

// Makes one creation with a payment option and one change through the screen, then reads the lines
// of the history. The second package checks that the history is filtered by package.
TEST_F(PacoteScreen, HistoricoShowsTheSelectedPackagesChangesNewestFirst) {
    addPacote({.nome = "ZZZ OUTRO"});
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton5");
    d->type("UniDBEdit1", "serra gaúcha");
    // No bus model is chosen here, so the 46 vacancies raise no question about seats and Gravar
    // goes straight back to the list.
    d->type("UniDBNumberEdit2", "46");
    d->type("UniDBNumberEdit3", "30");
    addOption(*d, "1", "À VISTA", "1500,00");
    d->click("UniButton3");
    ASSERT_EQ(page(*d), 0) << d->lastMessage();
    const std::string codigo = scalar("select codigo from pacote where pacote = 'SERRA GAÚCHA'");
    d->click("UniButton6");
    d->type("UniDBNumberEdit2", "44");
    d->click("UniButton3");
    ASSERT_EQ(page(*d), 0) << d->lastMessage();

    d->selectRow("gridPacote", rowOf(*d, "SERRA GAÚCHA"));
    d->click("historico");
    ASSERT_EQ(d->forms().back(), "TFormHistorico");
    EXPECT_EQ(d->caption("titulo"), "Pacote " + codigo + ": SERRA GAÚCHA");
    const auto rows = d->column("gridHistorico", "descricao");
    // Newest first: the change of the vacancies, the option, and the creation of the package.
    ASSERT_EQ(rows.size(), 3u);
    // rfind with position 0 tests for a beginning. The moment that follows "em" differs from run
    // to run, so the line is not compared whole.
    EXPECT_EQ(rows[0].rfind("Pacote " + codigo + " alterado por VENDEDOR em ", 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find(": vagas de 46 para 44"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].rfind("Opção de pagamento 1 (À VISTA) incluída por VENDEDOR em ", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("Pacote " + codigo + " criado por VENDEDOR em ", 0), 0u) << rows[2];
    // Key 27 is Escape, which closes the history and leaves the list open.
    d->key("gridHistorico", 27);
    EXPECT_EQ(d->forms().back(), "TformPacote");

    // The other package shows only its own line, written outside the program; with no package
    // listed the button does nothing.
    d->selectRow("gridPacote", rowOf(*d, "ZZZ OUTRO"));
    d->click("historico");
    const auto outro = d->column("gridHistorico", "descricao");
    ASSERT_EQ(outro.size(), 1u);
    EXPECT_NE(outro[0].find(" criado pelo sistema em "), std::string::npos) << outro[0];
    d->key("gridHistorico", 27);
    // A search that finds nothing leaves no current package, the case tried by the next click.
    search(*d, "NENHUM PACOTE");
    d->click("historico");
    EXPECT_EQ(d->forms().back(), "TformPacote");
}

}  // namespace
