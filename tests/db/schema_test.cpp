// The schema loads, holds the ten tables, the open seat holds and the check-ins, refuses a seat
// sold twice, and loads again unharmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "db/connection.h"
#include "db/history_text.h"
#include "db/schema.h"
#include "tests/support/fresh_database.h"

namespace {

// Members are built in order and destroyed in reverse: conn needs the settings of fresh, and it
// closes before fresh goes away.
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
                                            "forma_pacote", "reserva", "contrato", "cliente_contrato", "agencia", "lembrete",
                                            "modeloonibus_contrato", "reserva_aberta", "processo_servidor", "embarque",
                                            "parcela", "pagamento", "cliente_trigrama", "pacote_trigrama", "contagem", "lugares_pacote", "trava", "historico",
                                            "pacote_onibus", "local_embarque", "marca_gravacao", "pacote_cancelamento",
                                            "cancelamento", "credito", "credito_movimento", "autorizacao", "relacao_emitida",
                                            "relacao_emitida_passageiro"}));
}

TEST_F(SchemaTest, RefusesTheSameSeatTwice) {
    // The contract is the one value left open, so the two inserts below differ in nothing but who
    // gets the seat.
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
    // One row from the first insert and one for vehicle 2; the refused insert left nothing behind.
    EXPECT_EQ(*conn.query("SELECT count(*) FROM modeloonibus_contrato")[0][0], "2");
}

TEST_F(SchemaTest, OneCheckInPerPassenger) {
    conn.execute("INSERT INTO embarque (passageiro, pacote, momento, usuario) VALUES (5, 1, now(), 1)");
    // Another user records the same passenger, so the refusal does not depend on who does the
    // check-in.
    EXPECT_THROW(conn.execute("INSERT INTO embarque (passageiro, pacote, momento, usuario) VALUES (5, 1, now(), 2)"),
                 db::Error);
}

TEST_F(SchemaTest, OneInstalmentPerNumberAndOneReversalPerPayment) {
    conn.execute("INSERT INTO parcela (contrato, numero, vencimento, valor) VALUES (1, 1, '2026-03-10', 100.00)");
    // Due date and amount differ from the first row; the repeated contract and number are enough
    // for the refusal.
    EXPECT_THROW(conn.execute("INSERT INTO parcela (contrato, numero, vencimento, valor) VALUES (1, 1, '2026-04-10', 1)"),
                 db::Error);
    const char* pagamento = "INSERT INTO pagamento (recibo, contrato, data, valor, forma, momento, estorno) VALUES "
                            "(1, 1, current_date, -1, 'PIX', now(), 7)";
    conn.execute(pagamento);
    EXPECT_THROW(conn.execute(pagamento), db::Error);
}

TEST_F(SchemaTest, DoubleQuotedStringsAreLiterals) {
    // In a session with ANSI_QUOTES set, "A" would be read as a column name and this statement
    // would fail.
    conn.execute("INSERT INTO contrato (status, pago) VALUES (\"A\", \"N\")");
    EXPECT_EQ(*conn.query("SELECT status FROM contrato WHERE status <> \"C\"")[0][0], "A");
}

TEST_F(SchemaTest, RunningTheSchemaAgainKeepsTheRows) {
    conn.execute("INSERT INTO cliente (nome, ativo) VALUES ('JOãO DA SILVA', 'S')");
    // Runs against a database that already exists and holds a row, while conn stays open on it.
    db::createDatabase(fresh.settings());
    auto rows = conn.query("SELECT nome FROM cliente");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], "JOãO DA SILVA");
}

