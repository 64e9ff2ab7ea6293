// A dataset read by the page against a real database: only the page is read, and every page,
// sort and search together give the rows and order a full read sorted in memory gives, and every
// row's position (counted in the database when a key is located or an order chosen) is its place
// in that full read; the count follows rows added and removed; refresh, locating a key and
// sorting keep the row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/dataset.h"
#include "db/pool.h"
#include "tests/support/fresh_database.h"

namespace {

using db::Dataset;

constexpr std::size_t kPage = 7;

class PagingTest : public ::testing::Test {
protected:
    vtest::FreshDatabase fresh{"paging"};
    std::shared_ptr<db::Pool> pool = db::Pool::create(fresh.settings());
    db::Connection conn{fresh.settings()};

    // Names that differ only by case, accents or trailing blanks, signs that sort after the
    // letters (the collation weighs letters as capitals), repeated values and NULLs: where an
    // order read from the database and one made in memory could part.
    void fill() {
        const char* names[] = {"ANA", "ana", "Ana", "ÁLVARO", "alvaro", "Álvaro", "ÂNGELA", "ângela", "BRUNO",
                               "bruno", "ÇAIO", "caio", "DÉBORA", "debora", "ÉRICA", "erica", "ZÉLIA", "zelia",
                               "MARIA JOSÉ", "maria jose", "MARIA", "Maria ", "ÍCARO", "OTÁVIO", "ÚRSULA", "VÍTOR",
                               "ANA_B", "anaz", "ANA B", "Ana  ", "1ANA"};
        const char* cities[] = {"'RECIFE'", "'recife'", "NULL", "'ARACAJU'", "'São Paulo'", "'SAO PAULO'", "''"};
        std::string sql = "insert into cliente (nome, cidade, numero, nascimento, ativo) values ";
        int i = 0;
        for (int round = 0; round < 2; ++round)
            for (const char* n : names) {
                if (i) sql += ",";
                sql += "('" + std::string(n) + "', " + cities[i % 7] + ", " + (i % 5 ? std::to_string(i % 4) : "NULL") +
                       ", " + (i % 3 ? "'198" + std::to_string(i % 10) + "-0" + std::to_string(1 + i % 9) + "-15'" : "NULL") +
                       ", '" + (i % 4 ? "S" : "N") + "')";
                ++i;
            }
        sql += ", (NULL, 'RECIFE', 1, NULL, 'S'), ('', NULL, NULL, NULL, 'S')";
        conn.execute(sql);
    }

    void declare(Dataset& ds, const std::string& where) {
        ds.setSql("select *\nfrom cliente where " + where);
        ds.addKey("codigo");
        ds.addText("nome", 250);
        ds.addText("cidade", 250);
        ds.addInteger("numero");
        ds.addDate("nascimento");
        ds.addFixedText("ativo", 1);
        ds.setUpdateTable("cliente");
        for (const char* f : {"nome", "cidade", "numero", "nascimento"}) {
            ds.addIndex(std::string(f) + "_index_asc", f, false);
            ds.addIndex(std::string(f) + "_index_des", f, true);
        }
    }

