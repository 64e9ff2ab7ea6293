// Tables kept in latin1 by an earlier installation, through the program's utf8mb4 connections:
// accented text is written and read back as typed, and a character the column cannot hold is
// refused with a message naming the field, never stored as "?".
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/dataset.h"
#include "db/pool.h"
#include "db/schema_upgrade.h"
#include "tests/support/old_installation.h"

namespace {

using db::Dataset;

// These tests run datasets over a pool against a database set up as an old latin1 installation and
// then upgraded, while a separate plain connection checks what was really stored. Accented text
// goes in through append, edit and post and must come back unchanged. Text outside latin1 must
// raise InvalidValue from post, applyUpdates, execute or open, leaving the stored rows as they
// were. After a refused post or open, the same dataset is corrected and used again.
class Latin1Test : public ::testing::Test {
protected:
    void SetUp() override {
        std::ostringstream out;
        db::upgradeSchema(old.settings(), out);
    }

    vtest::OldInstallation old{"latin1"};
    // Members are built in declaration order, so old must stay above pool and conn, which both
    // take from it.
    std::shared_ptr<db::Pool> pool = db::Pool::create(old.settings());
    db::Connection& conn = old.connection();

    std::string one(const std::string& sql) {
        auto rows = conn.query(sql);
        // No row and an SQL NULL both come back as the text "NULL", so callers can compare strings
        // without testing for either.
        return rows.empty() || !rows[0][0] ? "NULL" : *rows[0][0];
    }

    void declareClients(Dataset& ds) {
        ds.setSql("select codigo, nome, cidade from cliente where nome like :nome order by codigo");
        ds.addKey("codigo");
        ds.addText("nome", 250).setTitle("Nome");
        ds.addText("cidade", 250).setTitle("Cidade");
        ds.setUpdateTable("cliente");
        // The query needs a value for :nome before open; "%" matches each non-null name, and a
        // search test replaces it.
        ds.paramByName("nome").setString("%");
    }

