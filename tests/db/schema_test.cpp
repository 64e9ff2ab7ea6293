// The schema loads, holds the ten tables, the open seat holds and the check-ins, refuses a seat
// sold twice, and loads again unharmed.
#include <gtest/gtest.h>

#include <set>

#include "db/connection.h"
#include "db/schema.h"
#include "tests/support/fresh_database.h"

namespace {

class SchemaTest : public ::testing::Test {
protected:
    vtest::FreshDatabase fresh{"schema"};
    db::Connection conn{fresh.settings()};
};

TEST_F(SchemaTest, HasTheTenTablesTheOpenSeatHoldsTheServerProcessesTheCheckInsAndTheHistory) {
    std::set<std::string> names;
    for (const auto& row : conn.query("SELECT table_name FROM information_schema.tables "
                                      "WHERE table_schema = DATABASE() AND engine = 'InnoDB'"))
        names.insert(*row[0]);
    EXPECT_EQ(names, (std::set<std::string>{"usuario", "cliente", "modelo_onibus", "clausulas", "pacote",
                                            "forma_pacote", "reserva", "contrato", "cliente_contrato",
                                            "modeloonibus_contrato", "reserva_aberta", "processo_servidor", "embarque",
                                            "parcela", "pagamento", "historico"}));
}

TEST_F(SchemaTest, RefusesTheSameSeatTwice) {
    const char* seat =
        "INSERT INTO modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, "
        "usuario, hora) VALUES (%d, 12, 3, 7, 1, current_date, 1, current_time)";
    char sql[512];
    std::snprintf(sql, sizeof sql, seat, 100);
    conn.execute(sql);
    std::snprintf(sql, sizeof sql, seat, 200);
    EXPECT_THROW(conn.execute(sql), db::Error);
    // The same seat number on another vehicle of the same package is a different seat.
    conn.execute("INSERT INTO modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) "
                 "VALUES (200, 12, 3, 7, 2)");
    EXPECT_EQ(*conn.query("SELECT count(*) FROM modeloonibus_contrato")[0][0], "2");
}

TEST_F(SchemaTest, OneCheckInPerPassenger) {
    conn.execute("INSERT INTO embarque (passageiro, pacote, momento, usuario) VALUES (5, 1, now(), 1)");
    EXPECT_THROW(conn.execute("INSERT INTO embarque (passageiro, pacote, momento, usuario) VALUES (5, 1, now(), 2)"),
                 db::Error);
}

TEST_F(SchemaTest, OneInstalmentPerNumberAndOneReversalPerPayment) {
    conn.execute("INSERT INTO parcela (contrato, numero, vencimento, valor) VALUES (1, 1, '2026-03-10', 100.00)");
    EXPECT_THROW(conn.execute("INSERT INTO parcela (contrato, numero, vencimento, valor) VALUES (1, 1, '2026-04-10', 1)"),
                 db::Error);
    const char* pagamento = "INSERT INTO pagamento (recibo, contrato, data, valor, forma, momento, estorno) VALUES "
                            "(1, 1, current_date, -1, 'PIX', now(), 7)";
    conn.execute(pagamento);
    EXPECT_THROW(conn.execute(pagamento), db::Error);
}

TEST_F(SchemaTest, DoubleQuotedStringsAreLiterals) {
    conn.execute("INSERT INTO contrato (status, pago) VALUES (\"A\", \"N\")");
    EXPECT_EQ(*conn.query("SELECT status FROM contrato WHERE status <> \"C\"")[0][0], "A");
}

TEST_F(SchemaTest, RunningTheSchemaAgainKeepsTheRows) {
    conn.execute("INSERT INTO cliente (nome, ativo) VALUES ('JOãO DA SILVA', 'S')");
    db::createDatabase(fresh.settings());
    auto rows = conn.query("SELECT nome FROM cliente");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], "JOãO DA SILVA");
}

TEST_F(SchemaTest, TheNamesOfTheSchemaMatchTheDatabase) {
    std::size_t columns = 0;
    for (const auto& [table, cols] : db::schemaTables()) {
        auto rows = conn.query("select group_concat(column_name order by ordinal_position) from "
                               "information_schema.columns where table_schema = database() and table_name = '" +
                               table + "'");
        std::string joined;
        for (const std::string& c : cols) joined += (joined.empty() ? "" : ",") + c;
        EXPECT_EQ(rows[0][0].value_or(""), joined) << table;
        columns += cols.size();
    }
    // The ten tables, the open seat holds, the server processes, the check-ins, the instalments
    // and the payments.
    EXPECT_EQ(db::schemaTables().size(), 15u);
    EXPECT_GT(columns, 80u);
}

TEST(SchemaNames, OnlyPlainDatabaseNames) {
    EXPECT_TRUE(db::isPlainName("vialuna_test_12"));
    for (const char* bad : {"", "a-b", "x`; DROP DATABASE y", "a b", "vialuna.usuario"})
        EXPECT_FALSE(db::isPlainName(bad)) << bad;
}

}  // namespace
