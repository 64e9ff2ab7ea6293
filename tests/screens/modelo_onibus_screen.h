#pragma once
// The bus models screen over a database of its own: a driver session with the program's session
// module, models put in by hand, the screen opened as the main menu opens it, and pictures made
// of their bare signatures.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/support/fresh_database.h"

namespace vtest {

class ModeloOnibusScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;  // an empty modelo_onibus table

    // A new browser session showing the bus models screen as the main menu opens it.
    std::unique_ptr<ui::testing::Driver> open();

    int addModelo(const std::string& descricao, int lugares, const std::optional<std::string>& imagem = std::nullopt);
    std::string scalar(const std::string& sql);
    // Every model, with the length of its picture, to see that nothing changed.
    std::string table();
    static void search(ui::testing::Driver& d, const std::string& text);
    static std::vector<std::string> descricoes(const ui::testing::Driver& d);
    // Presses "Vincular imagem" and sends the file through the dialog.
    static void upload(ui::testing::Driver& d, const std::string& fileName, const std::string& bytes);
    // The bytes of the picture the screen shows (its cache file); empty when none.
    static std::string shownPicture(const ui::testing::Driver& d);

    // A picture of `size` bytes starting with the signature of `kind` (jpg, png, gif, webp).
    static std::string picture(const std::string& kind, std::size_t size = 64, char fill = 'x');

    static FreshDatabase* fresh_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace vtest
