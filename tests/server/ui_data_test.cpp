// The data-aware controls through the test driver, on a database of their own: grid paging,
// sorting, selection, double click, draw colours, check box columns, the row editor, the
// navigator, bound editors, the lookup box, and the upload, download and URL frame operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/server/ui_data_forms.h"
#include "tests/support/fresh_database.h"

using ui::testing::Driver;
using ui::testing::DriverSetup;
using namespace uitest;

namespace {

// Each test starts from the same 120 clients and two models in a database shared by the suite.
// setup() describes a session with its own TestDataModule and the form as main screen; the Driver
// plays the browser against it. scalar() looks at the tables from outside the session, so a test
// can tell what was written from what a dataset merely holds.
class UiData : public ::testing::Test {
protected:
    // Creating the database once for the suite saves doing it for each test; SetUp puts the rows
    // back.
    static void SetUpTestSuite() { base_ = new vtest::FreshDatabase("uidata"); }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }

    void SetUp() override {
        db::Connection c(base_->settings());
        c.execute("DELETE FROM cliente");
        c.execute("DELETE FROM modelo_onibus");
        // One statement inserts all the clients. The keys are left to the database, so a test that
        // needs one looks it up by name.
        std::string sql = "INSERT INTO cliente (nome, cpf, ativo, nascimento) VALUES ";
        for (int i = 1; i <= 120; ++i) {
            char name[32];
            // The zero padding makes text order match number order: unpadded, "CLIENTE 10" would
            // sort before "CLIENTE 2" and row positions would no longer follow from the names.
            std::snprintf(name, sizeof name, "CLIENTE %03d", i);
            // Every tenth client is inactive: 010, 020 and so on up to 120, twelve in all.
            sql += std::string(i > 1 ? "," : "") + "('" + name + "', '', '" + (i % 10 == 0 ? "N" : "S") + "', '1980-01-02')";
        }
        c.execute(sql);
        // The dataset orders by descricao, so EXECUTIVO is the first and current model although
        // LEITO is inserted first.
        c.execute("INSERT INTO modelo_onibus (descricao, lugares) VALUES ('LEITO', 44), ('EXECUTIVO', 46)");
    }

    DriverSetup setup() {
        DriverSetup s;
        const config::Database settings = base_->settings();
        // The settings are captured by value, so the factory does not depend on a local that is
        // gone when the driver calls it.
        s.module = [settings] { return std::make_unique<TestDataModule>(settings); };
        s.mainForm = [] { formDados()->Show(); };
        return s;
    }

    // The first column of the first row, read over a fresh connection. No row and an SQL NULL both
    // give "NULL", so a test that must tell them apart has to count rows.
    std::string scalar(const std::string& sql) {
        db::Connection c(base_->settings());
        const auto rows = c.query(sql);
        return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
    }

    static vtest::FreshDatabase* base_;
};
vtest::FreshDatabase* UiData::base_ = nullptr;

}  // namespace

TEST_F(UiData, GridShowsFiftyRowsAPageAndPages) {
    // 120 rows at fifty a page make pages of 50, 50 and 20, numbered from 0, so page 2 is the
    // last.
    Driver d(setup());
    EXPECT_EQ(d.titles("grid"), (std::vector<std::string>{"Ativo", "Código", "Nome", "Nascimento", "CPF"}));
    EXPECT_EQ(d.total("grid"), 120);
    ASSERT_EQ(d.rows("grid").size(), 50u);
    EXPECT_EQ(d.column("grid", "nome").front(), "CLIENTE 001");
    EXPECT_EQ(d.column("grid", "nascimento").front(), "02/01/1980");
    EXPECT_EQ(d.column("grid", "ativo")[0], "Sim");
    // Index 9 is CLIENTE 010, the first inactive one.
    EXPECT_EQ(d.column("grid", "ativo")[9], "Não");
    d.gotoPage("grid", 2);
    EXPECT_EQ(d.page("grid"), 2);
    ASSERT_EQ(d.rows("grid").size(), 20u);
    EXPECT_EQ(d.column("grid", "nome").front(), "CLIENTE 101");
    // Row numbers run through the whole dataset: page 2 starts at 2 * 50 = 100. Turning the page
    // has also moved the current row.
    EXPECT_EQ(d.currentRow("grid"), 100);
    d.gotoPage("grid", 3);  // past the end: nothing happens
    EXPECT_EQ(d.page("grid"), 2);
}