    static std::vector<std::int64_t> keys(Dataset& ds) {
        std::vector<std::int64_t> out;
        for (std::size_t i = 0; i < ds.recordCount(); ++i) out.push_back(ds.valueAt(i, ds.fieldIndex("codigo")).num);
        return out;
    }
};

TEST_F(PagingTest, EveryPageSortAndSearchGivesTheRowsAndOrderOfAFullRead) {
    fill();
    // The last two as the clients' search by part of a name reads: the clients holding the
    // pieces of the typed text (kept by triggers), the LIKE deciding among them.
    const std::vector<std::string> searches = {
        "true", "ativo = 'S'", "ifnull(nome, '') like '%a%'", "ifnull(nome, '') like '%zzz%'",
        "ifnull(nome, '') like '%alv%' and codigo in (select cliente from cliente_trigrama where trigrama = 'alv')",
        "ifnull(nome, '') like '%ria jo%' and codigo in (select cliente from cliente_trigrama where trigrama = 'RIA') "
        "and codigo in (select cliente from cliente_trigrama where trigrama = 'a j')"};
    const std::vector<std::string> indexes = {"",
                                              "nome_index_asc",
                                              "nome_index_des",
                                              "cidade_index_asc",
                                              "cidade_index_des",
                                              "numero_index_asc",
                                              "numero_index_des",
                                              "nascimento_index_asc",
                                              "nascimento_index_des"};
    for (const std::string& where : searches)
        for (const std::string& index : indexes) {
            SCOPED_TRACE(where + " / " + index);
            Dataset full(pool, "full");
            declare(full, where + " order by nome, codigo");
            full.open();
            full.setIndexName(index);

            Dataset paged(pool, "paged");
            declare(paged, where);
            paged.setPageReading(kPage, "nome, codigo");
            paged.setIndexName(index);
            paged.open();
            EXPECT_EQ(paged.totalCount(), full.recordCount());
            std::vector<std::int64_t> seen;
            for (std::size_t start = 0; start < paged.totalCount(); start += kPage) {
                paged.readPageAt(start);
                // Only the page is read.
                EXPECT_EQ(paged.pageStart(), start);
                EXPECT_EQ(paged.recordCount(), std::min(kPage, full.recordCount() - start));
                for (std::int64_t k : keys(paged)) seen.push_back(k);
            }
            EXPECT_EQ(seen, keys(full));

            // Every row located from another page: its page is read and it stands where the full
            // read has it (ties of case, accents, trailing blanks and NULLs broken as there).
            const std::vector<std::int64_t> expected = keys(full);
            const std::size_t n = expected.size();
            for (std::size_t column = 0; column < kPage; ++column)
                for (std::size_t at = column; at < n; at += kPage) {
                    ASSERT_TRUE(paged.locateKey(expected[at])) << at;
                    EXPECT_EQ(paged.pageStart(), at / kPage * kPage) << at;
                    EXPECT_EQ(paged.pageStart() + paged.recNo(), at) << at;
                }

            // Choosing the order with a row current (read in the result's order) reads the page
            // where that row stands in the new order.
            for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
                if (n == 0) break;
                paged.setIndexName("");
                ASSERT_TRUE(paged.locateKey(expected[at]));
                paged.setIndexName(index);
                EXPECT_EQ(paged.fieldByName("codigo").asInt64(), expected[at]) << at;
                EXPECT_EQ(paged.pageStart(), at / kPage * kPage) << at;
                EXPECT_EQ(paged.pageStart() + paged.recNo(), at) << at;
            }
        }
}

TEST_F(PagingTest, ChoosingAnOrderAfterOpeningReadsAgainAndKeepsTheCurrentRow) {
    fill();
    Dataset ds(pool, "qcliente");
    declare(ds, "true");
    ds.setPageReading(kPage, "nome, codigo");
    ds.open();
    ASSERT_EQ(ds.recordCount(), kPage);
    ds.moveTo(3);
    const std::int64_t key = ds.fieldByName("codigo").asInt64();
    for (const char* index : {"cidade_index_des", "numero_index_asc", "nascimento_index_des", ""}) {
        SCOPED_TRACE(index);
        ds.setIndexName(index);
        EXPECT_LE(ds.recordCount(), kPage);
        EXPECT_EQ(ds.fieldByName("codigo").asInt64(), key);
        Dataset full(pool, "full");
        declare(full, "true order by nome, codigo");
        full.open();
        full.setIndexName(index);
        ASSERT_TRUE(full.locate("codigo", key));
        EXPECT_EQ(ds.pageStart() + ds.recNo(), full.recNo());
    }
}

