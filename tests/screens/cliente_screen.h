#pragma once
// The clients screen over a database of its own: a driver session with the program's session
// module, clients put in by hand, and the screen opened as the main menu or the contract editor
// opens it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/support/fresh_database.h"

namespace vtest {

// What the picker's close callback saw.
struct PickerResult {
    int closes = 0;
    int modalResult = -1;
    int codigo = -1;
    std::string nome;
};

class ClienteScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;  // an empty cliente table

    // A new browser session with no screen yet.
    std::unique_ptr<ui::testing::Driver> session();
    // What the main menu's Clientes button does: plain register, shown and waited for.
    static void openFromMenu(ui::testing::Driver& d);
    // Picker mode, as the contract editor opens it: returns at once, the close callback stores
    // the result and runs the search again with an empty box.
    static void openAsPicker(ui::testing::Driver& d);
    static PickerResult pickerResult(ui::testing::Driver& d);

    int addCliente(const std::string& nome, const std::string& ativo = "S", const std::string& cidade = "");
    std::string scalar(const std::string& sql);
    // Types into the search box (and sets "Somente Ativos") and presses Pesquisar.
    static void search(ui::testing::Driver& d, const std::string& text, bool somenteAtivos = true);
    static std::vector<std::string> names(const ui::testing::Driver& d);

    static FreshDatabase* fresh_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace vtest