TEST_F(UiData, SortingKeepsTheCurrentRowAndDrawColoursFollowTheRow) {
    Driver d(setup());
    // Rows count from 0, so 4 is CLIENTE 005.
    d.selectRow("grid", 4);
    EXPECT_EQ(d.get<std::string>([] { return dataModule().clientes.fieldByName("nome").asString(); }), "CLIENTE 005");
    // The last argument is the direction; false picks the descending index.
    d.sort("grid", "nome", false);
    EXPECT_EQ(d.get<std::string>([] { return dataModule().clientes.fieldByName("nome").asString(); }), "CLIENTE 005");
    // The current row, 116th of 120 in descending order, is on the third page.
    EXPECT_EQ(d.page("grid"), 2);
    // The sort left the grid on page 2, where the current row went: index 115 / 50 = 2.
    d.gotoPage("grid", 0);
    EXPECT_EQ(d.column("grid", "nome").front(), "CLIENTE 120");
    // Rows with ativo = N are drawn grey in every cell; the others keep the default.
    EXPECT_EQ(d.fontColor("grid", 0, "nome"), "#808080");
    // Row 0 is CLIENTE 120, inactive; row 1 is CLIENTE 119, active, with no colour of its own.
    EXPECT_EQ(d.fontColor("grid", 1, "nome"), "");
    // A sort on a column that is not sortable is ignored.
    d.sort("grid", "cpf", true);
    // An accepted sort would have looked for cpf_index_asc, which the test module does not define.
    EXPECT_EQ(d.column("grid", "nome").front(), "CLIENTE 120");
}

TEST_F(UiData, DrawHandlerMayResetAColumnWidth) {
    Driver d(setup());
    // The draw handler raises anything under 60 on this column; nome, below, keeps the width it is
    // given.
    d.resizeColumn("grid", "ativo", 30);
    EXPECT_EQ(d.prop("grid", "columns")[0]["width"], 60);
    d.resizeColumn("grid", "nome", 300);
    EXPECT_EQ(d.prop("grid", "columns")[2]["width"], 300);
}

TEST_F(UiData, RowEditorPostsTypedValuesAndCancelDropsThem) {
    Driver d(setup());
    d.dblclickRow("grid", 1);
    // The double click reaches the form's own handler as well as opening the row editor.
    EXPECT_EQ(d.get<int>([] { return formDados()->duplos; }), 1);
    ASSERT_TRUE(d.editing("grid"));
    EXPECT_EQ(d.editorText("grid", "nome"), "CLIENTE 002");
    d.editCell("grid", "nome", "CLIENTE DOIS");
    d.editCell("grid", "cpf", "123.456.789-09");
    // Day first: 3 April 1990, stored as 1990-04-03.
    d.editCell("grid", "nascimento", "03/04/1990");
    d.postRow("grid");
    EXPECT_FALSE(d.editing("grid"));
    EXPECT_EQ(scalar("SELECT concat(nome, '|', cpf, '|', nascimento) FROM cliente WHERE nome LIKE 'CLIENTE DOIS'"),
              "CLIENTE DOIS|123.456.789-09|1990-04-03");

    d.dblclickRow("grid", 2);
    d.editCell("grid", "nome", "NAO GRAVA");
    d.cancelRow("grid");
    EXPECT_FALSE(d.editing("grid"));
    EXPECT_EQ(scalar("SELECT count(*) FROM cliente WHERE nome = 'NAO GRAVA'"), "0");
}

