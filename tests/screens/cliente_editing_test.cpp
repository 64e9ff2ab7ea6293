// Creating and editing clients in the grid: a new row starts active, the name is stored in
// capitals (ASCII letters only), masks and dates, bad values refused with a Portuguese message
// and nothing written, cancel, refresh.
#include "tests/screens/cliente_screen.h"

#include "session/main_module.h"

using vtest::ClienteScreen;
using Names = std::vector<std::string>;

namespace {

// Drives the client grid as a user would and compares the stored row, the messages and the editing
// state after each step. Tests put their starting rows in directly, open the screen and search
// with an empty text to list them. Typed cells stay in the row editor until the row is posted, and
// cancelling drops them; the check box column is the exception and writes on the click. A refused
// post leaves the row in editing, so a test has to cancel or correct it before going on.
TEST_F(ClienteScreen, InsertThroughTheNavigatorStartsActiveAndStoresTheNameInCapitals) {
    auto d = session();
    openFromMenu(*d);
    search(*d, "");
    ASSERT_TRUE(d->navEnabled("UniDBNavigator3", "insert"));
    d->navigate("UniDBNavigator3", "insert");
    ASSERT_TRUE(d->editing("gridCliente"));
    // Active is already set in the editor before anything is typed or saved; the stored "S"
    // further down comes from this value.
    EXPECT_EQ(d->prop("gridCliente", "data")["editing"]["values"]["ativo"], true);
    EXPECT_FALSE(d->navEnabled("UniDBNavigator3", "insert"));
    EXPECT_TRUE(d->navEnabled("UniDBNavigator3", "post"));
    // Accented letters are raised too: "joão" has to come back as "JOÃO".
    d->editCell("gridCliente", "nome", "joão da silva");
    // A number whose check digits hold: the first nine digits give a weighted sum of 210,
    // remainder 1 by 11, so 0; the second sum is 255, remainder 2, so 9.
    d->editCell("gridCliente", "cpf", "123.456.789-09");
    // Day and month are both 12 or less here and in the next date, so a swap would go through as a
    // valid date and show only in the stored value: 05/11 must become 11-05.
    d->editCell("gridCliente", "nascimento", "05/11/1975");
    d->editCell("gridCliente", "data", "01/03/2024");
    d->editCell("gridCliente", "numero", "120");
    d->editCell("gridCliente", "uf", "PE");
    d->editCell("gridCliente", "cidade", "Olinda");
    d->navigate("UniDBNavigator3", "post");
    EXPECT_FALSE(d->editing("gridCliente"));
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(scalar("select concat_ws('|', nome, ativo, cpf, nascimento, data, numero, uf, cidade) from cliente"),
              "JOÃO DA SILVA|S|123.456.789-09|1975-11-05|2024-03-01|120|PE|Olinda");
    // The grid shows the stored row with its new code.
    EXPECT_EQ(names(*d), (Names{"JOÃO DA SILVA"}));
    // The code is generated by the database, so the grid can only show it after reading the row
    // back.
    EXPECT_EQ(d->column("gridCliente", "codigo"), (Names{scalar("select codigo from cliente")}));
    EXPECT_EQ(d->column("gridCliente", "nascimento"), (Names{"05/11/1975"}));
}

TEST_F(ClienteScreen, RowEditorEditsADoubleClickedRowAndCancelDropsTheTyping) {
    const int code = addCliente("MARIA LIMA");
    // Listed after MARIA LIMA, which makes it row 1 for the cancel steps below.
    addCliente("NINA");
    auto d = session();
    openFromMenu(*d);
    search(*d, "");
    d->dblclickRow("gridCliente", 0);
    ASSERT_TRUE(d->showing("TformCliente"));  // a plain register stays open
    ASSERT_TRUE(d->editing("gridCliente"));
    EXPECT_EQ(d->editorText("gridCliente", "nome"), "MARIA LIMA");
    d->editCell("gridCliente", "nome", "maria lima de sá");
    d->editCell("gridCliente", "telefone", "(81) 3333-4444");
    d->postRow("gridCliente");
    // The untouched ativo keeps its "S" when other cells of the row are posted.
    EXPECT_EQ(scalar("select concat_ws('|', nome, telefone, ativo) from cliente where codigo = " + std::to_string(code)),
              "MARIA LIMA DE SÁ|(81) 3333-4444|S");

    d->dblclickRow("gridCliente", 1);
    d->editCell("gridCliente", "nome", "NAO GRAVA");
    d->cancelRow("gridCliente");
    EXPECT_FALSE(d->editing("gridCliente"));
    EXPECT_EQ(scalar("select count(*) from cliente where nome = 'NAO GRAVA'"), "0");
    EXPECT_EQ(names(*d)[1], "NINA");

    // The navigator's edit and cancel do the same.
    d->selectRow("gridCliente", 1);
    d->navigate("UniDBNavigator3", "edit");
    ASSERT_TRUE(d->editing("gridCliente"));
    d->editCell("gridCliente", "nome", "TAMBEM NAO");
    d->navigate("UniDBNavigator3", "cancel");
    EXPECT_EQ(scalar("select count(*) from cliente where nome = 'TAMBEM NAO'"), "0");
}

TEST_F(ClienteScreen, BadValuesInTheRowEditorGetAPortugueseMessageAndNothingIsWritten) {
    struct Case {
        const char* field;
        const char* typed;
        const char* inMessage;
    };
    // The dates cover a day the month lacks, a month 13 that would pass if day and month were
    // swapped, a half-filled mask, plain text and all zeros. The other two are a letter in a
    // number and a UF of three letters.
    const std::vector<Case> cases = {
        {"nascimento", "31/02/2000", "não é uma data válida"},
        {"nascimento", "12/13/2000", "não é uma data válida"},
        {"nascimento", "1_/0_/____", "não é uma data válida"},
        {"nascimento", "ontem", "não é uma data válida"},
        {"data", "00/00/0000", "não é uma data válida"},
        {"numero", "12A", "Número"},
        {"uf", "PER", "UF"},
    };
    const int code = addCliente("ORIGINAL");
    // concat_ws skips nulls, so ifnull gives each empty column a visible mark and its place in the
    // text.
    const std::string before = scalar("select concat_ws('|', nome, ifnull(nascimento, '-'), ifnull(uf, '-')) from cliente");
    auto d = session();
    openFromMenu(*d);
    search(*d, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.typed);
        // Messages pile up in the session; clearing them makes the count of exactly one belong to
        // this case.
        d->clearMessages();
        d->dblclickRow("gridCliente", 0);
        ASSERT_TRUE(d->editing("gridCliente"));
        // A good value typed beside the bad one: the refusal must hold back the whole row, the
        // name included.
        d->editCell("gridCliente", "nome", "MUDOU");
        d->editCell("gridCliente", c.field, c.typed);
        d->postRow("gridCliente");
        ASSERT_EQ(d->messages().size(), 1u);
        EXPECT_NE(d->lastMessage().find(c.inMessage), std::string::npos) << d->lastMessage();
        EXPECT_TRUE(d->editing("gridCliente"));
        EXPECT_EQ(scalar("select concat_ws('|', nome, ifnull(nascimento, '-'), ifnull(uf, '-')) from cliente"), before);
        // The refused row is still being edited, so it is dropped before the next case opens it
        // again.
        d->cancelRow("gridCliente");
    }
    // Fixed, the row goes in; the date's blank mask leaves it empty.
    d->dblclickRow("gridCliente", 0);
    // 2000 is a leap year, being divisible by 400, so the 29th is accepted.
    d->editCell("gridCliente", "nascimento", "29/02/2000");
    d->postRow("gridCliente");
    EXPECT_EQ(scalar("select nascimento from cliente where codigo = " + std::to_string(code)), "2000-02-29");
    d->dblclickRow("gridCliente", 0);
    // A mask with no digit at all means no date and clears the stored one, unlike the half-filled
    // mask refused above.
    d->editCell("gridCliente", "nascimento", "__/__/____");
    d->postRow("gridCliente");
    EXPECT_EQ(scalar("select ifnull(nascimento, 'NULL') from cliente where codigo = " + std::to_string(code)), "NULL");
}

