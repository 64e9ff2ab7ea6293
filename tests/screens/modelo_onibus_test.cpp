// The bus models screen: its look, the search (code 0 included), editing in the grid, the
// picker, and "Vincular imagem": a picture replaces the current model's, or makes a new model on
// an empty list; anything that is not a JPEG, PNG, GIF or WebP picture of at most 5 MiB is
// refused with a message and nothing is stored.
#include "tests/screens/modelo_onibus_screen.h"

#include "registers/modelo_onibus_form.h"
#include "session/main_module.h"

using vtest::ModeloOnibusScreen;
using Json = nlohmann::json;
using Names = std::vector<std::string>;

namespace {

// What a picker's close callback saw: modal result, code, name.
using Picked = std::tuple<int, int, std::string>;

// Gives upper-case digits, two a byte, to match what the database's hex() returns. The loop
// variable is unsigned so that a byte such as 0x89 indexes digits 8 and 9 instead of turning
// negative.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(ModeloOnibusScreen, LayoutCaptionsAndColumns) {
    auto d = open();
    ASSERT_EQ(d->topForm(), "TformModeloOnibus");
    const Json form = d->control("TformModeloOnibus").props;
    // Each default passed to value() differs from the expected value, so a property missing from
    // the form fails the check instead of passing by accident.
    EXPECT_EQ(form.value("width", 0), 603);
    EXPECT_EQ(form.value("height", 0), 503);
    EXPECT_EQ(form.value("border", true), false);
    EXPECT_EQ(form.value("center", false), true);
    EXPECT_EQ(form.value("keyPreview", false), true);
    EXPECT_EQ(form.value("enterNext", false), true);
    EXPECT_EQ(d->focused(), "edtpesquisa");
    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 65);
    EXPECT_EQ(d->prop("UniContainerPanel1", "color"), "#009D4F");
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h2 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: Modelos de ônibus ::</b></p>");
    EXPECT_EQ(d->prop("UniSimplePanel1", "height"), 57);
    EXPECT_EQ(d->prop("edtpesquisa", "width"), 180);
    EXPECT_EQ(d->prop("edtpesquisa", "charCase"), "upper");
    EXPECT_EQ(d->caption("btnFiltrar"), "<i class=\"fa fa-filter\"></i><br>Pesquisar");
    EXPECT_EQ(d->caption("btupload"), "<i class=\"fa fa-filter\"></i><br>Vincular imagem");
    EXPECT_EQ(d->caption("UniButton1"), "<i class=\"fa fa-sign-out\"></i><br>Fechar");
    for (const auto& [name, cls] : std::vector<std::pair<std::string, std::string>>{
             {"btnFiltrar", "BotaoCinza"}, {"btupload", "BotaoCinza"}, {"UniButton1", "BotaoVermelho"}})
        EXPECT_EQ(d->prop(name, "cls"), cls) << name;

    const Json cols = d->prop("gridModelo", "columns");
    // Asserted, not just expected, since the loop below indexes three columns.
    ASSERT_EQ(cols.size(), 3u);
    // Field, title, width and read-only flag. Only the code is closed to editing.
    const std::vector<std::tuple<std::string, std::string, int, bool>> expected = {
        {"codigo", "Código", 64, true}, {"descricao", "Descrição", 369, false}, {"lugares", "Lugares", 114, false}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cols[i]["field"], std::get<0>(expected[i]));
        EXPECT_EQ(cols[i]["title"], std::get<1>(expected[i]));
        EXPECT_EQ(cols[i]["width"], std::get<2>(expected[i]));
        EXPECT_EQ(cols[i]["readOnly"], std::get<3>(expected[i]));
        EXPECT_EQ(cols[i]["sortable"], false);
    }
    const Json grid = d->control("gridModelo").props;
    EXPECT_EQ(grid.value("pageSize", 0), 50);
    EXPECT_EQ(grid.value("loadText", ""), "Carregando dados...");
    EXPECT_EQ(grid["options"]["editing"], true);
    std::vector<std::string> buttons;
    for (const auto& b : d->prop("UniDBNavigator3", "buttons")) buttons.push_back(b["name"]);
    // The whole list is compared in order, so an extra button, for instance one that deletes,
    // would fail here too.
    EXPECT_EQ(buttons, (Names{"insert", "edit", "post", "cancel", "refresh"}));
    EXPECT_EQ(d->prop("UniDBNavigator3", "height"), 43);

    // The upload: invisible, with the dialog's own texts (the original platform's English defaults
    // the screen passes are shown in Portuguese), and the picture limit.
    EXPECT_FALSE(d->visible("UniFileUpload1"));
    EXPECT_EQ(d->prop("UniFileUpload1", "title"), "Enviar arquivo");
    EXPECT_EQ(d->prop("UniFileUpload1", "messages"),
              (Json{"Enviando...", "Aguarde", "Cancelar", "Processando...", "Erro no envio", "Enviar",
                    "Selecione um arquivo", "Escolher arquivo"}));
    EXPECT_EQ(d->prop("UniFileUpload1", "maxSize"), 5 * 1024 * 1024);
    EXPECT_EQ(d->byLabel("Imagem do modelo").name, "UniDBImage1");

    // Key 27 is Escape. It closes the form, so the Fechar button needs a second session to be
    // tried.
    d->key("edtpesquisa", 27);
    EXPECT_FALSE(d->showing("TformModeloOnibus"));
    auto e = open();
    e->click("UniButton1");
    EXPECT_FALSE(e->showing("TformModeloOnibus"));
}