TEST_F(UiData, BadDateInTheRowEditorIsRefusedAndNothingIsWritten) {
    Driver d(setup());
    d.dblclickRow("grid", 0);
    d.editCell("grid", "nome", "MUDOU");
    // Fits the mask digit for digit but is no calendar date, so the refusal must come from
    // converting the value.
    d.editCell("grid", "nascimento", "31/02/2000");
    d.postRow("grid");
    ASSERT_FALSE(d.messages().empty());
    EXPECT_EQ(d.messages().back().icon, "error");
    EXPECT_NE(d.lastMessage().find("data"), std::string::npos) << d.lastMessage();
    // The editor stays open with the name still typed: below, correcting the date alone is enough
    // to save both.
    EXPECT_TRUE(d.editing("grid"));
    EXPECT_EQ(scalar("SELECT count(*) FROM cliente WHERE nome = 'MUDOU'"), "0");
    d.editCell("grid", "nascimento", "28/02/2000");
    d.postRow("grid");
    EXPECT_EQ(scalar("SELECT nascimento FROM cliente WHERE nome = 'MUDOU'"), "2000-02-28");
}

TEST_F(UiData, CancelDropsABadValueStillTypedInTheRowEditor) {
    Driver d(setup());
    // Both ways out must drop the typed values before they are converted, or the bad date would
    // block the cancel.
    for (const char* how : {"row editor", "navigator"}) {
        SCOPED_TRACE(how);
        d.dblclickRow("grid", 0);
        ASSERT_TRUE(d.editing("grid"));
        d.editCell("grid", "nome", "DESISTIU");
        d.editCell("grid", "nascimento", "99/99/9999");
        if (std::string(how) == "row editor") d.cancelRow("grid");
        else d.navigate("navegador", "cancel");
        EXPECT_FALSE(d.editing("grid"));
        // Neither pass may leave a message, which is also why the count further down is exactly
        // one.
        EXPECT_TRUE(d.messages().empty()) << d.lastMessage();
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM cliente WHERE nome = 'DESISTIU'"), "0");
    // Any other event still refuses the bad value.
    d.dblclickRow("grid", 0);
    d.editCell("grid", "nascimento", "99/99/9999");
    // Moving to another row has to take in the typed values first, so here the bad date is refused
    // and the editor stays open.
    d.selectRow("grid", 1);
    EXPECT_EQ(d.messages().size(), 1u);
    EXPECT_TRUE(d.editing("grid"));
}

TEST_F(UiData, ABadValueKeepsTheOtherTypedValuesAndShowsItsOwnTextAgain) {
    Driver d(setup());
    d.navigate("navegador", "insert");
    // "cpf" and "nascimento" come before "nome" in the editor's values; all are kept.
    d.editCell("grid", "cpf", "123.456.789-09");
    d.editCell("grid", "nascimento", "31/02/2000");
    d.editCell("grid", "nome", "NOVO COM DATA RUIM");
    d.postRow("grid");
    ASSERT_EQ(d.messages().size(), 1u);
    // Reads what the server sent for the editor rather than the driver's typed text. A date that
    // cannot be converted has no field value, so its text must have been kept apart.
    const nlohmann::json shown = d.prop("grid", "data")["editing"]["values"];
    EXPECT_EQ(shown["nome"], "NOVO COM DATA RUIM");
    EXPECT_EQ(shown["cpf"], "123.456.789-09");
    EXPECT_EQ(shown["nascimento"], "31/02/2000");
    EXPECT_EQ(scalar("SELECT count(*) FROM cliente WHERE nome = 'NOVO COM DATA RUIM'"), "0");
    d.editCell("grid", "nascimento", "01/03/2000");
    d.postRow("grid");
    EXPECT_EQ(scalar("SELECT concat(cpf, '|', nascimento) FROM cliente WHERE nome = 'NOVO COM DATA RUIM'"),
              "123.456.789-09|2000-03-01");
    EXPECT_FALSE(d.editing("grid"));
}

TEST_F(UiData, CheckBoxColumnWritesAtOnce) {
    Driver d(setup());
    // Row 2 is CLIENTE 003; its key identifies the record in the table for the checks below.
    const std::string code = scalar("SELECT codigo FROM cliente WHERE nome = 'CLIENTE 003'");
    // No post follows: the click alone has to edit and save the row.
    d.clickCheck("grid", 2, "ativo");
    EXPECT_EQ(scalar("SELECT ativo FROM cliente WHERE codigo = " + code), "N");
    EXPECT_EQ(d.column("grid", "ativo")[2], "Não");
    d.clickCheck("grid", 2, "ativo");
    EXPECT_EQ(scalar("SELECT ativo FROM cliente WHERE codigo = " + code), "S");
}

// A password column: the page sees a mask for a stored value and an empty editor; only what
// is typed is written, and nothing typed keeps the stored value.
TEST_F(UiData, PasswordColumnNeverSendsTheStoredValue) {
    Driver d(setup());
    // The column is switched on the live form, inside the session; cpf is the fifth column, index
    // 4.
    d.run([] { formDados()->grid->ColumnByField("cpf")->Password = true; });
    EXPECT_EQ(d.prop("grid", "columns")[4]["password"], true);
    // What the grid shows and what the last reply carried.
    const auto pageHolds = [&](const std::string& text) {
        // Searches the control's whole state and the last reply, so a value leaking through any
        // property would be found, not just one in a cell.
        return (d.control("grid").props.dump() + d.lastOps().dump()).find(text) != std::string::npos;
    };
    {
        // Written behind the session's back, so the dataset learns of it at the refresh below.
        db::Connection c(base_->settings());
        c.execute("UPDATE cliente SET cpf = 'SEGREDO-GUARDADO' WHERE nome = 'CLIENTE 001'");
    }
    d.navigate("navegador", "refresh");
    EXPECT_EQ(d.column("grid", "cpf")[0], "••••••");
    // An empty value gets no mask, so the page can tell whether one is stored.
    EXPECT_EQ(d.column("grid", "cpf")[1], "");
    EXPECT_FALSE(pageHolds("SEGREDO-GUARDADO"));

    // Left empty: the stored value stays while the rest is written.
    d.dblclickRow("grid", 0);
    ASSERT_TRUE(d.editing("grid"));
    // An empty editor, even with a value stored, is what makes "nothing typed" mean "keep it".
    EXPECT_EQ(d.editorText("grid", "cpf"), "");
    EXPECT_FALSE(pageHolds("SEGREDO-GUARDADO"));
    d.editCell("grid", "nome", "CLIENTE UM");
    d.postRow("grid");
    EXPECT_EQ(scalar("SELECT concat(nome, '|', cpf) FROM cliente WHERE nome LIKE 'CLIENTE UM'"), "CLIENTE UM|SEGREDO-GUARDADO");

    // Typed: written, and shown only as the mask.
    d.dblclickRow("grid", 0);
    d.editCell("grid", "cpf", "NOVO-SEGREDO");
    d.postRow("grid");
    EXPECT_TRUE(d.messages().empty()) << d.lastMessage();
    EXPECT_EQ(scalar("SELECT cpf FROM cliente WHERE nome LIKE 'CLIENTE UM'"), "NOVO-SEGREDO");
    EXPECT_EQ(d.column("grid", "cpf")[0], "••••••");
    EXPECT_FALSE(pageHolds("NOVO-SEGREDO"));

    // Too long: refused without echoing the typed text, nothing written.
    d.dblclickRow("grid", 0);
    // The field holds 30 characters, so 31 is the shortest text that is too long.
    d.editCell("grid", "cpf", std::string(31, 'X'));
    d.postRow("grid");
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.lastMessage().find("XXX"), std::string::npos) << d.lastMessage();
    EXPECT_EQ(d.editorText("grid", "cpf"), std::string(31, 'X'));  // what the browser still holds
    // The server's side of the editor stays empty: a refused password is not sent back, unlike the
    // refused date in the test before.
    EXPECT_EQ(d.prop("grid", "data")["editing"]["values"]["cpf"], "");
    d.cancelRow("grid");
    EXPECT_EQ(scalar("SELECT cpf FROM cliente WHERE nome LIKE 'CLIENTE UM'"), "NOVO-SEGREDO");
}

