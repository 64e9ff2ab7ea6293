// Statements with bound parameters against a real server: every kind of value travels intact,
// user texts never change a statement, and failures carry the server's own message.
#include <gtest/gtest.h>

#include <map>

#include "db/connection.h"
#include "tests/support/fresh_database.h"

namespace {

// Collects a result as text rows keyed by column name.
struct Collect : db::RowSink {
    // Filled by columns(), which must come before the first row(): row() takes both its field
    // count and its map keys from here, so with no columns announced a row would stay empty. Two
    // columns of the same name would share one key, and the later value would win.
    std::vector<db::Column> cols;
    std::vector<std::map<std::string, std::optional<std::string>>> rows;
    void columns(const std::vector<db::Column>& c) override { cols = c; }
    void row(const char* const* v, const unsigned long* len) override {
        auto& r = rows.emplace_back();
        // A null pointer is SQL NULL and becomes nullopt, distinct from an empty text. The length
        // is passed explicitly because a value may hold zero bytes, where a plain C string would
        // stop.
        for (std::size_t i = 0; i < cols.size(); ++i)
            r[cols[i].name] = v[i] ? std::optional<std::string>(std::string(v[i], len[i])) : std::nullopt;
    }
};

// GoogleTest builds this fixture anew for each test, so each one has its own FreshDatabase and its
// own session; the row counts and the preparation counter below depend on that.
class ConnectionTest : public ::testing::Test {
protected:
    // Declared before the connection because members are built in this order: conn needs the
    // settings from here, and on destruction it is closed before the database object goes.
    vtest::FreshDatabase fresh{"connection"};
    db::Connection conn{fresh.settings()};
};

TEST_F(ConnectionTest, EveryKindOfValueTravelsIntact) {
    db::Params p;
    // Both kinds of quote, a backslash, a percent sign and non-ASCII letters in one value: any
    // escaping applied twice or left out would show in the comparison below.
    p.add("nome").setString("JOãO D'ÁVILA \"Zé\" \\ 100%");
    p.add("numero").setInteger(-42);
    p.add("nascimento").setDate(*db::Date::make(1899, 12, 30));
    p.add("data").setNull();
    const db::Outcome ins = conn.run(
        "insert into cliente (nome, numero, nascimento, data) values (:nome, :numero, :nascimento, :data)", p);
    EXPECT_EQ(ins.affectedRows, 1u);
    EXPECT_GT(ins.insertId, 0u);

    db::Params q;
    // The generated key is unsigned while setInteger is given a signed 64-bit value, hence the
    // cast.
    q.add("codigo").setInteger(static_cast<std::int64_t>(ins.insertId));
    Collect rows;
    conn.run("select codigo, nome, numero, nascimento, data from cliente where codigo = :codigo", q, &rows);
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0]["nome"], "JOãO D'ÁVILA \"Zé\" \\ 100%");
    EXPECT_EQ(rows.rows[0]["numero"], "-42");
    EXPECT_EQ(rows.rows[0]["nascimento"], "1899-12-30");
    EXPECT_EQ(rows.rows[0]["data"], std::nullopt);

    db::Params v;
    v.add("valor").setDecimal(*db::Decimal::parse("1234567890123.45"));
    v.add("juros").setDouble(2.5);
    v.add("correcao").setDecimal(*db::Decimal::parse("0.125"));
    conn.run("insert into pacote (valor, juros, correcao) values (:valor, :juros, :correcao)", v);
    Collect money;
    conn.run("select valor, juros, correcao from pacote", {}, &money);
    EXPECT_EQ(money.rows.at(0)["valor"], "1234567890123.45");
    // Bound as the double 2.5 but read back with three decimals: the text follows the column, not
    // the value that was bound.
    EXPECT_EQ(money.rows.at(0)["juros"], "2.500");
    EXPECT_EQ(money.rows.at(0)["correcao"], "0.125");

    // A date and time bound into a TIME column keeps the time of day.
    db::Params seat;
    seat.add("data").setDate(*db::Date::make(2024, 5, 6));
    seat.add("hora").setDateTime(db::DateTime::make(*db::Date::make(2024, 5, 6), 14, 35, 10));
    conn.run("insert into modeloonibus_contrato (contrato, poltrona, data, hora) values (1, 7, :data, :hora)", seat);
    Collect taken;
    conn.run("select data, hora from modeloonibus_contrato", {}, &taken);
    EXPECT_EQ(taken.rows.at(0)["data"], "2024-05-06");
    EXPECT_EQ(taken.rows.at(0)["hora"], "14:35:10");
}