TEST_F(ModeloOnibusScreen, SearchListsMatchesByDescriptionCodeZeroIncluded) {
    const int nenhum = addModelo("NENHUM", 0);
    // addModelo leaves the code to the database, so the zero is put in afterwards with an update,
    // which stores it as given.
    conn_->execute("update modelo_onibus set codigo = 0 where codigo = " + std::to_string(nenhum));
    addModelo("LEITO TURISMO 44", 44);
    addModelo("EXECUTIVO 46", 46);
    addModelo("DOUBLE DECK \"DD\" 60%", 60);
    auto d = open();
    // Shown, it has searched already.
    EXPECT_EQ(descricoes(*d), (Names{"DOUBLE DECK \"DD\" 60%", "EXECUTIVO 46", "LEITO TURISMO 44", "NENHUM"}));
    // The rows come ordered by description, which puts NENHUM, the model with code 0, at index 3.
    EXPECT_EQ(d->column("gridModelo", "codigo")[3], "0");
    // The typed text has to match as plain characters anywhere in the description. "4" finds 46
    // and 44, "%" finds only the name that contains a percent sign, and "_" finds nothing, though
    // as LIKE wildcards the last two would match all four. The text with quotes would also list
    // all four if it ended the string in the query; an empty text lists them all on purpose.
    const std::vector<std::pair<std::string, Names>> cases = {
        {"turismo", {"LEITO TURISMO 44"}},
        {"4", {"EXECUTIVO 46", "LEITO TURISMO 44"}},
        {"\"dd\"", {"DOUBLE DECK \"DD\" 60%"}},
        {"%", {"DOUBLE DECK \"DD\" 60%"}},
        {"_", {}},
        {"\" or \"1\"=\"1", {}},
        {"", {"DOUBLE DECK \"DD\" 60%", "EXECUTIVO 46", "LEITO TURISMO 44", "NENHUM"}},
    };
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(typed);
        search(*d, typed);
        EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
        EXPECT_EQ(descricoes(*d), expected);
    }
}

TEST_F(ModeloOnibusScreen, ModelsAreCreatedAndEditedInTheGrid) {
    addModelo("EXECUTIVO", 46);
    auto d = open();
    d->navigate("UniDBNavigator3", "insert");
    // The mixed case is deliberate: the upper-casing belongs to the search box, and the query
    // below looks for the name as typed. The database's comparison may still ignore case, so this
    // doesn't prove the stored case.
    d->editCell("gridModelo", "descricao", "Leito Cama");
    d->editCell("gridModelo", "lugares", "28");
    d->navigate("UniDBNavigator3", "post");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    // ifnull turns the missing picture into a visible word; concat_ws would otherwise skip it and
    // leave just "28".
    EXPECT_EQ(scalar("select concat_ws('|', lugares, ifnull(imagem, 'sem imagem')) from modelo_onibus where descricao = 'Leito Cama'"),
              "28|sem imagem");
    d->dblclickRow("gridModelo", 0);
    // Text in a numeric column must be refused with a message that names the column by its title.
    // The edit is then cancelled, and the stored 46 shows that nothing of it was written.
    d->editCell("gridModelo", "lugares", "muitos");
    d->postRow("gridModelo");
    EXPECT_NE(d->lastMessage().find("Lugares"), std::string::npos) << d->lastMessage();
    d->cancelRow("gridModelo");
    EXPECT_EQ(scalar("select lugares from modelo_onibus where descricao = 'EXECUTIVO'"), "46");
}