TEST_F(UiData, NavigatorInsertsEditsPostsCancelsAndRefreshes) {
    Driver d(setup());
    EXPECT_TRUE(d.navEnabled("navegador", "insert"));
    EXPECT_FALSE(d.navEnabled("navegador", "post"));
    EXPECT_EQ(d.prop("navegador", "buttons").size(), 5u);
    d.navigate("navegador", "insert");
    ASSERT_TRUE(d.editing("grid"));
    // The new row is the 121st, index 120, and 120 / 50 = 2.
    EXPECT_EQ(d.page("grid"), 2);  // the new row is at the end
    EXPECT_EQ(d.editorText("grid", "nome"), "");
    // Set by the dataset's afterInsert handler; the check box column turns "S" into true.
    EXPECT_EQ(d.prop("grid", "data")["editing"]["values"]["ativo"], true);  // a new row starts active
    d.editCell("grid", "nome", "NOVO CLIENTE");
    d.navigate("navegador", "post");  // the editor's typing goes with the navigator's post
    EXPECT_EQ(scalar("SELECT ativo FROM cliente WHERE nome = 'NOVO CLIENTE'"), "S");
    EXPECT_EQ(d.total("grid"), 121);
    EXPECT_EQ(d.text("edTotal"), "121");  // an editor bound to the count aggregate follows it

    // A button that cannot be used does nothing, even asked by hand.
    d.navigate("navegador", "cancel");
    d.navigate("navegador", "delete");
    EXPECT_EQ(scalar("SELECT count(*) FROM cliente"), "121");

    // A row from another connection stays unknown to the dataset, with its 121 rows, until the
    // refresh.
    db::Connection(base_->settings()).execute("INSERT INTO cliente (nome, ativo) VALUES ('AAA DE FORA', 'S')");
    d.navigate("navegador", "refresh");
    EXPECT_EQ(d.total("grid"), 122);
}

