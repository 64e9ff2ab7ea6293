// The clients screen as the contract editor's client picker: a double click hands back the
// code and name and closes with OK; closed otherwise it hands back nothing; opened from the
// menu afterwards it is a plain register again.
#include "tests/screens/cliente_screen.h"

#include "registers/cliente_form.h"
#include "session/main_module.h"

using vtest::ClienteScreen;
using vtest::PickerResult;
using Names = std::vector<std::string>;

namespace {

TEST_F(ClienteScreen, PickerDoubleClickReturnsCodeAndNameAndClosesWithOk) {
    addCliente("ANA PAULA");
    const int code = addCliente("BRUNO ALVES");
    auto d = session();
    openAsPicker(*d);
    ASSERT_TRUE(d->showing("TformCliente"));
    search(*d, "alves");
    d->dblclickRow("gridCliente", 0);
    EXPECT_FALSE(d->showing("TformCliente"));
    const PickerResult r = pickerResult(*d);
    EXPECT_EQ(r.closes, 1);
    EXPECT_EQ(r.modalResult, ui::mrOk);
    EXPECT_EQ(r.codigo, code);
    EXPECT_EQ(r.nome, "BRUNO ALVES");
    // The double click chose; it did not open the row for editing.
    EXPECT_EQ(d->get<int>([] { return static_cast<int>(session::UniMainModule().qcliente.state()); }),
              static_cast<int>(db::DatasetState::Browse));
    // The callback emptied the box and searched again: every active client is there.
    EXPECT_EQ(d->get<std::size_t>([] { return session::UniMainModule().qcliente.recordCount(); }), 2u);
}

TEST_F(ClienteScreen, PickerClosedWithoutChoosingHandsBackNothing) {
    addCliente("CARLA");
    struct Case {
        const char* how;
        std::function<void(ui::testing::Driver&)> close;
    };
    const std::vector<Case> cases = {
        {"Fechar", [](ui::testing::Driver& d) { d.click("UniButton1"); }},
        {"Escape", [](ui::testing::Driver& d) { d.key("gridCliente", 27); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto d = session();
        openAsPicker(*d);
        search(*d, "carla");
        d->selectRow("gridCliente", 0);
        c.close(*d);
        EXPECT_FALSE(d->showing("TformCliente"));
        const PickerResult r = pickerResult(*d);
        EXPECT_EQ(r.closes, 1);
        EXPECT_NE(r.modalResult, ui::mrOk);
        EXPECT_EQ(r.codigo, 0);
        EXPECT_EQ(r.nome, "");
    }
}

TEST_F(ClienteScreen, PickerDoubleClickOnAnEmptyGridDoesNotClose) {
    auto d = session();
    openAsPicker(*d);
    d->dblclickRow("gridCliente", 0);
    EXPECT_TRUE(d->showing("TformCliente"));
    search(*d, "ninguém");
    d->dblclickRow("gridCliente", 0);
    EXPECT_TRUE(d->showing("TformCliente"));
    EXPECT_EQ(pickerResult(*d).closes, 0);
}

TEST_F(ClienteScreen, FromTheMenuAfterPickerUseTheScreenIsAPlainRegister) {
    addCliente("DORA");
    auto d = session();
    openAsPicker(*d);
    search(*d, "");
    d->dblclickRow("gridCliente", 0);
    ASSERT_EQ(pickerResult(*d).nome, "DORA");

    openFromMenu(*d);
    EXPECT_FALSE(d->get<bool>([] { return registers::formCliente()->_pesquisando; }));
    EXPECT_EQ(d->get<int>([] { return registers::formCliente()->_codigo; }), 0);
    EXPECT_EQ(d->get<std::string>([] { return registers::formCliente()->_nome; }), "");
    d->dblclickRow("gridCliente", 0);
    EXPECT_TRUE(d->showing("TformCliente"));
    EXPECT_TRUE(d->editing("gridCliente"));
    EXPECT_EQ(pickerResult(*d).closes, 1);
}

}  // namespace