TEST_F(PagingTest, CountFollowsRowsAddedAndRemovedAndRefreshStaysOnThePage) {
    fill();
    Dataset ds(pool, "qcliente");
    declare(ds, "true");
    ds.setPageReading(kPage, "nome, codigo");
    int reads = 0;
    ds.afterRead = [&](Dataset&) { ++reads; };
    ds.open();
    const std::size_t total = ds.totalCount();
    EXPECT_EQ(total, 64u);
    EXPECT_EQ(reads, 1);

    ds.readPageAt(2 * kPage);
    EXPECT_EQ(reads, 2);
    ds.append();
    ds.fieldByName("nome").setString("NOVO");
    EXPECT_EQ(ds.totalCount(), total + 1);
    ds.post();
    EXPECT_EQ(ds.totalCount(), total + 1);
    EXPECT_EQ(ds.recordCount(), kPage + 1);
    ds.moveTo(1);
    ds.remove();
    ds.remove();
    EXPECT_EQ(ds.totalCount(), total - 1);
    EXPECT_EQ(*conn.query("select count(*) from cliente")[0][0], std::to_string(total - 1));

    // Refresh reads the same stretch again, on the same row.
    ds.moveTo(2);
    const std::int64_t key = ds.fieldByName("codigo").asInt64();
    ds.refresh();
    EXPECT_EQ(ds.pageStart(), 2 * kPage);
    EXPECT_EQ(ds.recordCount(), kPage);
    EXPECT_EQ(ds.totalCount(), total - 1);
    EXPECT_EQ(ds.fieldByName("codigo").asInt64(), key);
    EXPECT_EQ(reads, 3);

    // Another page keeps the count it was read with (no count per page); refresh counts again.
    conn.execute("insert into cliente (nome, ativo) values ('OUTRA ESTAÇÃO', 'S')");
    ds.readPageAt(kPage);
    EXPECT_EQ(ds.totalCount(), total - 1);
    ds.refresh();
    EXPECT_EQ(ds.totalCount(), total);
    conn.execute("delete from cliente where nome = 'OUTRA ESTAÇÃO'");
    ds.refresh();
    EXPECT_EQ(ds.totalCount(), total - 1);

    // A page past the end of a result that became shorter is its last page.
    conn.execute("delete from cliente where codigo > (select * from (select min(codigo) + 9 from cliente) m)");
    const std::size_t left = std::stoul(*conn.query("select count(*) from cliente")[0][0]);
    ASSERT_GT(left, kPage);
    ds.readPageAt(5 * kPage);
    EXPECT_EQ(ds.totalCount(), left);
    EXPECT_EQ(ds.pageStart(), (left - 1) / kPage * kPage);
    EXPECT_EQ(ds.recordCount(), left - ds.pageStart());
}

// Pages in the back half are read from the end and positions counted from the nearer end, both
// from the search's count: rows written elsewhere after it must not lose a row.
TEST_F(PagingTest, RowsWrittenElsewhereAfterTheCountLeaveEveryRowLocatable) {
    fill();
    for (const char* index : {"cidade_index_des", "nome_index_asc", "numero_index_des"}) {
        SCOPED_TRACE(index);
        Dataset ds(pool, "qcliente");
        declare(ds, "true");
        ds.setPageReading(kPage, "nome, codigo");
        ds.setIndexName(index);
        ds.open();
        conn.execute("insert into cliente (nome, cidade, numero, ativo) values ('AAA NOVO', 'ZZZ', 9, 'S'), "
                     "('ZZZ NOVO', NULL, NULL, 'S'), ('MMM NOVO', 'RECIFE', 2, 'S')");
        conn.execute("delete from cliente where nome in ('ÚRSULA', 'ana')");
        Dataset full(pool, "full");
        declare(full, "true order by nome, codigo");
        full.open();
        full.setIndexName(index);
        const std::vector<std::int64_t> expected = keys(full);
        for (std::int64_t key : expected) {
            ASSERT_TRUE(ds.locateKey(key)) << key;
            EXPECT_EQ(ds.fieldByName("codigo").asInt64(), key);
        }
        // Counted again, every row stands where the full read has it.
        ds.refresh();
        EXPECT_EQ(ds.totalCount(), expected.size());
        for (std::size_t at = 0; at < expected.size(); ++at) {
            ASSERT_TRUE(ds.locateKey(expected[at])) << at;
            EXPECT_EQ(ds.pageStart() + ds.recNo(), at) << at;
        }
        std::vector<std::int64_t> seen;
        for (std::size_t start = 0; start < ds.totalCount(); start += kPage) {
            ds.readPageAt(start);
            for (std::int64_t k : keys(ds)) seen.push_back(k);
        }
        EXPECT_EQ(seen, expected);
        conn.execute("delete from cliente where nome like '% NOVO'");
    }
}

TEST_F(PagingTest, LocatingAKeyReadsItsPage) {
    fill();
    Dataset ds(pool, "qcliente");
    declare(ds, "ativo = 'S'");
    ds.setPageReading(kPage, "nome, codigo");
    ds.open();
    Dataset full(pool, "full");
    declare(full, "ativo = 'S' order by nome, codigo");
    full.open();
    for (std::size_t at : {full.recordCount() - 1, std::size_t{0}, kPage + 2}) {
        const std::int64_t key = full.valueAt(at, full.fieldIndex("codigo")).num;
        ASSERT_TRUE(ds.locateKey(key));
        EXPECT_EQ(ds.pageStart(), at / kPage * kPage);
        EXPECT_EQ(ds.pageStart() + ds.recNo(), at);
    }
    const std::int64_t retired = std::stoll(*conn.query("select min(codigo) from cliente where ativo = 'N'")[0][0]);
    EXPECT_FALSE(ds.locateKey(retired));
}

}  // namespace
