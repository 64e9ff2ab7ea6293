#pragma once
// The clauses screen and the clause editor over a database of their own: a driver session with
// the program's session module and the screen opened as the main menu opens it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/support/fresh_database.h"

namespace vtest {

class ClausulaScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;  // an empty clausulas table

    // A new browser session showing the clauses screen.
    std::unique_ptr<ui::testing::Driver> open();
    int addClausula(int ordem, const std::string& descricao);
    std::string scalar(const std::string& sql);
    // Every clause as "codigo|ordem|descricao", in code order.
    std::string table();
    static std::vector<std::string> descricoes(const ui::testing::Driver& d);

    static FreshDatabase* fresh_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace vtest