    void expectRefused(const std::string& message, const std::string& field, const std::string& character) {
        EXPECT_EQ(message, "Atenção! O campo " + field + " tem um caractere que o banco de dados não guarda (\"" +
                               character + "\"); troque-o e tente de novo.");
    }
};

TEST_F(Latin1Test, AccentedNamesAreWrittenAndReadBackAsTyped) {
    // A fatal check, because with a utf8mb4 column the rest would pass without testing any
    // conversion.
    ASSERT_EQ(one("SELECT character_set_name FROM information_schema.columns WHERE table_schema = DATABASE() "
                  "AND table_name = 'cliente' AND column_name = 'nome'"),
              "latin1");
    // The euro sign fits because MySQL's latin1 is really cp1252, which has a byte for it.
    const std::vector<std::string> names = {"JOSÉ DA CONCEIÇÃO", "MARIA APARECIDA DE SÃO JOÃO", "ÂNGELA MÜLLER",
                                            "ÍTALO ÑUÑEZ À VONTADE", "LOJA € 5"};
    {
        Dataset ds(pool, "qcliente");
        declareClients(ds);
        ds.open();
        for (const std::string& n : names) {
            ds.append();
            ds.fieldByName("nome").setString(n);
            ds.fieldByName("cidade").setString("São José dos Pinhais");
            ds.post();
        }
        // Edited too, not only inserted.
        ds.first();
        ds.edit();
        ds.fieldByName("nome").setString("JOÃO DA SILVA Ç");
        ds.post();
    }
    // A second dataset reads the rows afresh, so the comparison can't be met by values still held
    // in the one that wrote them.
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    std::vector<std::string> read;
    for (ds.first(); !ds.eof(); ds.next()) read.push_back(ds.fieldByName("nome").asString());
    // The edit replaced the name in the lowest codigo, so that row leads, followed by the two
    // untouched clients and then the five added, in insertion order.
    std::vector<std::string> expected = {"JOÃO DA SILVA Ç", "ANA LÚCIA PEÇANHA", "CÉLIA GONÇALVES"};
    expected.insert(expected.end(), names.begin(), names.end());
    EXPECT_EQ(read, expected);
    // Stored one byte a letter, in latin1.
    EXPECT_EQ(one("SELECT hex(nome) FROM cliente WHERE nome = 'JOSÉ DA CONCEIÇÃO'"),
              "4A4F53C920444120434F4E434549C7C34F");
    EXPECT_EQ(one("SELECT count(*) FROM cliente WHERE cidade = 'São José dos Pinhais'"), "5");
}

TEST_F(Latin1Test, ACharacterTheColumnCannotHoldIsRefusedNamingTheField) {
    const std::string before = one("SELECT count(*) FROM cliente");
    struct Case {
        const char *typed, *refused;
    };
    // The last case has two characters that don't fit, and the message names just the first; the Ó
    // before them is accepted.
    for (const Case& c : {Case{"ŁUKASZ", "Ł"}, Case{"ANA 😀", "😀"}, Case{"TÓQUIO 東京", "東"}}) {
        Dataset ds(pool, "qcliente");
        declareClients(ds);
        ds.open();
        ds.append();
        ds.fieldByName("nome").setString(c.typed);
        try {
            ds.post();
            ADD_FAILURE() << c.typed << " was accepted";
        } catch (const db::InvalidValue& e) {
            expectRefused(e.what(), "Nome", c.refused);
        }
        // Nothing written, and the typed values wait for the correction.
        EXPECT_EQ(ds.state(), db::DatasetState::Insert);
        EXPECT_EQ(ds.fieldByName("nome").asString(), c.typed);
        ds.fieldByName("nome").setString("LUKASZ");
        // Posting the corrected name on the same dataset adds one row per case, hence the count of
        // before + 3.
        ds.post();
    }
    EXPECT_EQ(one("SELECT count(*) FROM cliente"), std::to_string(std::stoi(before) + 3));
    EXPECT_EQ(one("SELECT count(*) FROM cliente WHERE nome LIKE '%?%'"), "0");

    // An edit, a cached update and a hand-written statement are refused the same way.
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.open();
    ds.edit();
    ds.fieldByName("cidade").setString("Łódź");
    EXPECT_THROW(ds.post(), db::InvalidValue);
    ds.cancel();
    ds.close();
    ds.setCachedUpdates(true);
    ds.open();
    ds.edit();
    ds.fieldByName("cidade").setString("Łódź");
    // With cached updates on, post only keeps the change and must not throw; the refusal comes
    // from applyUpdates.
    ds.post();
    try {
        ds.applyUpdates();
        ADD_FAILURE() << "Łódź was applied";
    } catch (const db::InvalidValue& e) {
        expectRefused(e.what(), "Cidade", "Ł");
    }
    // The refused change stays in the cache rather than being dropped.
    EXPECT_TRUE(ds.updatesPending());

    Dataset qaux(pool, "qaux");
    qaux.setSql("update cliente set cidade = :cidade where codigo = 1");
    qaux.paramByName("cidade").setString("Łódź");
    try {
        qaux.execute();
        ADD_FAILURE() << "Łódź was accepted";
    } catch (const db::InvalidValue& e) {
        // This dataset declares no fields, so the message carries the parameter's name, "cidade",
        // instead of the title "Cidade".
        expectRefused(e.what(), "cidade", "Ł");
    }
    EXPECT_EQ(one("SELECT cidade FROM cliente WHERE codigo = 1"), "São Paulo");
}

TEST_F(Latin1Test, SearchingForSuchACharacterGivesAMessageNotTheServersError) {
    Dataset ds(pool, "qcliente");
    declareClients(ds);
    ds.paramByName("nome").setString("%Ł%");
    try {
        ds.open();
        ADD_FAILURE() << "the search ran";
    } catch (const db::InvalidValue& e) {
        // A search value is not being stored in a field, so this message names neither field nor
        // character.
        EXPECT_EQ(std::string(e.what()),
                  "Atenção! O texto informado tem um caractere que o banco de dados não guarda; retire-o e tente de novo.");
    }
    EXPECT_FALSE(ds.active());
    ds.paramByName("nome").setString("%PEÇANHA%");
    ds.open();
    // Fatal, so that the name below is read only when the search found its one row.
    ASSERT_EQ(ds.recordCount(), 1u);
    EXPECT_EQ(ds.fieldByName("nome").asString(), "ANA LÚCIA PEÇANHA");
}

}  // namespace