TEST_F(ConnectionTest, UserTextsNeverChangeTheStatement) {
    const char* texts[] = {"\"", "'", "\\", "%", "_", "\\\"", "\"; delete from cliente; --", "' or '1'='1",
                           "\" or \"\"=\"", "x\\' or 1=1 #", ":nome", "?", "`codigo`"};
    // All the texts are stored before any is looked up, so that a lookup whose text acted as SQL
    // would have other rows to match and would not return exactly one.
    for (const char* t : texts) {
        db::Params p;
        p.add("nome").setString(t);
        conn.run("insert into cliente (nome, ativo) values (:nome, \"S\")", p);
    }
    for (const char* t : texts) {
        db::Params p;
        p.add("nome").setString(t);
        Collect rows;
        conn.run("select nome from cliente where nome = :nome and ativo = \"S\"", p, &rows);
        ASSERT_EQ(rows.rows.size(), 1u) << t;
        EXPECT_EQ(rows.rows[0]["nome"], t);
    }
    Collect all;
    conn.run("select count(*) as n from cliente", {}, &all);
    // One row per text, 13 in all: the text holding a delete removed nothing, and none inserted
    // more than its own row.
    EXPECT_EQ(all.rows[0]["n"], std::to_string(std::size(texts)));

    // Inside a LIKE pattern the typed text is matched literally, wildcards included.
    for (const char* t : {"%", "_", "\\", "'"}) {
        // likeContains() makes the whole pattern, so the statement adds no wildcards of its own.
        // Were the typed % left active, it would match all 13 rows instead of one.
        db::Params p;
        p.add("t").setString(db::likeContains(t));
        Collect rows;
        conn.run("select nome from cliente where nome like :t order by nome", p, &rows);
        std::size_t expected = 0;
        // The expected count comes from a plain substring search over the same texts: 1 for %, 1
        // for _, 3 for the backslash and 3 for the single quote. The inner "all" hides the Collect
        // above.
        for (const char* all : texts) expected += std::string(all).find(t) != std::string::npos;
        EXPECT_EQ(rows.rows.size(), expected) << t;
    }
}

// A statement run again is prepared once and reused; one run "freshly prepared" is prepared
// again each time (what keeps the pages' plans from a stale preparation), with the same rows.
TEST_F(ConnectionTest, AStatementPreparedAnewEachRunGivesTheSameRows) {
    conn.execute("insert into cliente (nome, cidade) values ('ANA', 'RECIFE'), ('BRUNO', 'NATAL'), ('CAIO', 'RECIFE')");
    // The session counter covers this connection alone, so other clients of the server cannot
    // disturb it. Each row is a name and a value, hence index 1.
    const auto prepares = [&] { return std::stoll(*conn.query("show session status like 'Com_stmt_prepare'")[0][1]); };
    const db::ParsedSql sql = db::parseSql("select nome from cliente where cidade = :cidade order by nome");
    db::Params p;
    p.add("cidade").setString("RECIFE");
    // The reusing pass goes first, while this connection has not yet prepared the statement. The
    // second pass then shows that runFreshlyPrepared() prepares again even though the same text
    // has already been run.
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh);
        const long long before = prepares();
        for (int i = 0; i < 3; ++i) {
            Collect rows;
            if (fresh) conn.runFreshlyPrepared(sql, p, &rows);
            else conn.run(sql, p, &rows);
            ASSERT_EQ(rows.rows.size(), 2u);
            EXPECT_EQ(rows.rows[0]["nome"], "ANA");
            EXPECT_EQ(rows.rows[1]["nome"], "CAIO");
        }
        // Three runs cost one preparation when the statement is reused and three when it is
        // prepared anew.
        EXPECT_EQ(prepares() - before, fresh ? 3 : 1);
    }
}

TEST_F(ConnectionTest, FailuresCarryTheServersMessage) {
    try {
        conn.run("select nome from tabela_que_nao_existe where codigo = :c", [] {
            db::Params p;
            p.add("c").setInteger(1);
            return p;
        }());
        FAIL();
    } catch (const db::Error& e) {
        // 1146 is the server's code for a table that does not exist.
        EXPECT_EQ(e.code(), 1146u);
        EXPECT_NE(std::string(e.what()).find("tabela_que_nao_existe"), std::string::npos) << e.what();
    }
    try {
        conn.run("selec nome from cliente");
        FAIL();
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 1064u);
        // The server speaks Portuguese to this program's users.
        EXPECT_NE(std::string(e.what()).find("erro de sintaxe"), std::string::npos) << e.what();
    }
    // The table and column exist, so the server has nothing to object to: the error is about the
    // parameter named in the text and given no value.
    EXPECT_THROW(conn.run("select * from cliente where codigo = :codigo"), db::UsageError);
    // The connection goes on after every failure.
    Collect ok;
    conn.run("select 1 as um", {}, &ok);
    EXPECT_EQ(ok.rows.at(0)["um"], "1");
    // Errors in a statement, such as 1146 and 1064 above, must not mark the connection broken.
    EXPECT_FALSE(conn.broken());
}

