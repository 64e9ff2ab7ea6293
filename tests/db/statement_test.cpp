// `:name` markers become bound `?` markers; quoted literals, backquoted names and comments are
// left exactly as written.
#include <gtest/gtest.h>

#include "db/statement.h"

namespace {

// One input with everything parseSql must return for it. The two lists differ on purpose: for
// markers :A, :b, :a the first holds a, b, a and the second A, b.
struct ParseCase {
    const char* text;
    const char* sql;
    // One entry per bound ? in order of appearance, repeats included, in lower case.
    std::vector<std::string> markers;
    // Each name once, whatever its case, in the spelling met first.
    std::vector<std::string> names;
};

TEST(ParseSql, MarkersOutsideQuotesOnly) {
    // The cases also cover doubled and backslashed quotes, colons that start no marker (10:30, :=
    // and ::) and a literal left open, which runs to the end of the text.
    const ParseCase cases[] = {
        {"select * from cliente_contrato where contrato = :contrato",
         "select * from cliente_contrato where contrato = ?", {"contrato"}, {"contrato"}},
        {"where a = :A and b = :b and c = :a", "where a = ? and b = ? and c = ?", {"a", "b", "a"}, {"A", "b"}},
        {"select ':x', \":y\", `:z` from t where k = :k", "select ':x', \":y\", `:z` from t where k = ?", {"k"}, {"k"}},
        {"DATE_FORMAT(nascimento, '%d/%m/%Y') = :d", "DATE_FORMAT(nascimento, '%d/%m/%Y') = ?", {"d"}, {"d"}},
        {"select 'it''s :no', 'a\\':no' , :yes", "select 'it''s :no', 'a\\':no' , ?", {"yes"}, {"yes"}},
        {"select \"say \"\":no\"\"\" , :yes", "select \"say \"\":no\"\"\" , ?", {"yes"}, {"yes"}},
        {"select `a``:no` from t -- :no\nwhere x = :x # :no\n/* :no */ and y=:y_2",
         "select `a``:no` from t -- :no\nwhere x = ? # :no\n/* :no */ and y=?", {"x", "y_2"}, {"x", "y_2"}},
        {"case when :mostracancelado = \"S\" then true else contrato.status <> \"C\" end",
         "case when ? = \"S\" then true else contrato.status <> \"C\" end", {"mostracancelado"}, {"mostracancelado"}},
        {"select '10:30', @a := 1, a::b from t", "select '10:30', @a := 1, a::b from t", {}, {}},
        {"select pacote.`vagas` from pacote where 1-1=0", "select pacote.`vagas` from pacote where 1-1=0", {}, {}},
        {"select 'unterminated :x", "select 'unterminated :x", {}, {}},
    };
    for (const ParseCase& c : cases) {
        const db::ParsedSql p = db::parseSql(c.text);
        EXPECT_EQ(p.sql, c.sql) << c.text;
        EXPECT_EQ(p.markers, c.markers) << c.text;
        EXPECT_EQ(p.names, c.names) << c.text;
    }
}

TEST(ParseSql, BareQuestionMarkIsRefused) {
    // A bare ? would take a place in the binding order that no name accounts for.
    EXPECT_THROW(db::parseSql("select * from t where a = ?"), db::UsageError);
    EXPECT_NO_THROW(db::parseSql("select '?' from t"));
}

TEST(Params, FoundWithoutRegardToCaseAndKeptAcrossReshape) {
    db::Params params;
    params.reshape({"Pacote", "contrato"});
    params.byName("PACOTE").setInteger(7);
    EXPECT_TRUE(params.byName("pacote").assigned());
    EXPECT_FALSE(params.byName("contrato").assigned());
    EXPECT_THROW(params.byName("cliente"), db::UsageError);
    // Matching ignores case, so pacote keeps the 7 set under Pacote. The new valor starts
    // unassigned and contrato is gone.
    params.reshape({"pacote", "valor"});
    EXPECT_EQ(params.size(), 2u);
    EXPECT_EQ(params.byName("pacote").value().num, 7);
    EXPECT_FALSE(params.byName("valor").assigned());
    // For an unknown name find() returns null where byName() throws.
    EXPECT_EQ(params.find("contrato"), nullptr);
}

}  // namespace