TEST_F(ModeloOnibusScreen, PickerDoubleClickHandsBackCodeAndDescription) {
    const int code = addModelo("EXECUTIVO", 46);
    // The session is built by hand because open() shows the form with _pesquisando false and
    // without a close callback, and this test needs both the other way.
    ui::testing::DriverSetup s;
    const config::Database settings = fresh_->settings();
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    ui::testing::Driver d(std::move(s));
    // Starts with values no pick can give, so a callback that never ran fails the comparison. The
    // pointer is shared because the callback runs after the closure that opened the form has
    // ended.
    auto result = std::make_shared<Picked>(-1, -1, "");
    d.run([result] {
        registers::formModeloOnibus()->_pesquisando = true;
        registers::formModeloOnibus()->ShowModal([result](ui::TUniForm* sender, int modalResult) {
            auto* f = static_cast<registers::TformModeloOnibus*>(sender);
            *result = {modalResult, f->_codigo, f->_nome};
        });
    });
    d.dblclickRow("gridModelo", 0);
    EXPECT_FALSE(d.showing("TformModeloOnibus"));
    EXPECT_EQ(d.get<Picked>([result] { return *result; }),
              std::make_tuple(int(ui::mrOk), code, std::string("EXECUTIVO")));
}

TEST_F(ModeloOnibusScreen, AnUploadReplacesTheSelectedModelsPictureOnly) {
    addModelo("EXECUTIVO", 46, picture("png", 100));
    const int leito = addModelo("LEITO", 44, picture("jpg", 100, 'a'));
    auto d = open();
    // The second row is chosen on purpose: an upload that went to the first row whatever the
    // selection would be caught by both the hex check and the comparison of the other model.
    d->selectRow("gridModelo", 1);
    ASSERT_EQ(descricoes(*d)[1], "LEITO");
    EXPECT_EQ(shownPicture(*d), picture("jpg", 100, 'a'));
    // table() orders by code, so its first line is EXECUTIVO, which was added first. Comparing
    // only up to the first line break at the end leaves out LEITO, whose picture is meant to
    // change.
    const std::string before = table();

    struct Case {
        const char *kind, *name;
    };
    // The cases run on the same model, each replacing the picture of the one before. The
    // upper-case extension and the name without one show that the name doesn't decide whether a
    // file is accepted.
    for (const Case& c : {Case{"gif", "mapa.gif"}, Case{"webp", "mapa.webp"}, Case{"png", "MAPA.PNG"}, Case{"jpg", "sem extensao"}}) {
        SCOPED_TRACE(c.kind);
        const std::string bytes = picture(c.kind, 2000, 'b');
        upload(*d, c.name, bytes);
        EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
        // Description and seats are read along with the picture, so an upload that touched them
        // would fail as well. The 2000 bytes appear as 4000 hex digits.
        EXPECT_EQ(scalar("select concat_ws('|', descricao, lugares, hex(imagem)) from modelo_onibus where codigo = " +
                         std::to_string(leito)),
                  "LEITO|44|" + hex(bytes));
        // Shown at once, from a file typed by what it holds.
        EXPECT_EQ(shownPicture(*d), bytes);
        const std::string url = d->prop("UniDBImage1", "url").get<std::string>();
        // The extension of the address must equal the kind of the bytes sent; for "sem extensao"
        // it can't have come from the file name, so "jpg" has to come from the content.
        EXPECT_EQ(url.substr(url.rfind('.') + 1), c.kind);
    }
    // The other model is as it was.
    EXPECT_EQ(table().substr(0, before.find('\n')), before.substr(0, before.find('\n')));
    // Still two rows, so the uploads updated the model and didn't insert others.
    EXPECT_EQ(scalar("select count(*) from modelo_onibus"), "2");
}

