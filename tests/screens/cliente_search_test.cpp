// Searching the clients screen: what the first and later openings show, "Somente Ativos", part
// of a name, typed quotes and wildcards as plain characters, and sorting in memory.
#include "tests/screens/cliente_screen.h"

#include "registers/cliente_form.h"
#include "session/main_module.h"

using vtest::ClienteScreen;
using Names = std::vector<std::string>;

namespace {

// Follows one session through two openings of the screen, with a client added in between to tell
// rows kept from the last search apart from rows read anew.
TEST_F(ClienteScreen, FirstOpeningIsEmptyUntilPesquisarLaterOpeningsShowTheLastSearch) {
    addCliente("MARIA SOUZA");
    addCliente("JOSE SOUZA");
    addCliente("ANA LIMA");
    auto d = session();
    openFromMenu(*d);
    EXPECT_EQ(d->total("gridCliente"), 0);
    // Before the first search there is nothing to insert into, so the navigator's insert button is
    // disabled.
    EXPECT_FALSE(d->navEnabled("UniDBNavigator3", "insert"));
    search(*d, "souza");
    EXPECT_EQ(names(*d), (Names{"JOSE SOUZA", "MARIA SOUZA"}));
    d->click("UniButton1");
    ASSERT_FALSE(d->showing("TformCliente"));

    // A new screen: empty box, box checked, the rows of the last search.
    addCliente("PEDRO SOUZA");
    openFromMenu(*d);
    EXPECT_EQ(d->text("edtpesquisa"), "");
    EXPECT_TRUE(d->checked("somenteativos"));
    // PEDRO SOUZA matches the last search but was added after it, so his absence shows that
    // opening the screen did not search again.
    EXPECT_EQ(names(*d), (Names{"JOSE SOUZA", "MARIA SOUZA"}));
    // The box is empty by now, so this search lists every active client, ANA LIMA and PEDRO
    // included.
    d->click("btnFiltrar");
    EXPECT_EQ(names(*d), (Names{"ANA LIMA", "JOSE SOUZA", "MARIA SOUZA", "PEDRO SOUZA"}));
}

TEST_F(ClienteScreen, SomenteAtivosHidesARetiredClientAtTheNextSearch) {
    addCliente("ANTIGO APOSENTADO", "N");
    addCliente("BEATRIZ", "S");
    addCliente("CARLOS", "S");
    auto d = session();
    openFromMenu(*d);
    search(*d, "", true);
    EXPECT_EQ(names(*d), (Names{"BEATRIZ", "CARLOS"}));
    search(*d, "", false);
    EXPECT_EQ(names(*d), (Names{"ANTIGO APOSENTADO", "BEATRIZ", "CARLOS"}));
    EXPECT_EQ(d->column("gridCliente", "ativo"), (Names{"Não", "Sim", "Sim"}));

    // Clearing Beatriz's "Ativo" box writes at once; she stays listed until the next search.
    d->clickCheck("gridCliente", 1, "ativo");
    // The value is read through the fixture's own connection, so the change has to be in the
    // database and not just in the grid.
    EXPECT_EQ(scalar("select ativo from cliente where nome = 'BEATRIZ'"), "N");
    EXPECT_EQ(d->column("gridCliente", "ativo"), (Names{"Não", "Não", "Sim"}));
    search(*d, "", true);
    EXPECT_EQ(names(*d), (Names{"CARLOS"}));
}

TEST_F(ClienteScreen, PartOfASurnameFindsEveryMatchInNameOrder) {
    addCliente("ZELIA OLIVEIRA SANTOS");
    addCliente("ANTONIO SANTOS");
    addCliente("MARCOS SANTANA");
    addCliente("BRUNO DOS SANTOS FILHO");
    addCliente("SANTOS ABREU");
    addCliente("JOANA SANTOS", "N");
    auto d = session();
    openFromMenu(*d);
    search(*d, "santos");
    EXPECT_EQ(names(*d), (Names{"ANTONIO SANTOS", "BRUNO DOS SANTOS FILHO", "SANTOS ABREU", "ZELIA OLIVEIRA SANTOS"}));
    // Five match: the four active SANTOS clients and MARCOS SANTANA. JOANA SANTOS is inactive and
    // stays out.
    search(*d, "SANT");
    EXPECT_EQ(d->total("gridCliente"), 5);
    search(*d, "nenhum assim");
    EXPECT_EQ(d->total("gridCliente"), 0);
}

TEST_F(ClienteScreen, NoRowWithoutANameIsListedNorSaved) {
    // Rows an older system left without a name, beside 52 named ones: two pages and a bit.
    conn_->execute("insert into cliente (nome, cidade, ativo) values (NULL, 'RECIFE', 'S'), ('', 'RECIFE', 'S'), "
                   "('   ', 'RECIFE', 'S'), (NULL, 'RECIFE', 'N')");
    for (int i = 0; i < 52; ++i) addCliente("CLIENTE " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    auto d = session();
    openFromMenu(*d);
    for (const bool ativos : {true, false}) {
        SCOPED_TRACE(ativos);
        search(*d, "", ativos);
        EXPECT_EQ(names(*d).front(), "CLIENTE 00");
        EXPECT_EQ(d->total("gridCliente"), 52);
        d->gotoPage("gridCliente", 1);
        EXPECT_EQ(names(*d), (Names{"CLIENTE 50", "CLIENTE 51"}));
    }
    search(*d, "recife");
    EXPECT_EQ(d->total("gridCliente"), 0);

    // A new row without a name is refused and stays in the editor; named, it is saved.
    d->navigate("UniDBNavigator3", "insert");
    d->editCell("gridCliente", "cidade", "OLINDA");
    d->editCell("gridCliente", "nome", "  ");
    d->postRow("gridCliente");
    EXPECT_EQ(d->lastMessage(), "Atenção! Informe o nome do cliente.");
    EXPECT_TRUE(d->editing("gridCliente"));
    EXPECT_EQ(scalar("select count(*) from cliente where cidade = 'OLINDA'"), "0");
    d->editCell("gridCliente", "nome", "beto");
    d->postRow("gridCliente");
    EXPECT_FALSE(d->editing("gridCliente"));
    EXPECT_EQ(scalar("select nome from cliente where cidade = 'OLINDA'"), "BETO");
    // Nor can a name be taken away.
    d->dblclickRow("gridCliente", d->currentRow("gridCliente"));
    d->editCell("gridCliente", "nome", "");
    d->postRow("gridCliente");
    EXPECT_EQ(d->lastMessage(), "Atenção! Informe o nome do cliente.");
    EXPECT_EQ(scalar("select nome from cliente where cidade = 'OLINDA'"), "BETO");
}

TEST_F(ClienteScreen, QuotesAndWildcardsInTheSearchBoxAreMatchedAsTyped) {
    addCliente("ANA \"NINA\" COSTA");
    addCliente("BRUNO 100% SILVA");
    addCliente("CAIO_SOUZA");
    addCliente("DAVI C:\\PASTA");
    addCliente("EVA D'AVILA");
    addCliente("FABIO");
    addCliente("GIL", "N");
    struct Case {
        std::string typed;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"\"", {"ANA \"NINA\" COSTA"}},
        {"%", {"BRUNO 100% SILVA"}},
        {"_", {"CAIO_SOUZA"}},
        {"\\", {"DAVI C:\\PASTA"}},
        {"'", {"EVA D'AVILA"}},
        {"\"NINA\"", {"ANA \"NINA\" COSTA"}},
        {"0%", {"BRUNO 100% SILVA"}},
        {"%%", {}},
        {"\") or (\"1\" = \"1", {}},
        {"\" or ativo = \"N\" or \"", {}},
        {"%\")) or 1=1 -- ", {}},
        {"'; drop table cliente; -- ", {}},
        {"\\\"", {}},
        {":pesquisa", {}},
        {"?", {}},
    };
    auto d = session();
    openFromMenu(*d);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        search(*d, c.typed);
        EXPECT_EQ(names(*d), c.expected);
        EXPECT_EQ(d->get<std::string>([] { return session::UniMainModule().qcliente.sql(); }),
                  registers::clienteSearchSql(true, db::textPieces(c.typed).size()));
    }
    EXPECT_EQ(scalar("select count(*) from cliente"), "7");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}

