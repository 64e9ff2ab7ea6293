#pragma once
// The contracts screen over a database of its own: users, clients, packages and contracts put in
// by hand, and driver sessions signed in as a seller or a supervisor with the screen open, as
// the main menu opens it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/support/fresh_database.h"

namespace vtest {

class ContratoScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;  // empty tables; the users CHEFE (1, supervisor) and VENDEDOR (2)

    // A session signed in (no screen yet); `poolSize` other than 0 gives the sessions a pool of
    // that many database connections.
    std::unique_ptr<ui::testing::Driver> session(bool supervisor = false, unsigned poolSize = 0);
    // A session with the contracts screen open over the menu.
    std::unique_ptr<ui::testing::Driver> screen(bool supervisor = false, unsigned poolSize = 0);
    // Picks the package in the box and presses Filtrar.
    static void filtrar(ui::testing::Driver& d, int pacote, bool cancelados = false);
    // Novo Contrato, the quantity typed and Salvar in the reservation dialog.
    static void reservar(ui::testing::Driver& d, const std::string& quantidade);
    // The five counters as shown: minimo|vagas|vendidos|andamento|saldo.
    static std::string contadores(const ui::testing::Driver& d);

    int addPacote(const std::string& nome, int vagas, int minimo = 10, const std::string& ativo = "S",
                  const std::string& descricao = "");
    int addCliente(const std::string& nome, const std::string& celular = "");
    int addForma(int pacote, const std::string& descricao, const std::string& valor);
    // A contract with `passageiros` passengers (and, when finished, dated the 2nd of March 2024).
    int addContrato(int pacote, int cliente, const std::string& status, int passageiros,
                    const std::string& valor = "100.00");
    void addReserva(int pacote, int quantidade);
    std::string scalar(const std::string& sql);
    std::vector<std::string> column(const std::string& sql);
    // The package's ledger: sum of reserva, rows, and open holds.
    std::string andamento(int pacote);

    static FreshDatabase* fresh_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace vtest