TEST_F(SchemaTest, TheNamesOfTheSchemaMatchTheDatabase) {
    std::size_t columns = 0;
    for (const db::TableSpec& table : db::schemaTables()) {
        auto rows = conn.query("select group_concat(column_name order by ordinal_position) from "
                               "information_schema.columns where table_schema = database() and table_name = '" +
                               table.name + "'");
        std::string joined;
        for (const db::ColumnSpec& c : table.columns) joined += (joined.empty() ? "" : ",") + c.name;
        EXPECT_EQ(rows[0][0].value_or(""), joined) << table.name;
        columns += table.columns.size();
    }
    // The ten tables, the pieces of the clients' names, the open seat holds, the server
    // processes, the check-ins, the instalments, the payments, the pieces of the packages' names
    // and the kept counts, the packages' kept seats, the rules over a whole table, the packages'
    // other vehicles and their boarding points, the agency's own data, the reminders sent, the
    // marks of the writes made once, the packages' cancellation rules, the cancellations'
    // settlements, the clients' credits and their movements, the supervisors' authorisations, and
    // the buses' passenger lists issued with their passengers.
    EXPECT_EQ(db::schemaTables().size(), 32u);
    EXPECT_GT(columns, 80u);
}

// Each history trigger reads only columns its table has, names each change after the column it
// reads, and writes only columns the history table has.
TEST(HistoryColumns, TheTriggersNameTheSchemasColumns) {
    // The history text is read twice: parseTables takes the table from it, and splitStatements
    // further down yields the triggers.
    const auto history = db::parseTables(kHistoryText);
    ASSERT_EQ(history.size(), 1u);
    const auto& tables = db::schemaTables();
    // The change pattern captures the name after 'campo' and then everything up to the first
    // closing parenthesis. In JSON_OBJECT('campo', 'valor', OLD.valor, NEW.valor) the name is
    // valor, and both references in the rest must be valor too.
    const std::regex on(" ON (\\w+) FOR EACH ROW"), insert("INSERT INTO historico \\(([^)]*)\\)"),
        ref("\\b(?:NEW|OLD)\\.(\\w+)"), change("JSON_OBJECT\\('campo', '(\\w+)'([^)]*)\\)"), word("\\w+");
    std::size_t triggers = 0;
    for (const std::string& statement : db::splitStatements(kHistoryText)) {
        std::smatch m;
        // Statements that are not row triggers, such as the one that creates the table, have no
        // such clause.
        if (!std::regex_search(statement, m, on)) continue;
        ++triggers;
        const std::string name = m[1];
        const auto table = std::find_if(tables.begin(), tables.end(), [&](const db::TableSpec& t) { return t.name == name; });
        // Stops the test here, since the loop below dereferences the iterator.
        ASSERT_NE(table, tables.end()) << name;
        for (std::sregex_iterator r(statement.begin(), statement.end(), ref), end; r != end; ++r)
            EXPECT_NE(table->column((*r)[1]), nullptr) << name << "." << (*r)[1];
        for (std::sregex_iterator c(statement.begin(), statement.end(), change), end; c != end; ++c) {
            // Named strings, because the regex iterators below keep pointing into them.
            const std::string campo = (*c)[1], rest = (*c)[2];
            for (std::sregex_iterator r(rest.begin(), rest.end(), ref); r != std::sregex_iterator(); ++r)
                EXPECT_EQ((*r)[1], campo) << name;
        }
        for (std::sregex_iterator i(statement.begin(), statement.end(), insert), end; i != end; ++i) {
            const std::string list = (*i)[1];
            for (std::sregex_iterator w(list.begin(), list.end(), word); w != std::sregex_iterator(); ++w)
                EXPECT_NE(history[0].column((*w)[0]), nullptr) << "historico." << (*w)[0];
        }
    }
    // Without a minimum, patterns that stopped matching would leave the loops with nothing to
    // check and the test would still pass.
    EXPECT_GT(triggers, 20u);
}

TEST(SchemaNames, OnlyPlainDatabaseNames) {
    EXPECT_TRUE(db::isPlainName("vialuna_test_12"));
    // The empty name, a hyphen, a backquote, a space and a dot are each refused, the last so that
    // a qualified name does not pass as one name.
    for (const char* bad : {"", "a-b", "x`; DROP DATABASE y", "a b", "vialuna.usuario"})
        EXPECT_FALSE(db::isPlainName(bad)) << bad;
}

}  // namespace