TEST_F(UiData, BoundEditorsFollowTheRowAndWriteThroughTheDataset) {
    Driver d(setup());
    d.selectRow("grid", 3);
    d.selectTab("paginas", 1);
    EXPECT_EQ(d.text("edNome"), "CLIENTE 004");
    EXPECT_EQ(d.text("edNascimento"), "02/01/1980");
    EXPECT_TRUE(d.checked("ckAtivo"));
    // The form does not set this itself; codigo is the dataset's key field.
    EXPECT_EQ(d.prop("edCodigo", "readOnly"), true);
    EXPECT_EQ(d.byLabel("Nome").name, "edNome");
    d.type("edNome", "QUARTO");
    // The date mask with no digits filled in. It counts as an empty date and is stored as NULL.
    d.type("edNascimento", "  /  /    ");
    d.check("ckAtivo", false);
    // Typing in a bound editor puts the dataset in edit state by itself; no edit() call is needed.
    EXPECT_EQ(d.get<int>([] { return static_cast<int>(dataModule().clientes.state()); }),
              static_cast<int>(db::DatasetState::Edit));
    d.run([] { dataModule().clientes.post(); });
    // concat gives NULL as soon as one argument is NULL, hence the ifnull around the date.
    EXPECT_EQ(scalar("SELECT concat(nome, '|', ativo, '|', ifnull(nascimento, 'NULL')) FROM cliente WHERE nome = 'QUARTO'"),
              "QUARTO|N|NULL");
    // A value sent for a read-only editor is dropped.
    d.send(nlohmann::json(), {{d.control("edCodigo").id, "999"}});
    // The post left the dataset browsing; an accepted value would have put it back in edit state.
    EXPECT_EQ(d.get<int>([] { return static_cast<int>(dataModule().clientes.state()); }),
              static_cast<int>(db::DatasetState::Browse));
}

TEST_F(UiData, HiddenTabsAndControlsOnThemTakeNoEvents) {
    Driver d(setup());
    // The editor sits on the second tab while the first one is showing.
    EXPECT_FALSE(d.visible("edNome"));
    d.selectTab("paginas", 2);  // its tab is hidden
    EXPECT_FALSE(d.visible("edNome"));
    EXPECT_EQ(d.get<int>([] { return formDados()->paginas->ActivePageIndex(); }), 0);
    // Addresses the control by its id, as a page could, although the user cannot see it. Both the
    // table and the dataset's state must stay untouched.
    d.send(nlohmann::json(), {{d.control("edNome").id, "ESCONDIDO"}});
    EXPECT_EQ(scalar("SELECT count(*) FROM cliente WHERE nome = 'ESCONDIDO'"), "0");
    EXPECT_EQ(d.get<int>([] { return static_cast<int>(dataModule().clientes.state()); }),
              static_cast<int>(db::DatasetState::Browse));
}

