#pragma once
// The seat map over a database of its own: users, clients, bus models, packages, contracts and
// passengers put in by hand, the map opened as the contracts screen opens it, and what the
// buttons show read back as a person (or a screen reader) sees them.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/support/fresh_database.h"

namespace vtest {

class PoltronasScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Users 7 and 8; clients 1 to 3; models 1 and 2 with pictures; package 1 (model 1, bus 10)
    // and package 2 (the same bus); contracts of package 1: 1 (two passengers), 2 (three),
    // 3 (none), 4 (cancelled, two), 5 (finished, one); contract 6 of package 2 (one). No seats.
    void SetUp() override;

    // A browser session signed in as `usuario`; `poolSize` 1 makes every statement of the
    // session go through one connection, so that they can be counted.
    std::unique_ptr<ui::testing::Driver> session(int usuario = 7, unsigned poolSize = 0);
    // Opens the map of `contrato` as the contracts screen's Poltronas does.
    static void abre(ui::testing::Driver& d, int contrato);
    static void clica(ui::testing::Driver& d, int poltrona);

    // A seat as shown: "livre", "sua" or "ocupada" from its accessible name, checked against its
    // caption colour.
    static std::string estado(const ui::testing::Driver& d, int poltrona);
    // Every seat that is not free, as "7:sua 9:ocupada".
    static std::string mapa(const ui::testing::Driver& d);

    // Seats in the database: "pacote/modelo/numero/poltrona:contrato" in order, ";"-separated.
    std::string poltronas();
    void ocupa(int contrato, int poltrona, int pacote = 1, int modelo = 1, int numero = 10, int usuario = 8,
               const std::string& data = "2024-03-05", const std::string& hora = "14:30:59");
    std::string scalar(const std::string& sql);

    static std::string figura(char fill) { return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + std::string(200, fill); }

    static FreshDatabase* fresh_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace vtest