TEST_F(ClienteScreen, PartOfANameFoundThroughItsPiecesIsWhatTheLikeAloneFindsAfterRenamesAndRemovals) {
    for (const char* n : {"MARIA JOSÉ", "maria jose", "Álvaro Souza", "ALVARO", "JOÃO  PAULO", "ÂNGELA", "ângela",
                          "CAIO SOUZA", "ZÉLIA", "OTÁVIO ÂNGELO"})
        addCliente(n);
    const int renamed = addCliente("BRUNO");
    // The triggers keep the pieces: a new name, a change elsewhere in the row, a removal.
    conn_->execute("update cliente set nome = 'JOSÉ ÂNGELO' where codigo = " + std::to_string(renamed));
    conn_->execute("update cliente set cidade = 'RECIFE' where nome = 'ALVARO'");
    conn_->execute("delete from cliente where nome = 'OTÁVIO ÂNGELO'");
    EXPECT_EQ(scalar("select count(*) from cliente_trigrama where cliente = " + std::to_string(renamed)), "9");
    EXPECT_EQ(scalar("select count(*) from cliente_trigrama t left join cliente c on c.codigo = t.cliente "
                     "where c.codigo is null"), "0");
    auto d = session();
    openFromMenu(*d);
    for (const std::string typed : {"ria jo", "RIA JÓ", "álv", "ALVARO", "ngel", "NGELA", "oão  p", "BRUNO", "É ÂNG",
                                    "ÓSE", "souza", "OTÁVIO", "ZELIA", "xyz"}) {
        SCOPED_TRACE(typed);
        search(*d, typed);
        const std::string like = scalar("select ifnull(group_concat(nome order by nome, codigo separator '|'), '') "
                                        "from cliente where ativo = 'S' and nome like '%" + typed + "%'");
        std::string shown;
        for (const std::string& n : names(*d)) shown += (shown.empty() ? "" : "|") + n;
        EXPECT_EQ(shown, like);
        EXPECT_EQ(d->get<std::string>([] { return session::UniMainModule().qcliente.sql(); }),
                  registers::clienteSearchSql(true, db::textPieces(typed).size()));
    }
    EXPECT_EQ(db::textPieces("ab").size(), 0u);
    EXPECT_EQ(db::textPieces("ÁLVARO"), (Names{"ÁLV", "LVA", "VAR", "ARO"}));
    EXPECT_EQ(db::textPieces("CLIENTE NÚMERO 12345").size(), 6u);
}

