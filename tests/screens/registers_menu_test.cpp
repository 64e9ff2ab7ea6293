// The main menu's Usuários, Ônibus and Cláusulas buttons: a supervisor reaches each screen as a
// plain register (also after it served as a picker) and comes back to the menu when it closes.
#include <gtest/gtest.h>

#include "registers/clausula_form.h"
#include "registers/modelo_onibus_form.h"
#include "registers/usuario_form.h"
#include "session/password.h"
#include "tests/screens/shell_screens.h"

using Names = std::vector<std::string>;

namespace {

TEST(RegistersMenu, SupervisorsOpenUsersBusModelsAndClausesFromTheMenu) {
    vtest::ShellScreens screens("registersmenu");
    screens.addUser("CHEFE", session::hashPassword("1"), "S", "S");
    auto d = screens.open();
    vtest::signIn(*d, "CHEFE", "1");
    ASSERT_EQ(d->forms(), Names{"TMainForm"});

    // Left in picker mode by another opener, the register screens come back as registers.
    d->run([] {
        registers::formUsuario()->_pesquisando = true;
        registers::formModeloOnibus()->_pesquisando = true;
    });
    struct Case {
        const char *button, *form;
        std::function<bool()> picking;
    };
    const std::vector<Case> cases = {
        {"usuarios", "TformUsuario", [] { return registers::formUsuario()->_pesquisando; }},
        {"Modeloonibus", "TformModeloOnibus", [] { return registers::formModeloOnibus()->_pesquisando; }},
        {"clausulas", "TFormClausula", [] { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        d->click(c.button);
        EXPECT_EQ(d->forms(), (Names{"TMainForm", c.form}));
        EXPECT_FALSE(d->get<bool>([&] { return c.picking(); }));
        d->key(c.form, 27);
        EXPECT_EQ(d->forms(), Names{"TMainForm"});
    }
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}

}  // namespace
