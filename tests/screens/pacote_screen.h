#pragma once
// The packages screen over a database of its own: a driver session with the program's session
// module signed in as a user, packages, contracts and holds put in by hand, and the screen opened
// as the main menu opens it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/support/fresh_database.h"

namespace vtest {

class PacoteScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;  // no packages, options, contracts or holds; two bus models; user 7

    // A new browser session signed in as user 7 ("VENDEDOR"), no screen yet.
    std::unique_ptr<ui::testing::Driver> session();
    // What the main menu's Pacotes button does: plain screen, shown and waited for.
    static void openFromMenu(ui::testing::Driver& d);

    struct Pacote {
        std::string nome = {};
        std::string ativo = "S";
        std::string descricao = {};
        int vagas = 40;
        int minimo = 20;
    };
    int addPacote(const Pacote& p);
    int addOpcao(int pacote, int opcao, const std::string& descricao, const std::string& valor, const std::string& especial = "N");
    // A contract of `pacote` with `passageiros` passengers.
    int addContrato(int pacote, int passageiros, const std::string& status = "A");
    void addReserva(int pacote, int quantidade);

    std::string scalar(const std::string& sql);
    // Every row of pacote and forma_pacote, to see that nothing changed.
    std::string tables();

    // Types into the search box (and sets "Somente Ativos") and presses Pesquisar.
    static void search(ui::testing::Driver& d, const std::string& text, bool somenteAtivos = true);
    static std::vector<std::string> names(const ui::testing::Driver& d);
    // The row of the list showing package `nome` (on the current page), -1 when none.
    static int rowOf(const ui::testing::Driver& d, const std::string& nome);
    // Which page of UniPageControl1 is shown: 0 the list, 1 the edit panel.
    static int page(ui::testing::Driver& d);
    // Adds a payment option through the boxes and Adicionar.
    static void addOption(ui::testing::Driver& d, const std::string& opcao, const std::string& descricao,
                          const std::string& valor, bool especial = false);
    // The option grid's rows as "opcao|descricao|valor".
    static std::vector<std::string> options(const ui::testing::Driver& d);

    static FreshDatabase* fresh_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace vtest