TEST_F(ConnectionTest, LongValuesComeWholeThroughBothProtocols) {
    std::string picture(300'000, '\0');
    // As 7 and 256 share no factor, each run of 256 bytes holds every byte value once, zero,
    // quotes and backslash included: 0, 7, 14 and so on, with index 37 giving 259 % 256 = 3.
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 % 256);
    db::Params p;
    p.add("imagem").setBytes(picture);
    p.add("descricao").setString(std::string(150, 'x'));
    const auto ins = conn.run("insert into modelo_onibus (descricao, imagem) values (:descricao, :imagem)", p);
    db::Params q;
    q.add("codigo").setInteger(static_cast<std::int64_t>(ins.insertId));
    Collect bound, plain;
    conn.run("select imagem, descricao from modelo_onibus where codigo = :codigo", q, &bound);
    // Without parameters, unlike the query above, so that the same picture is read by the other
    // route. No condition is needed, as the table holds just the row inserted here.
    conn.run("select imagem, descricao from modelo_onibus", {}, &plain);
    // Compared inside EXPECT_TRUE so that a failure does not print 300,000 raw bytes.
    EXPECT_TRUE(bound.rows.at(0)["imagem"] == picture);
    EXPECT_TRUE(plain.rows.at(0)["imagem"] == picture);
    EXPECT_EQ(bound.rows.at(0)["descricao"], std::string(150, 'x'));
    // 63 is the server's number for the binary character set, which tells bytes from text.
    EXPECT_EQ(bound.cols.at(0).charset, 63u);
}

TEST_F(ConnectionTest, AConnectionKilledByTheServerIsMarkedBroken) {
    const std::string id = *conn.query("select connection_id()")[0][0];
    // A second session does the killing, so conn learns of it only when it runs its next
    // statement; broken() is therefore checked after that failure.
    db::Connection admin(fresh.settings());
    admin.execute("KILL " + id);
    EXPECT_THROW(conn.run("select 1"), db::Error);
    EXPECT_TRUE(conn.broken());
    EXPECT_FALSE(conn.alive());
}

// A failed statement's error comes from the statement, else from the connection (Galera aborts a
// reading statement with error 0 and leaves the real one, a deadlock, on the connection), else it
// is a failure of the connection itself, which is then given up.
TEST(StatementError, ComesFromTheStatementElseTheConnectionElseTheConnectionIsGivenUp) {
    struct Case {
        unsigned statement;
        // May be null as well as empty; the fourth case covers it.
        const char* statementText;
        unsigned connection;
        const char* connectionText;
        unsigned code;
        const char* text;
    };
    // In the second case both sides report an error and the statement's 1146 wins over the
    // connection's 1213. In the last neither does, and the code becomes 2000 with a text of the
    // program's own.
    const Case cases[] = {
        {1062, "Entrada '1' duplicada", 0, "", 1062, "Entrada '1' duplicada"},
        {1146, "Tabela não existe", 1213, "Deadlock", 1146, "Tabela não existe"},
        {0, "", 1213, "Deadlock encontrado", 1213, "Deadlock encontrado"},
        {0, nullptr, 1047, "WSREP has not yet prepared node for application use", 1047,
         "WSREP has not yet prepared node for application use"},
        {0, "", 0, "", 2000, "o servidor interrompeu o comando sem informar o erro"},
    };
    for (const Case& c : cases) {
        const db::Error e = db::statementError(c.statement, c.statementText, c.connection, c.connectionText);
        EXPECT_EQ(e.code(), c.code) << c.statement << "/" << c.connection;
        EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_TRUE(db::dropsConnection(2000));
    EXPECT_TRUE(db::dropsConnection(1047));
    // A deadlock ends the transaction, not the session, so the connection stays usable even when
    // the error was found on it.
    EXPECT_FALSE(db::dropsConnection(1213));
}

// A node of a cluster that lost its quorum refuses every statement (1047): the connection is not
// lent again.
TEST_F(ConnectionTest, AConnectionToANodeNotReadyIsGivenUp) {
    try {
        // SIGNAL makes an ordinary server raise the cluster's error, so no cluster is needed. The
        // session itself is still open afterwards: it is the code 1047 that marks the connection
        // broken.
        conn.run("SIGNAL SQLSTATE '08S01' SET MYSQL_ERRNO = 1047, MESSAGE_TEXT = 'WSREP has not yet prepared node for "
                 "application use'");
        FAIL();
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 1047u);
    }
    EXPECT_TRUE(conn.broken());
}

}  // namespace