TEST_F(ClienteScreen, SortingReadsInTheChosenOrderAndKeepsTheCurrentRow) {
    addCliente("ANA", "S", "RECIFE");
    addCliente("BIA", "S", "ARACAJU");
    addCliente("CAIO", "S", "SALVADOR");
    addCliente("DUDA", "S", "");
    auto d = session();
    openFromMenu(*d);
    search(*d, "");
    d->selectRow("gridCliente", 2);  // CAIO
    // The register is read by the page: a sort reads the table again, in the database's order.
    conn_->execute("update cliente set cidade = 'ZZZ' where nome = 'ANA'");

    d->sort("gridCliente", "cidade", true);
    // ANA comes last because of the ZZZ written just before; with the old RECIFE she would stand
    // between BIA and CAIO.
    EXPECT_EQ(names(*d), (Names{"DUDA", "BIA", "CAIO", "ANA"}));
    EXPECT_EQ(d->currentRow("gridCliente"), 2);
    d->sort("gridCliente", "cidade", false);
    EXPECT_EQ(names(*d), (Names{"ANA", "CAIO", "BIA", "DUDA"}));
    // CAIO is still the current row: he was third in the ascending order and is second in the
    // descending one, so the position changes while the client does not.
    EXPECT_EQ(d->currentRow("gridCliente"), 1);
    EXPECT_EQ(d->get<std::string>([] { return session::UniMainModule().qcliente.fieldByName("nome").asString(); }), "CAIO");
    EXPECT_EQ(d->get<std::string>([] { return session::UniMainModule().qcliente.indexName(); }), "cidade_index_des");

    // Columns without sorting ignore a sort request.
    d->sort("gridCliente", "nacionalidade", true);
    EXPECT_EQ(names(*d), (Names{"ANA", "CAIO", "BIA", "DUDA"}));

    // A new search keeps the chosen order; a fresh screen shows its rows in name order again.
    search(*d, "");
    EXPECT_EQ(names(*d), (Names{"ANA", "CAIO", "BIA", "DUDA"}));
    d->click("UniButton1");
    openFromMenu(*d);
    EXPECT_EQ(names(*d), (Names{"ANA", "BIA", "CAIO", "DUDA"}));
}