TEST_F(ClienteScreen, CancelDropsABadValueStillInTheEditor) {
    addCliente("SEM DATA");
    auto d = session();
    openFromMenu(*d);
    search(*d, "");
    // Each way of editing is paired with its own cancel, so the same checks run for both.
    struct Case {
        const char* how;
        std::function<void(ui::testing::Driver&)> open, cancel;
    };
    const std::vector<Case> cases = {
        {"the row editor", [](ui::testing::Driver& d) { d.dblclickRow("gridCliente", 0); },
         [](ui::testing::Driver& d) { d.cancelRow("gridCliente"); }},
        {"the navigator", [](ui::testing::Driver& d) { d.navigate("UniDBNavigator3", "edit"); },
         [](ui::testing::Driver& d) { d.navigate("UniDBNavigator3", "cancel"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.open(*d);
        ASSERT_TRUE(d->editing("gridCliente"));
        d->editCell("gridCliente", "nome", "OUTRO NOME");
        // Impossible as a date, yet no message may appear: the value is judged on posting, and
        // cancelling never gets there.
        d->editCell("gridCliente", "nascimento", "99/99/9999");
        c.cancel(*d);
        EXPECT_FALSE(d->editing("gridCliente"));
        EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
        EXPECT_EQ(names(*d), (Names{"SEM DATA"}));
    }
    EXPECT_EQ(scalar("select concat(nome, '|', ifnull(nascimento, '-')) from cliente"), "SEM DATA|-");
}

TEST_F(ClienteScreen, RefreshReadsTheRowsAgainWithTheSameSearch) {
    addCliente("SOUZA UM");
    addCliente("OUTRO");
    auto d = session();
    openFromMenu(*d);
    search(*d, "souza");
    // Both rows go in after the search, one matching and one not, so the refresh has to read the
    // table again and still apply "souza".
    addCliente("SOUZA DOIS");
    addCliente("OUTRO DOIS");
    d->navigate("UniDBNavigator3", "refresh");
    // In name order, DOIS before UM, although UM was added first.
    EXPECT_EQ(names(*d), (Names{"SOUZA DOIS", "SOUZA UM"}));
}

TEST_F(ClienteScreen, TheCheckBoxColumnWritesAtOnceBothWays) {
    const int code = addCliente("RITA");
    auto d = session();
    openFromMenu(*d);
    search(*d, "", false);
    // No post follows: the click alone writes "N". The row must stay listed while inactive, as the
    // second click lands on it again.
    d->clickCheck("gridCliente", 0, "ativo");
    EXPECT_EQ(scalar("select ativo from cliente where codigo = " + std::to_string(code)), "N");
    d->clickCheck("gridCliente", 0, "ativo");
    EXPECT_EQ(scalar("select ativo from cliente where codigo = " + std::to_string(code)), "S");
    EXPECT_EQ(d->column("gridCliente", "ativo"), (Names{"Sim"}));
}

}  // namespace

namespace {

TEST_F(ClienteScreen, ACpfTypedNowMustPassTheCheckDigitsAndOneStoredBeforeStays) {
    // Stored by the earlier system with wrong digits: it stays, and its row can still be changed.
    const int antigo = addCliente("CLIENTE ANTIGO");
    // Written by SQL, past the screen's check, to stand for a number stored before the check
    // applied.
    conn_->execute("update cliente set cpf = '123.456.789-00' where codigo = " + std::to_string(antigo));
    auto d = session();
    openFromMenu(*d);
    search(*d, "");
    d->dblclickRow("gridCliente", 0);
    // Only the telephone is typed. The stored CPF is not touched, so its wrong digits must not
    // hold back the row.
    d->editCell("gridCliente", "telefone", "(11) 2222-3333");
    d->postRow("gridCliente");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(scalar("select concat_ws('|', cpf, telefone) from cliente"), "123.456.789-00|(11) 2222-3333");

    struct Case {
        const char* cpf;
        bool accepted;
    };
    // The digits for 529.982.247 work out as 2 and 5, so 25 passes and 24 fails on the second
    // digit alone; 123.456.789 needs 09, not 01. An empty CPF is accepted and clears the stored
    // one.
    for (const Case& c : {Case{"123.456.789-01", false}, Case{"529.982.247-24", false}, Case{"529.982.247-25", true},
                          Case{"", true}}) {
        SCOPED_TRACE(c.cpf);
        d->clearMessages();
        d->dblclickRow("gridCliente", 0);
        d->editCell("gridCliente", "cpf", c.cpf);
        d->postRow("gridCliente");
        if (c.accepted) {
            EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
            // ifnull makes the empty case hold whether the column ends up null or as an empty
            // text.
            EXPECT_EQ(scalar("select ifnull(cpf, '') from cliente"), c.cpf);
        } else {
            EXPECT_EQ(d->lastMessage(), std::string("Atenção! O CPF ") + c.cpf + " é inválido: confira os dígitos.");
            // Nothing written; the row waits, as typed, to be put right or cancelled.
            EXPECT_NE(scalar("select ifnull(cpf, '') from cliente"), c.cpf);
            EXPECT_TRUE(d->editing("gridCliente"));
            d->cancelRow("gridCliente");
        }
    }
    // A new client with a wrong CPF is refused too.
    d->clearMessages();
    d->navigate("UniDBNavigator3", "insert");
    d->editCell("gridCliente", "nome", "NOVA");
    // 111.222.333 calls for 96, so 44 is wrong in both digits.
    d->editCell("gridCliente", "cpf", "111.222.333-44");
    d->navigate("UniDBNavigator3", "post");
    EXPECT_EQ(d->lastMessage(), "Atenção! O CPF 111.222.333-44 é inválido: confira os dígitos.");
    // Only the client added at the start is there; the refused insert left no row.
    EXPECT_EQ(scalar("select count(*) from cliente"), "1");
}

}  // namespace
