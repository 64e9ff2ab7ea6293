// The main menu's Clientes button: every user reaches the clients screen as a plain register,
// also after the screen served as a picker, and comes back to the menu when it closes.
#include <gtest/gtest.h>

#include "registers/cliente_form.h"
#include "session/password.h"
#include "tests/screens/shell_screens.h"

namespace {

TEST(ClienteMenu, ClientesOpensAPlainRegisterForEveryUser) {
    vtest::ShellScreens screens("clientesmenu");
    screens.addUser("VENDEDOR", session::hashPassword("2"), "S", "N");
    screens.conn.execute("insert into cliente (nome, ativo) values ('ELISA', 'S')");
    auto d = screens.open();
    vtest::signIn(*d, "VENDEDOR", "2");
    ASSERT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});

    d->click("clientes");
    EXPECT_EQ(d->forms(), (std::vector<std::string>{"TMainForm", "TformCliente"}));
    d->click("btnFiltrar");
    EXPECT_EQ(d->column("gridCliente", "nome"), std::vector<std::string>{"ELISA"});
    d->key("edtpesquisa", 27);
    EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});

    // Left in picker mode by another opener, the screen is a register again from the menu.
    d->run([] {
        registers::formCliente()->_pesquisando = true;
        registers::formCliente()->ShowModal([](ui::TUniForm*, int) {});
    });
    d->click("UniButton1");
    d->click("clientes");
    EXPECT_FALSE(d->get<bool>([] { return registers::formCliente()->_pesquisando; }));
    d->dblclickRow("gridCliente", 0);
    EXPECT_TRUE(d->showing("TformCliente"));
    EXPECT_TRUE(d->editing("gridCliente"));
}

}  // namespace