TEST_F(UiData, LookupBoxListsKeysAndRaisesItsChangeEvent) {
    Driver d(setup());
    d.selectTab("paginas", 1);
    EXPECT_EQ(d.prop("modelo", "items").size(), 2u);
    d.selectText("modelo", "LEITO");
    // The key after "#" depends on the database, so just the seven characters before it are
    // compared.
    EXPECT_EQ(d.caption("escolhido").substr(0, 7), "LEITO #");
    EXPECT_EQ(d.get<std::string>([] { return formDados()->modelo->Text(); }), "LEITO");
    // A key the list does not hold is refused.
    d.selectKey("modelo", 99999);
    EXPECT_EQ(d.get<std::string>([] { return formDados()->modelo->Text(); }), "LEITO");
}

TEST_F(UiData, UploadGoesToTheDatasetAndTheImageShowsIt) {
    Driver d(setup());
    d.selectTab("paginas", 1);
    // 4 + 1000 bytes make the length of 1004 checked below.
    const std::string picture = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(1000, 'x');
    // Without the dialog having been opened by the screen, an upload is dropped.
    d.upload("envio", "a.jpg", picture);
    EXPECT_EQ(scalar("SELECT count(*) FROM modelo_onibus WHERE imagem IS NOT NULL"), "0");
    // The click runs Execute(), which opens the dialog and lets the next upload through.
    d.click("btnEnviar");
    d.upload("envio", "a.jpg", picture);
    EXPECT_EQ(scalar("SELECT length(imagem) FROM modelo_onibus WHERE descricao = 'EXECUTIVO'"), "1004");
    const std::string url = d.prop("imagem", "url").get<std::string>();
    ASSERT_EQ(url.rfind("/cache/", 0), 0u) << url;
    // The form's handler ignores the file name, so this ending cannot have come from "a.jpg".
    EXPECT_EQ(url.substr(url.size() - 4), ".jpg");
    // "/cache/" is seven characters; the rest is the file's name in the driver's cache folder.
    std::ifstream f(d.cacheFolder() / url.substr(7), std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    EXPECT_EQ(bytes.str(), picture);
}

// The upload's own limit: the page hears of it, and a bigger file that arrives all the same is
// refused with a message and never reaches the screen.
TEST_F(UiData, UploadOverItsLimitIsRefusedWithAMessage) {
    Driver d(setup());
    d.selectTab("paginas", 1);
    d.run([] { formDados()->envio->SetMaxAllowedSize(2048); });
    EXPECT_EQ(d.prop("envio", "maxSize"), 2048);
    const std::string head = std::string("\xFF\xD8\xFF\xE0", 4);
    d.click("btnEnviar");
    // 4 + 2045 = 2049 bytes, one over the limit.
    d.upload("envio", "grande.jpg", head + std::string(2045, 'x'));
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.lastMessage(), "O arquivo é grande demais (máximo de 2 KiB).");
    EXPECT_EQ(scalar("SELECT count(*) FROM modelo_onibus WHERE imagem IS NOT NULL"), "0");
    // The dialog is opened again for the second upload.
    d.click("btnEnviar");
    // 4 + 2044 = 2048 bytes, exactly the limit, which is still accepted; the message count stays
    // at one.
    d.upload("envio", "justo.jpg", head + std::string(2044, 'x'));
    EXPECT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(scalar("SELECT length(imagem) FROM modelo_onibus WHERE descricao = 'EXECUTIVO'"), "2048");
}

TEST_F(UiData, DocumentInTheFrameAndFileAsADownload) {
    Driver d(setup());
    d.selectTab("paginas", 1);
    d.click("btnDocumento");
    const std::string url = d.prop("frame", "url").get<std::string>();
    EXPECT_EQ(url.rfind("/cache/", 0), 0u);
    // The URL alone would not prove that the page was written, so the file is looked up too.
    EXPECT_TRUE(std::filesystem::exists(d.cacheFolder() / url.substr(7)));
    d.click("btnBaixar");
    ASSERT_EQ(d.downloads().size(), 1u);
    EXPECT_EQ(d.downloads()[0].name, "lista de passageiros.csv");
    // The name travels in the URL with its spaces as %20, while the download itself carries it
    // plain.
    EXPECT_NE(d.downloads()[0].url.find("?download=lista%20de%20passageiros.csv"), std::string::npos);
}
