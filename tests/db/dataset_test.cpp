// The named dataset against a real database: declared fields only, NULL readings, Brazilian
// display and typed entry, moving, writing keyed by codigo, cached updates, the count
// aggregate, local indexes, events and change notifications.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/dataset.h"
#include "db/pool.h"
#include "db/text.h"
#include "tests/support/fresh_database.h"

namespace {

using db::Dataset;
using db::DatasetChange;
using db::DatasetState;

// The pool serves the datasets, while conn is a session apart that seeds the tables and checks the
// result, so it sees only what a dataset has committed. Both take their settings from the fresh
// database, which is why it is declared first.
class DatasetTest : public ::testing::Test {
protected:
    vtest::FreshDatabase fresh{"dataset"};
    std::shared_ptr<db::Pool> pool = db::Pool::create(fresh.settings());
    db::Connection conn{fresh.settings()};

    // Gives the word NULL both for a NULL value and for a result without rows, so a check against
    // it can't tell the two apart.
    std::string one(const std::string& sql) {
        auto rows = conn.query(sql);
        return rows.empty() || !rows[0][0] ? "NULL" : *rows[0][0];
    }

    // The clients dataset as the session declares it (a subset of its fields).
    void declareClients(Dataset& ds) {
        ds.setSql("select *\nfrom cliente");
        ds.addKey("codigo");
        ds.addDate("data").setDisplayFormat("dd/mm/yyyy").setEditMask("!99/99/0000;1;_");
        ds.addText("nome", 250);
        ds.addInteger("numero");
        ds.addText("cidade", 250);
        ds.addFixedText("uf", 2);
        ds.addDate("nascimento").setDisplayFormat("dd/mm/yyyy");
        ds.addFixedText("ativo", 1);
        ds.setUpdateTable("cliente");
    }
};

TEST_F(DatasetTest, OnlyDeclaredFieldsAndNullReadings) {
    conn.execute("insert into cliente (nome, numero, cidade, email) values ('ANA', 12, NULL, 'ana@x.com')");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    ASSERT_EQ(ds.recordCount(), 1u);
    EXPECT_EQ(ds.fieldCount(), 8u);
    // Field names are matched without regard to case.
    EXPECT_EQ(ds.fieldByName("NOME").asString(), "ANA");
    EXPECT_EQ(ds.fieldByName("numero").asInteger(), 12);
    // The statement returns email, but the dataset declares no such field.
    EXPECT_THROW(ds.fieldByName("email"), db::UsageError);
    try {
        ds.fieldByName("inexistente");
    } catch (const db::UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("qcliente"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("inexistente"), std::string::npos);
    }
    // A NULL reads as empty text, 0 or the date 1899-12-30.
    EXPECT_TRUE(ds.fieldByName("cidade").isNull());
    EXPECT_EQ(ds.fieldByName("cidade").asString(), "");
    EXPECT_EQ(ds.fieldByName("data").asInteger(), 0);
    EXPECT_EQ(ds.fieldByName("data").asDate().iso(), "1899-12-30");
    EXPECT_EQ(ds.fieldByName("data").displayText(), "");
    // A whole number read as a decimal has no decimal places, so its units are the number itself.
    EXPECT_EQ(ds.fieldByName("codigo").asDecimal().units, ds.fieldByName("codigo").asInt64());
}

TEST_F(DatasetTest, StatementReplaceableOnlyWhileClosedAndMustCarryTheFields) {
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    // While the dataset is open neither its statement nor its list of fields may change, as the
    // rows in memory were read for both.
    EXPECT_THROW(ds.setSql("select * from cliente where ativo = 'S'"), db::UsageError);
    EXPECT_THROW(ds.addInteger("usuario"), db::UsageError);
    ds.close();
    // This result lacks most of the declared fields. Opening fails on data, the first one missing,
    // and leaves the dataset closed.
    ds.setSql("select codigo, nome from cliente");
    try {
        ds.open();
        FAIL();
    } catch (const db::UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("data"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(ds.active());
    // Without a statement there is nothing to open.
    Dataset empty(pool, "qaux");
    EXPECT_THROW(empty.open(), db::UsageError);
}

TEST_F(DatasetTest, ResultsWithoutDeclaredFieldsGetTypedFieldsAndRepeatedNamesAreNumbered) {
    conn.execute("insert into pacote (pacote, vagas, valor, data) values ('SERRA', 40, 1234.5, '2024-03-05')");
    conn.execute("insert into reserva (pacote, quantidade) values (1, 3), (1, -1)");
    conn.execute("insert into modeloonibus_contrato (contrato, poltrona, pacote, hora) values (1, 4, 1, '07:05:00')");
    Dataset qaux(pool, "qaux");
    // With no fields declared, the dataset makes them from the result's columns. Two columns are
    // called pacote, the package's name and the number in m; the first keeps the name and the
    // second becomes pacote_1.
    qaux.setSql("select pacote.codigo, pacote.pacote, pacote.valor, pacote.data, "
                "(select sum(quantidade) from reserva where reserva.pacote = pacote.codigo) as andamento, "
                "(select count(*) from reserva) as linhas, m.hora, m.pacote "
                "from pacote left join modeloonibus_contrato m on m.pacote = pacote.codigo where pacote.codigo = :c");
    // Parameter names ignore case as well: C fills :c.
    qaux.paramByName("C").setInteger(1);
    qaux.open();
    ASSERT_EQ(qaux.recordCount(), 1u);
    EXPECT_EQ(qaux.fieldByName("codigo").type(), db::FieldType::Integer);
    EXPECT_EQ(qaux.fieldByName("valor").type(), db::FieldType::Decimal);
    EXPECT_EQ(qaux.fieldByName("valor").asString(), "1234,50");
    EXPECT_EQ(qaux.fieldByName("data").asDate().text(), "05/03/2024");
    // The server returns sum() as a DECIMAL and count(*) as a 64-bit integer, so the two get
    // different field types. The sum is 3 - 1 = 2.
    EXPECT_EQ(qaux.fieldByName("andamento").type(), db::FieldType::ExactDecimal);
    EXPECT_EQ(qaux.fieldByName("andamento").asInteger(), 2);
    EXPECT_EQ(qaux.fieldByName("linhas").type(), db::FieldType::Int64);
    EXPECT_EQ(qaux.fieldByName("hora").asString(), "07:05:00");
    EXPECT_EQ(qaux.fieldByName("pacote").asString(), "SERRA");
    EXPECT_EQ(qaux.fieldByName("pacote_1").asInteger(), 1);
    // Closing drops the fields made from the result, so another statement can bring its own. Idle
    // and open connections being equal means that none is still lent out.
    qaux.close();
    EXPECT_EQ(qaux.fieldCount(), 0u);
    EXPECT_EQ(pool->idleConnections(), pool->openConnections());
}

TEST_F(DatasetTest, DisplayFormatsAreBrazilian) {
    conn.execute("insert into forma_pacote (pacote, opcao, valor) values (1, 1, 1234.56), (1, 2, 0.5), (1, 3, NULL)");
    conn.execute("insert into cliente (nome, nascimento) values ('X', '1985-07-04')");
    Dataset forma(pool, "qforma_pacote");
    forma.setSql("select * from forma_pacote where pacote = :pacote");
    forma.addKey("codigo");
    forma.addInteger("opcao");
    forma.addDecimal("valor", 2).setDisplayFormat("#,##0.00");
    forma.paramByName("pacote").setInteger(1);
    forma.open();
    std::vector<std::string> shown;
    // Column 2 is valor, after codigo and opcao. In the format the comma stands for the thousands
    // separator and the point for the decimal one; the text shown uses the Brazilian signs, so
    // 1234.56 gives 1.234,56, and NULL gives empty text rather than 0,00.
    for (std::size_t i = 0; i < forma.recordCount(); ++i) shown.push_back(forma.displayTextAt(i, 2));
    EXPECT_EQ(shown, (std::vector<std::string>{"1.234,56", "0,50", ""}));
    // The decimal's own text keeps the point, as SQL writes numbers; the comma belongs to asString
    // and the display.
    EXPECT_EQ(forma.fieldByName("valor").asDecimal().text(), "1234.56");
    EXPECT_DOUBLE_EQ(forma.fieldByName("valor").asDouble(), 1234.56);

    Dataset cli(pool, "qcliente");
    declareClients(cli);
    cli.open();
    EXPECT_EQ(cli.fieldByName("nascimento").displayText(), "04/07/1985");
    EXPECT_EQ(cli.fieldByName("nascimento").editMask(), "");
    EXPECT_EQ(cli.fieldByName("data").editMask(), "!99/99/0000;1;_");
}

TEST_F(DatasetTest, TypedTextIsCheckedAndABadValueChangesNothing) {
    conn.execute("insert into forma_pacote (pacote, opcao, descricao, valor) values (1, 1, 'A vista', 10)");
    Dataset ds(pool, "qforma_pacote");
    ds.setSql("select * from forma_pacote");
    ds.addKey("codigo");
    ds.addInteger("pacote");
    ds.addInteger("opcao");
    ds.addText("descricao", 10);
    ds.addDecimal("valor", 2);
    ds.addDate("data_teste").setTitle("Data");
    ds.close();
    // forma_pacote has no data_teste column, so the statement supplies one, always NULL, to give
    // the test a date field to type into.
    ds.setSql("select forma_pacote.*, cast(null as date) as data_teste from forma_pacote");
    ds.setUpdateTable("forma_pacote");
    ds.open();
    EXPECT_THROW(ds.fieldByName("valor").setString("5"), db::UsageError);  // browsing
    ds.edit();
    struct Case {
        const char* field;
        const char* typed;
        const char* message;  // part of the Portuguese message
    };
    // The point separates thousands and the comma decimals, so "1,234" has three decimal places
    // and is refused. 3000000000 is above 2147483647, the largest 32-bit integer. "onze letras"
    // has 11 characters with its space, one too many. A date mask filled in half way is an error,
    // not an empty date.
    const Case bad[] = {
        {"valor", "abc", "não é um número válido"},
        {"valor", "1,234", "no máximo 2 casas decimais"},
        {"valor", "99.999.999.999.999,99", "fora da faixa"},
        {"opcao", "1,5", "não é um número inteiro válido"},
        {"opcao", "3000000000", "fora da faixa"},
        {"descricao", "onze letras", "no máximo 10 caracteres"},
        {"data_teste", "31/02/2024", "não é uma data válida"},
        {"data_teste", "12/05/____", "não é uma data válida"},
    };
    for (const Case& c : bad) {
        try {
            ds.fieldByName(c.field).setString(c.typed);
            ADD_FAILURE() << c.field << " " << c.typed;
        } catch (const db::InvalidValue& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Eight refused values have left the row as it was read, not even marked as modified.
    EXPECT_FALSE(ds.modified());
    EXPECT_EQ(ds.fieldByName("valor").asString(), "10,00");
    EXPECT_EQ(ds.fieldByName("descricao").asString(), "A vista");

    // Accepted forms at their limits: one decimal place is filled up to two, spaces around an
    // integer are dropped, and "Dez letras" has exactly the 10 characters allowed.
    ds.fieldByName("valor").setString("1.234,5");
    ds.fieldByName("opcao").setString(" 7 ");
    ds.fieldByName("descricao").setString("Dez letras");
    EXPECT_EQ(ds.fieldByName("valor").asString(), "1234,50");
    // With just the separators left, a date counts as empty and is stored as NULL, unlike the
    // half-filled one above.
    ds.fieldByName("data_teste").setString("  /  /    ");
    EXPECT_TRUE(ds.fieldByName("data_teste").isNull());
    // The key can't be set by hand, even while editing.
    EXPECT_THROW(ds.fieldByName("codigo").setInteger(5), db::UsageError);
}

TEST_F(DatasetTest, MovingThroughTheRowsAndLocatingByCodigo) {
    for (const char* n : {"A", "B", "C"}) conn.execute(std::string("insert into cliente (nome) values ('") + n + "')");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    EXPECT_FALSE(ds.isEmpty());
    EXPECT_TRUE(ds.bof());
    std::string seen;
    // eof becomes true when next() is called on the last row, not on reaching it, so the loop
    // visits C too. The current row then stays on C, which is recNo 2 because rows count from 0.
    for (ds.first(); !ds.eof(); ds.next()) seen += ds.fieldByName("nome").asString();
    EXPECT_EQ(seen, "ABC");
    EXPECT_EQ(ds.recNo(), 2u);
    EXPECT_TRUE(ds.locate("codigo", 2));
    EXPECT_EQ(ds.fieldByName("nome").asString(), "B");
    // A search that finds nothing leaves the current row where it was.
    EXPECT_FALSE(ds.locate("codigo", 99));
    EXPECT_EQ(ds.fieldByName("nome").asString(), "B");
    EXPECT_TRUE(ds.locateText("nome", "c", true));
    EXPECT_EQ(ds.recNo(), 2u);
    // Unlike a step onto the last row, last() sets eof at once; prior() still moves back from C to
    // B.
    ds.last();
    EXPECT_TRUE(ds.eof());
    ds.prior();
    EXPECT_EQ(ds.fieldByName("nome").asString(), "B");

    ds.close();
    ds.setSql("select * from cliente where codigo = 0");
    ds.open();
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_TRUE(ds.eof());
    // Fields can be read with no row at all and then give NULL.
    EXPECT_TRUE(ds.fieldByName("nome").isNull());
}

TEST_F(DatasetTest, InsertReadsBackItsOwnKey) {
    conn.execute("insert into cliente (nome) values ('OUTRO')");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    ds.append();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    ds.fieldByName("nome").setString("NOVO");
    ds.fieldByName("nascimento").setString("14/07/1985");
    ds.post();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    const std::int64_t key = ds.fieldByName("codigo").asInt64();
    // OUTRO took key 1 in the fresh table, so the new row's is 2. The dataset shows it after the
    // post without being opened again.
    EXPECT_EQ(key, 2);
    EXPECT_EQ(one("select concat(nome, ' ', nascimento) from cliente where codigo = " + std::to_string(key)),
              "NOVO 1985-07-14");
    EXPECT_EQ(ds.recordCount(), 2u);
    EXPECT_EQ(pool->idleConnections(), pool->openConnections());
}

TEST_F(DatasetTest, UpdateWritesOnlyTheChangedFields) {
    conn.execute("insert into cliente (nome, cidade, numero) values ('ANA', 'RECIFE', 10)");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    // Another session changes the city after this one read the row.
    conn.execute("update cliente set cidade = 'OLINDA' where codigo = 1");
    ds.edit();
    ds.fieldByName("nome").setString("ANA MARIA");
    ds.fieldByName("numero").setInteger(10);  // the same value: not a change
    ds.post();
    EXPECT_EQ(one("select concat(nome, '|', cidade, '|', numero) from cliente"), "ANA MARIA|OLINDA|10");
    // An edit that changes nothing writes nothing.
    conn.execute("update cliente set nome = 'OUTRA' where codigo = 1");
    ds.edit();
    ds.fieldByName("numero").setInteger(10);
    ds.post();
    EXPECT_EQ(one("select nome from cliente"), "OUTRA");
}

TEST_F(DatasetTest, ReadOnlyNeverWrittenAndLookupFieldsStayOutOfTheWrites) {
    conn.execute("insert into usuario (login, ativo) values ('MARIA', 'S')");
    Dataset users(pool, "qusuarios");
    users.setSql("select *, case when ativo = \"S\" then \"SIM\" ELSE \"NÃO\" END AS descativo\nfrom usuario");
    users.addKey("codigo");
    users.addText("login", 50);
    users.addFixedText("ativo", 1);
    // descativo is computed by the statement and is no column of usuario, so an insert or update
    // naming it would fail.
    users.addText("descativo", 3).setReadOnly().setNeverWritten();
    users.setUpdateTable("usuario");
    users.open();
    EXPECT_EQ(users.fieldByName("descativo").asString(), "SIM");
    users.append();
    users.fieldByName("login").setString("JOSE");
    users.fieldByName("ativo").setString("N");
    users.post();
    users.edit();
    users.fieldByName("ativo").setString("S");
    users.post();
    // The login JOSE followed by ativo, first posted as N and then edited to S.
    EXPECT_EQ(one("select concat(login, ativo) from usuario where codigo = 2"), "JOSES");

    conn.execute("insert into pacote (pacote, usuario) values ('SERRA', 2)");
    Dataset pacotes(pool, "qpacote");
    pacotes.setSql("select pacote.*, 5 as vendidos from pacote");
    pacotes.addKey("codigo");
    pacotes.addInteger("usuario");
    pacotes.addText("pacote", 250);
    // The lookup takes this row's usuario, 2, finds the row of users whose codigo is 2 and shows
    // its login. The users dataset is declared first and so outlives pacotes.
    pacotes.addLookup("nomeusuario", 50, "usuario", users, "codigo", "login");
    pacotes.addInt64("vendidos").setReadOnly().setNeverWritten();
    pacotes.setUpdateTable("pacote");
    pacotes.open();
    EXPECT_EQ(pacotes.fieldByName("nomeusuario").asString(), "JOSE");
    pacotes.edit();
    pacotes.fieldByName("pacote").setString("SERRA GAUCHA");
    pacotes.post();
    EXPECT_EQ(one("select pacote from pacote"), "SERRA GAUCHA");
    // The name is read from users at each access and not kept with the row, so closing users
    // leaves the field empty.
    users.close();
    EXPECT_EQ(pacotes.fieldByName("nomeusuario").asString(), "");
}

TEST_F(DatasetTest, DeleteIsKeyedByCodigo) {
    for (const char* n : {"A", "B", "C"}) conn.execute(std::string("insert into cliente (nome) values ('") + n + "')");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    ds.locate("codigo", 2);
    // The row after the removed one becomes current, without the dataset being read again by the
    // test.
    ds.remove();
    EXPECT_EQ(one("select group_concat(nome order by codigo) from cliente"), "A,C");
    EXPECT_EQ(ds.recordCount(), 2u);
    EXPECT_EQ(ds.fieldByName("nome").asString(), "C");
}

TEST_F(DatasetTest, AFailedPostKeepsTheRowInEditionAndWritesNothing) {
    Dataset ds(pool, "qforma_pacote");
    ds.setSql("select * from forma_pacote");
    ds.addKey("codigo");
    ds.addInteger("pacote");
    ds.addText("descricao", 250);
    ds.setUpdateTable("forma_pacote");
    ds.open();
    ds.append();
    ds.fieldByName("descricao").setString("sem pacote");
    try {
        ds.post();  // forma_pacote.pacote is NOT NULL
        FAIL();
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("pacote"), std::string::npos) << e.what();
    }
    // The failed row keeps its state and its values, so filling in the missing field and posting
    // again is enough.
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(ds.fieldByName("descricao").asString(), "sem pacote");
    ds.fieldByName("pacote").setInteger(4);
    ds.post();
    EXPECT_EQ(one("select concat(pacote, descricao) from forma_pacote"), "4sem pacote");

    // A required field is refused before anything is written.
    ds.fieldByName("pacote").setRequired();
    ds.append();
    ds.fieldByName("descricao").setString("de novo");
    EXPECT_THROW(ds.post(), db::InvalidValue);
    EXPECT_EQ(one("select count(*) from forma_pacote"), "1");
    // Cancelling takes the new row out of memory, leaving the one that was stored.
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 1u);
}

TEST_F(DatasetTest, CachedUpdatesWaitAndApplyInOrderAllOrNone) {
    conn.execute("insert into cliente_contrato (contrato, nome) values (7, 'ANA'), (7, 'BIA'), (8, 'OUTRO')");
    Dataset ds(pool, "qcliente_contrato");
    ds.setSql("select * from cliente_contrato where contrato = :contrato");
    ds.addKey("codigo");
    ds.addInteger("contrato");
    ds.addText("nome", 150);
    ds.addDate("nascimento");
    // The count follows the rows in memory. It includes a posted row that has no codigo yet, as
    // the check after CAIO's post shows.
    ds.addCount("totqtde", "codigo");
    ds.setUpdateTable("cliente_contrato");
    ds.setCachedUpdates(true);
    ds.paramByName("contrato").setInteger(7);
    ds.open();
    EXPECT_EQ(ds.fieldByName("totqtde").asInteger(), 2);
    EXPECT_FALSE(ds.updatesPending());

    ds.append();
    ds.fieldByName("contrato").setInteger(7);
    ds.fieldByName("nome").setString("CAIO");
    EXPECT_EQ(ds.fieldByName("totqtde").asInteger(), 2);  // not posted yet
    ds.post();
    EXPECT_EQ(ds.fieldByName("totqtde").asInteger(), 3);  // posted, not applied
    // The server gives out the key, so until the changes are applied the new row has none.
    EXPECT_TRUE(ds.fieldByName("codigo").isNull());
    ds.locate("nome", db::Datum::text("ANA"));
    ds.edit();
    ds.fieldByName("nome").setString("ANA PAULA");
    ds.post();
    ds.locate("nome", db::Datum::text("BIA"));
    ds.remove();
    // A row the database will refuse (a name longer than the column).
    ds.append();
    ds.fieldByName("contrato").setInteger(7);
    // 150 characters fit the declared field, so the post into memory succeeds. The column is
    // narrowed to 100 just below, and the refusal can then come only from the server, during
    // applyUpdates().
    ds.fieldByName("nome").setValue(db::Datum::text(std::string(150, 'x')));
    ds.post();
    conn.execute("alter table cliente_contrato modify nome varchar(100)");
    ds.append();
    ds.fieldByName("contrato").setInteger(7);
    ds.fieldByName("nome").setString("DANI");
    ds.post();
    EXPECT_TRUE(ds.updatesPending());
    // ANA, BIA and OUTRO, as seeded: five changes are waiting and none has been written.
    EXPECT_EQ(one("select count(*) from cliente_contrato"), "3");

    // The refused row stops the whole apply: nothing is written and every change waits.
    try {
        // The waiting changes are CAIO's insert, ANA's new name, BIA's removal, the long name and
        // DANI. The fourth fails, so the three before it have to be undone in the database as
        // well.
        ds.applyUpdates();
        FAIL() << "the over-long name was written";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Falha na inclusão"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("nome"), std::string::npos) << e.what();
    }
    EXPECT_EQ(one("select group_concat(nome order by codigo) from cliente_contrato where contrato = 7"), "ANA,BIA");
    EXPECT_TRUE(ds.updatesPending());
    // The rows in memory keep the changes: ANA PAULA, CAIO, the long name and DANI. CAIO's codigo
    // must be NULL again, or the row would carry a key from an insert that was undone.
    EXPECT_EQ(ds.fieldByName("totqtde").asInteger(), 4);
    ds.locate("nome", db::Datum::text("CAIO"));
    EXPECT_TRUE(ds.fieldByName("codigo").isNull());

    // Corrected, the same changes go in together, in the order they were made.
    ASSERT_TRUE(ds.locate("nome", db::Datum::text(std::string(150, 'x'))));
    // Editing a row whose insert is still waiting changes that insert instead of adding an update,
    // so five changes are applied below, not six.
    ds.edit();
    ds.fieldByName("nome").setString("EVA");
    ds.post();
    EXPECT_EQ(ds.applyUpdates(), 5u);
    EXPECT_FALSE(ds.updatesPending());
    EXPECT_EQ(one("select group_concat(nome order by codigo) from cliente_contrato where contrato = 7"),
              "ANA PAULA,CAIO,EVA,DANI");
    ds.locate("nome", db::Datum::text("CAIO"));
    // The expected key is read from the table, because numbers used by the failed apply may not be
    // given out again.
    EXPECT_EQ(std::to_string(ds.fieldByName("codigo").asInteger()), one("select codigo from cliente_contrato where nome = 'CAIO'"));
    EXPECT_EQ(ds.fieldByName("totqtde").asInteger(), 4);

    // Closing drops what was never applied.
    ds.append();
    ds.fieldByName("contrato").setInteger(7);
    ds.fieldByName("nome").setString("FIM");
    ds.post();
    ds.close();
    EXPECT_FALSE(ds.updatesPending());
}

TEST_F(DatasetTest, CachedChangesCanBeDroppedAndAnInsertDeletedBeforeApplyNeverReachesTheDatabase) {
    conn.execute("insert into forma_pacote (pacote, opcao, descricao) values (1, 1, 'A'), (1, 2, 'B')");
    Dataset ds(pool, "qforma_pacote");
    ds.setSql("select * from forma_pacote where pacote = :pacote");
    ds.addKey("codigo");
    ds.addInteger("pacote").setRequired();
    ds.addInteger("opcao");
    ds.addText("descricao", 250);
    ds.setUpdateTable("forma_pacote");
    ds.setCachedUpdates(true);
    ds.paramByName("pacote").setInteger(1);
    ds.open();
    ds.append();
    ds.fieldByName("pacote").setInteger(1);
    ds.fieldByName("opcao").setInteger(3);
    ds.post();
    // The new row goes away together with its waiting insert. The two changes after it fall on
    // stored rows: A is edited and B removed.
    ds.remove();
    ds.first();
    ds.edit();
    ds.fieldByName("descricao").setString("mudou");
    ds.post();
    ds.next();
    ds.remove();
    EXPECT_EQ(ds.recordCount(), 1u);
    // Dropping the changes brings back B and the old text of A from memory.
    ds.cancelUpdates();
    EXPECT_FALSE(ds.updatesPending());
    ASSERT_EQ(ds.recordCount(), 2u);
    ds.first();
    EXPECT_EQ(ds.fieldByName("descricao").asString(), "A");
    ds.next();
    EXPECT_EQ(ds.fieldByName("descricao").asString(), "B");

    ds.append();
    ds.fieldByName("pacote").setInteger(1);
    ds.fieldByName("opcao").setInteger(9);
    ds.post();
    // An insert removed before it was applied cancels out, so nothing is left to apply.
    ds.remove();
    EXPECT_EQ(ds.applyUpdates(), 0u);
    EXPECT_EQ(one("select count(*) from forma_pacote"), "2");
}

TEST_F(DatasetTest, LocalIndexesReorderTheRowsInMemoryAndKeepTheCurrentRow) {
    conn.execute("insert into cliente (nome, numero) values ('bruno', 3), ('Álvaro', NULL), ('ALBERTO', 10), "
                 "('Zé', 1), ('carla', 2)");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    for (const char* f : {"nome", "numero"}) {
        // Declares one ascending and one descending index a field, such as nome_index_asc and
        // nome_index_des, to be chosen by name later.
        ds.addIndex(std::string(f) + "_index_asc", f, false);
        ds.addIndex(std::string(f) + "_index_des", f, true);
    }
    ds.open();
    ds.locate("codigo", 4);
    auto names = [&] {
        std::string out;
        for (std::size_t i = 0; i < ds.recordCount(); ++i) out += ds.displayTextAt(i, 2) + ",";
        return out;
    };
    // With the table emptied, an index that ran its statement again would show no rows.
    conn.execute("delete from cliente");  // no statement runs while sorting
    ds.setIndexName("nome_index_asc");
    // Sorting text ignores case and accents: Álvaro stands between ALBERTO and bruno. By byte
    // value it would come last, and bruno after Zé.
    EXPECT_EQ(names(), "ALBERTO,Álvaro,bruno,carla,Zé,");
    // The current row is followed by its identity and not by its position, so it is still Zé after
    // the rows have moved.
    EXPECT_EQ(ds.fieldByName("codigo").asInteger(), 4);
    ds.setIndexName("numero_index_des");
    // Numbers sort by value, 10, 3, 2, 1; as text, 10 would fall between 1 and 2. NULL counts as
    // the smallest, so it comes last here and first in the ascending order.
    EXPECT_EQ(names(), "ALBERTO,bruno,carla,Zé,Álvaro,");
    ds.setIndexName("numero_index_asc");
    EXPECT_EQ(names(), "Álvaro,Zé,carla,bruno,ALBERTO,");
    EXPECT_EQ(ds.fieldByName("nome").asString(), "Zé");
    ds.setIndexName("");
    EXPECT_EQ(names(), "bruno,Álvaro,ALBERTO,Zé,carla,");
    // An index has to be declared before it can be chosen.
    EXPECT_THROW(ds.setIndexName("cidade_index_asc"), db::UsageError);
}

TEST_F(DatasetTest, EventsRunAroundOpenInsertAndPost) {
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    int opened = 0;
    ds.beforeOpen = [&](Dataset&) { ++opened; };
    ds.afterInsert = [](Dataset& d) { d.fieldByName("ativo").setString("S"); };
    // Runs before the row is written, so it can still change the values or, by throwing, stop the
    // post.
    ds.beforePost = [](Dataset& d) {
        if (d.fieldByName("nome").asString() == "RECUSAR") throw db::InvalidValue("Nome recusado.");
        d.fieldByName("nome").setString(db::upperCase(d.fieldByName("nome").asString()));
    };
    // After a post the row is in the table and the dataset browses it with its new key.
    std::vector<std::string> posted;
    // The count is taken through conn, another session, so finding 1 shows that the row was
    // already committed when the event ran.
    ds.afterPost = [&](Dataset& d) {
        EXPECT_EQ(d.state(), DatasetState::Browse);
        posted.push_back(d.fieldByName("nome").asString() + "#" + d.fieldByName("codigo").asString() + "|" +
                         one("select count(*) from cliente where codigo = " + d.fieldByName("codigo").asString()));
    };
    ds.open();
    EXPECT_EQ(opened, 1);
    ds.append();
    EXPECT_EQ(ds.fieldByName("ativo").asString(), "S");
    ds.fieldByName("nome").setString("joão");
    ds.post();
    EXPECT_EQ(one("select concat(nome, ativo) from cliente"), "JOÃOS");
    const std::string code = one("select codigo from cliente");
    EXPECT_EQ(posted, std::vector<std::string>{"JOÃO#" + code + "|1"});
    ds.append();
    ds.fieldByName("nome").setString("RECUSAR");
    // The exception passes through post(), and the row stays in insertion with nothing written.
    EXPECT_THROW(ds.post(), db::InvalidValue);
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(one("select count(*) from cliente"), "1");
    // A refused post is no post; cancel is none either.
    ds.cancel();
    ds.edit();
    ds.cancel();
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(DatasetTest, OldValueIsTheRowAsStoredBeforeTheEdit) {
    conn.execute("insert into cliente (nome, cidade) values ('ANA', 'RECIFE')");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    // The reference is kept across edits, posts and cancels; it reads whichever row is current at
    // that moment.
    const db::Field& nome = ds.fieldByName("nome");
    EXPECT_EQ(nome.oldValue(), db::Datum::text("ANA"));
    ds.edit();
    ds.fieldByName("nome").setString("ANA MARIA");
    EXPECT_EQ(nome.value(), db::Datum::text("ANA MARIA"));
    EXPECT_EQ(nome.oldValue(), db::Datum::text("ANA"));
    EXPECT_EQ(ds.fieldByName("cidade").oldValue(), db::Datum::text("RECIFE"));
    ds.post();
    // Once posted, the new value is the stored one and becomes the old value for the next edit.
    EXPECT_EQ(nome.oldValue(), db::Datum::text("ANA MARIA"));
    ds.append();
    ds.fieldByName("nome").setString("NOVA");
    // A row not stored yet has no old value. Cancelling returns to the earlier row, whose old
    // value shows again.
    EXPECT_TRUE(nome.oldValue().isNull());
    ds.cancel();
    EXPECT_EQ(nome.oldValue(), db::Datum::text("ANA MARIA"));
}

TEST_F(DatasetTest, ObserversHearOfRowsCurrentRowAndState) {
    conn.execute("insert into cliente (nome) values ('A'), ('B')");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    std::vector<DatasetChange> heard;
    // The number returned identifies the subscription and is what unsubscribe() takes.
    const int id = ds.subscribe([&](Dataset&, DatasetChange c) { heard.push_back(c); });
    ds.open();
    ds.next();
    ds.edit();
    ds.fieldByName("nome").setString("BB");
    ds.post();
    ds.close();
    // In order: open, next, edit, the value set, then two for the post, first the return to
    // browsing and then the changed rows, and last the close.
    EXPECT_EQ(heard, (std::vector<DatasetChange>{DatasetChange::Opened, DatasetChange::CurrentRow, DatasetChange::State,
                                                  DatasetChange::Value, DatasetChange::State, DatasetChange::Rows,
                                                  DatasetChange::Closed}));
    ds.unsubscribe(id);
    heard.clear();
    ds.open();
    EXPECT_TRUE(heard.empty());
}

TEST_F(DatasetTest, MovingAwayFromAnEditedRowPostsIt) {
    conn.execute("insert into cliente (nome) values ('A'), ('B')");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    ds.edit();
    ds.fieldByName("cidade").setString("NATAL");
    // Leaving the row posts it first, as the state and the stored city show below.
    ds.next();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(one("select cidade from cliente where codigo = 1"), "NATAL");
    // An empty dataset's edit starts a new row.
    ds.close();
    ds.setSql("select * from cliente where codigo < 0");
    ds.open();
    // With no row to edit, edit() acts as an insertion.
    ds.edit();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
}

TEST_F(DatasetTest, EveryRowReadsBackExactlyWhateverItsSize) {
    // Short rows, rows over 255 bytes, one over 64 KiB, and enough of them to fill several chunks.
    conn.execute("insert into modelo_onibus (descricao, lugares, imagem) "
                 "select concat('MODELO ', seq), seq, if(seq % 500 = 0, repeat('x', 70000), "
                 "if(seq % 3 = 0, repeat(char(65 + seq % 26), 300 + seq % 50), NULL)) from seq_1_to_3000");
    Dataset ds(pool, "qmodeloonibus");
    ds.setSql("select * from modelo_onibus order by codigo");
    ds.addKey("codigo");
    ds.addText("descricao", 150);
    ds.addInteger("lugares");
    ds.addBlob("imagem");
    ds.setUpdateTable("modelo_onibus");
    ds.open();
    // The same rows read straight through the connection serve as the reference.
    const auto expected = conn.query("select codigo, descricao, lugares, imagem from modelo_onibus order by codigo");
    ASSERT_EQ(ds.recordCount(), expected.size());
    std::size_t i = 0;
    for (ds.first(); !ds.eof(); ds.next(), ++i) {
        ASSERT_EQ(ds.fieldByName("codigo").asString(), *expected[i][0]);
        ASSERT_EQ(ds.fieldByName("descricao").asString(), *expected[i][1]);
        ASSERT_EQ(ds.fieldByName("lugares").asString(), *expected[i][2]);
        // NULL and an empty value both read as no bytes, so whether the field is NULL needs a
        // check of its own.
        ASSERT_EQ(ds.fieldByName("imagem").isNull(), !expected[i][3].has_value()) << i;
        ASSERT_EQ(ds.fieldByName("imagem").asBytes(), expected[i][3].value_or("")) << i;
    }
    // A row rewritten by an edit keeps its neighbours intact.
    ds.moveTo(1499);
    ds.edit();
    ds.fieldByName("imagem").setBytes(std::string(66000, 'y'));
    ds.post();
    EXPECT_EQ(ds.displayTextAt(1498, 1), *expected[1498][1]);
    EXPECT_EQ(ds.valueAt(1499, 3).bytes.size(), 66000u);
    EXPECT_EQ(ds.valueAt(1500, 3).bytes, expected[1500][3].value_or(""));
}

TEST_F(DatasetTest, AnUntouchedMaskedEntryIsEmpty) {
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.close();
    ds.addText("cpf", 30).setEditMask("999\\.999\\.999\\-99;1;_");
    ds.open();
    ds.append();
    // Each round types a full number first, so the blank entry has something to clear. Both
    // underscores and spaces count as unfilled places, and the dots and dash of the mask don't
    // count as typed.
    for (const char* blank : {"___.___.___-__", "   .   .   -  "}) {
        ds.fieldByName("cpf").setString("123.456.789-09");
        ds.fieldByName("cpf").setString(blank);
        EXPECT_TRUE(ds.fieldByName("cpf").isNull()) << blank;
    }
    // One digit is enough to make it an entry: the text is kept as typed, open place included. A
    // date typed half way is refused instead, since it has to be a real date.
    ds.fieldByName("cpf").setString("123.456.789-0_");
    EXPECT_EQ(ds.fieldByName("cpf").asString(), "123.456.789-0_");
    ds.fieldByName("nome").setString("___");  // no mask: kept as typed
    EXPECT_EQ(ds.fieldByName("nome").asString(), "___");
}

TEST_F(DatasetTest, RefreshReadsAgainAndStaysOnTheSameCodigo) {
    conn.execute("insert into cliente (nome) values ('A'), ('B'), ('C')");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    ds.locate("codigo", 2);
    conn.execute("update cliente set nome = 'BB' where codigo = 2");
    conn.execute("insert into cliente (codigo, nome) values (0, 'ZERO')");
    conn.execute("delete from cliente where codigo = 1");
    // One client was added and one removed, so three remain. The current row is found again by its
    // codigo and shows the name changed by the other session.
    ds.refresh();
    EXPECT_EQ(ds.recordCount(), 3u);
    EXPECT_EQ(ds.fieldByName("codigo").asInteger(), 2);
    EXPECT_EQ(ds.fieldByName("nome").asString(), "BB");
}

TEST_F(DatasetTest, InsertPlacesTheNewRowBeforeTheCurrentOne) {
    conn.execute("insert into cliente (nome) values ('A'), ('C')");
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    ds.next();
    ds.insert();
    // The new row takes position 1, the place of C, which moves down.
    EXPECT_EQ(ds.recNo(), 1u);
    ds.fieldByName("nome").setString("B");
    ds.post();
    std::string names;
    for (ds.first(); !ds.eof(); ds.next()) names += ds.fieldByName("nome").asString();
    // The key given to B is higher than C's, yet B stays where it was inserted: posting doesn't
    // reorder the rows in memory.
    EXPECT_EQ(names, "ABC");
    // Cancelling a new row takes it away again.
    ds.insert();
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 3u);
}

TEST_F(DatasetTest, ReadOnlyDatasetsRefuseChanges) {
    conn.execute("insert into cliente (nome) values ('A')");
    Dataset ds(pool, "qcontrato");
    declareClients(ds);
    // Each way of changing rows is refused at its first call, before any value can be typed.
    ds.setReadOnly(true);
    ds.open();
    EXPECT_THROW(ds.edit(), db::UsageError);
    EXPECT_THROW(ds.append(), db::UsageError);
    EXPECT_THROW(ds.remove(), db::UsageError);
}

}  // namespace