TEST_F(ClienteScreen, MoreThanAPageOfClientsIsPaged) {
    std::string sql = "insert into cliente (nome, ativo) values ";
    // The numbers are padded to three digits so that text order equals number order: without it
    // "CLIENTE 2" would sort after "CLIENTE 10".
    for (int i = 1; i <= 120; ++i) sql += std::string(i > 1 ? "," : "") + "('CLIENTE " + (i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + "', 'S')";
    conn_->execute(sql);
    auto d = session();
    openFromMenu(*d);
    // Counts the records the session's dataset holds, as opposed to total, which counts every
    // match.
    const auto held = [&] { return d->get<std::size_t>([] { return session::UniMainModule().qcliente.recordCount(); }); };
    search(*d, "cliente");
    EXPECT_EQ(d->total("gridCliente"), 120);
    EXPECT_EQ(d->rows("gridCliente").size(), 50u);
    // Only the page shown is read from the database.
    EXPECT_EQ(held(), 50u);
    d->gotoPage("gridCliente", 2);
    // Pages count from 0, so page 2 starts after 100 rows and has the remaining 20.
    EXPECT_EQ(names(*d).front(), "CLIENTE 101");
    EXPECT_EQ(names(*d).size(), 20u);
    EXPECT_EQ(held(), 20u);
    EXPECT_EQ(d->total("gridCliente"), 120);
    // A sort reads the first page of the new order; a row chosen there stays chosen.
    d->sort("gridCliente", "nome", false);
    EXPECT_EQ(names(*d).front(), "CLIENTE 120");
    EXPECT_EQ(held(), 50u);
    d->selectRow("gridCliente", 10);
    d->gotoPage("gridCliente", 1);
    EXPECT_EQ(names(*d).front(), "CLIENTE 070");
    // The position counts over the whole list, not within the page: 50 is the first row of page 1,
    // CLIENTE 070 in descending order.
    EXPECT_EQ(d->currentRow("gridCliente"), 50);
}

TEST_F(ClienteScreen, AnEmptySearchReadsTheKeptCountInsteadOfCountingTheRegister) {
    conn_->execute("insert into cliente (nome, ativo) select concat('CLIENTE ', seq), if(seq <= 120, 'S', 'N') from seq_1_to_130");
    auto d = session();
    openFromMenu(*d);
    search(*d, "", true);
    EXPECT_EQ(d->total("gridCliente"), 120);
    search(*d, "", false);
    EXPECT_EQ(d->total("gridCliente"), 130);
    // A stand-in row shows where the number comes from: the kept count, not the register.
    conn_->execute("insert into contagem (tabela, ativo, n) values ('cliente', 1, 1000)");
    search(*d, "", true);
    EXPECT_EQ(d->total("gridCliente"), 1120);
    // A typed text counts the rows it finds.
    search(*d, "CLIENTE", true);
    EXPECT_EQ(d->total("gridCliente"), 120);
    conn_->execute("delete from contagem where n = 1000");
    // Retired from the grid: the next empty search counts one fewer.
    search(*d, "", true);
    d->clickCheck("gridCliente", 0, "ativo");
    search(*d, "", true);
    EXPECT_EQ(d->total("gridCliente"), 119);
    EXPECT_EQ(names(*d).size(), 50u);
}

}  // namespace