TEST_F(ModeloOnibusScreen, AnUploadOnAnEmptyListCreatesAModelHoldingOnlyThePicture) {
    auto d = open();
    ASSERT_EQ(d->total("gridModelo"), 0);
    const std::string bytes = picture("jpg", 3000);
    upload(*d, "onibus.jpg", bytes);
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    // The two '~' are a null description and null seats; 3000 is the length of the picture sent.
    EXPECT_EQ(scalar("select concat_ws('|', ifnull(descricao, '~'), ifnull(lugares, '~'), length(imagem)) from modelo_onibus"),
              "~|~|3000");
    EXPECT_EQ(d->total("gridModelo"), 1);
    EXPECT_EQ(shownPicture(*d), bytes);
    // Listed by the next search, where it can be named.
    search(*d, "");
    ASSERT_EQ(d->total("gridModelo"), 1);
    d->dblclickRow("gridModelo", 0);
    d->editCell("gridModelo", "descricao", "NOVO");
    d->postRow("gridModelo");
    // The picture's length is read next to the new name, since naming the model must not lose the
    // picture: "NOVO" and 3000 give "NOVO3000".
    EXPECT_EQ(scalar("select concat(descricao, length(imagem)) from modelo_onibus"), "NOVO3000");
}

TEST_F(ModeloOnibusScreen, AnythingButAPictureIsRefusedAndNothingIsStored) {
    addModelo("EXECUTIVO", 46, picture("png", 50));
    const std::string before = table();
    auto d = open();
    struct Case {
        const char* what;
        std::string name, bytes;
    };
    // Most of these names carry a picture's extension, so the refusal has to come from the bytes.
    // "\x7F" and "ELF" are separate literals because E is a hex digit and would be read into the
    // escape. The lengths given keep zero bytes in the string. The last case holds 4 of the 8
    // bytes of a PNG signature, so a match on the beginning alone isn't enough.
    const std::vector<Case> cases = {
        {"a renamed program", "onibus.jpg", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16) + std::string(500, '\0')},
        {"a Windows program", "mapa.png", "MZ\x90" + std::string(500, 'x')},
        {"a document", "mapa.gif", "%PDF-1.4\n" + std::string(200, 'x')},
        {"a drawing with scripts", "mapa.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>"},
        {"a bitmap", "mapa.bmp", "BM" + std::string(200, 'x')},
        {"an empty file", "vazio.jpg", ""},
        {"only part of a signature", "meio.png", "\x89PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, because the full list of messages is compared and must hold just
        // the one refusal.
        d->clearMessages();
        upload(*d, c.name, c.bytes);
        EXPECT_EQ(d->messageTexts(),
                  Names{"Atenção! O arquivo enviado não é uma imagem. Envie uma imagem JPEG, PNG, GIF ou WebP."});
        EXPECT_EQ(table(), before);
        // The refusal must not leave the row in edit mode, where a later post could still write
        // something.
        EXPECT_FALSE(d->editing("gridModelo"));
    }
    // On an empty list too: no model is made.
    conn_->execute("DELETE FROM modelo_onibus");
    // The row was deleted behind the screen's back, so the search is what empties its list and
    // brings the upload to the case without a current model.
    search(*d, "");
    d->clearMessages();
    upload(*d, "onibus.jpg", std::string("\x7F" "ELF", 4) + std::string(100, 'x'));
    EXPECT_EQ(d->messages().size(), 1u);
    EXPECT_EQ(scalar("select count(*) from modelo_onibus"), "0");
    EXPECT_EQ(d->total("gridModelo"), 0);
}

TEST_F(ModeloOnibusScreen, APictureOverFiveMebibytesIsRefusedAndNothingIsStored) {
    addModelo("EXECUTIVO", 46, picture("png", 50));
    const std::string before = table();
    auto d = open();
    // One byte over 5242880, with a valid JPEG signature, so that the size alone is the reason for
    // the refusal.
    upload(*d, "grande.jpg", picture("jpg", 5 * 1024 * 1024 + 1));
    EXPECT_EQ(d->messageTexts(), Names{"O arquivo é grande demais (máximo de 5 MiB)."});
    EXPECT_EQ(table(), before);
    EXPECT_FALSE(d->editing("gridModelo"));
    // Exactly the limit goes in.
    d->clearMessages();
    // 5242880 bytes exactly: the limit is inclusive.
    upload(*d, "justo.jpg", picture("jpg", 5 * 1024 * 1024));
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(scalar("select length(imagem) from modelo_onibus"), std::to_string(5 * 1024 * 1024));
}

TEST_F(ModeloOnibusScreen, AnUploadNotAskedForByTheScreenIsDropped) {
    addModelo("EXECUTIVO", 46);
    const std::string before = table();
    auto d = open();
    // Sent straight to the component, without the press on btupload that the upload() helper makes
    // first. The picture is valid and a model is there to take it, so the missing press is the
    // only thing that can stop it.
    d->upload("UniFileUpload1", "mapa.jpg", picture("jpg", 100));
    EXPECT_EQ(table(), before);
}

}  // namespace
