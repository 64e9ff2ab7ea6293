// The list of packages: the active filter, search by part of a word of the name or of the
// description only (a bound parameter: quotes and wildcards are plain characters), the seats
// sold and held, inactive rows in grey, sorting in memory.
#include "tests/screens/pacote_screen.h"

using vtest::PacoteScreen;
using Names = std::vector<std::string>;

namespace {

// The cases run one after another in a single browser session, so each one also shows that the
// list is rebuilt whatever the search before it left on screen. Names are compared as an ordered
// vector, so a wrong order fails as surely as a wrong row.
TEST_F(PacoteScreen, ActiveFilterAndSearchByNameOrDescription) {
    addPacote({.nome = "PORTO SEGURO", .descricao = "Praias da Bahia"});
    addPacote({.nome = "GRAMADO", .descricao = "Natal luz na serra"});
    addPacote({.nome = "BONITO", .ativo = "N", .descricao = "Grutas e rios"});
    addPacote({.nome = "CAMPOS DO JORDÃO", .descricao = "Festival de inverno"});
    auto d = session();
    openFromMenu(*d);
    // Opening searches at once: every active package, by name.
    EXPECT_EQ(names(*d), (Names{"CAMPOS DO JORDÃO", "GRAMADO", "PORTO SEGURO"}));

    struct Case {
        const char* text;
        bool somenteAtivos;
        Names expected;
    };
    // "rio" comes twice because the one package holding it, BONITO with "Grutas e rios", is
    // inactive: the filter hides it, and it is found once the box is cleared. "ERR" is inside
    // "serra". A "%" or "_" taken as a LIKE wildcard would list all four packages instead of none.
    const std::vector<Case> cases = {
        {"", false, {"BONITO", "CAMPOS DO JORDÃO", "GRAMADO", "PORTO SEGURO"}},
        {"SEG", true, {"PORTO SEGURO"}},
        // Only the description holds these, in part of a word and in any case.
        {"ERR", true, {"GRAMADO"}},
        {"bahi", true, {"PORTO SEGURO"}},
        {"rio", true, {}},
        {"rio", false, {"BONITO"}},
        {"JORDÃO", true, {"CAMPOS DO JORDÃO"}},
        {"nada disso", false, {}},
        // Quotes and wildcards are plain characters, never part of the statement.
        {"\" or \"\" = \"", false, {}},
        {"%", false, {}},
        {"_", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.somenteAtivos ? " (ativos)" : " (todos)"));
        // Text and box are both set for every case, so no case depends on the filter of the one
        // before.
        search(*d, c.text, c.somenteAtivos);
        EXPECT_EQ(names(*d), c.expected);
    }
    // Looked at once after the loop: a search that finds nothing has to leave an empty list,
    // without a message to the user.
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}

TEST_F(PacoteScreen, QuotesAndPercentInANameAreFoundAsTyped) {
    addPacote({.nome = "PROMOÇÃO \"100%\" NORDESTE"});
    // The decoy: "1000" also holds "100" and "0", so if the percent sign worked as a wildcard, or
    // were dropped, "0%" would bring this package too.
    addPacote({.nome = "NORDESTE 1000"});
    auto d = session();
    openFromMenu(*d);
    search(*d, "\"100%\"");
    EXPECT_EQ(names(*d), (Names{"PROMOÇÃO \"100%\" NORDESTE"}));
    search(*d, "0%");
    EXPECT_EQ(names(*d), (Names{"PROMOÇÃO \"100%\" NORDESTE"}));
}

TEST_F(PacoteScreen, InactiveRowsAreGreyAndTheRestKeepTheDefaultColour) {
    addPacote({.nome = "ATIVO A"});
    addPacote({.nome = "INATIVO B", .ativo = "N"});
    addPacote({.nome = "ATIVO C"});
    auto d = session();
    openFromMenu(*d);
    // The list opens with active packages alone, so the filter has to come off before there is a
    // grey row to look at.
    search(*d, "", false);
    // An ASSERT, because the row numbers below rest on this order: by name the inactive package
    // comes last, at row 2.
    ASSERT_EQ(names(*d), (Names{"ATIVO A", "ATIVO C", "INATIVO B"}));
    EXPECT_EQ(d->column("gridPacote", "ativo"), (Names{"Sim", "Sim", "Não"}));
    for (const char* field : {"ativo", "codigo", "vagas", "pacote", "detalhes"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(d->fontColor("gridPacote", 2, field), "#F0F0F0");
        // An empty colour means the cell has none of its own and keeps the grid's default.
        EXPECT_EQ(d->fontColor("gridPacote", 0, field), "");
        EXPECT_EQ(d->fontColor("gridPacote", 1, field), "");
    }
}

// Sold for the first package is 3 + 2 = 5: the contract with status "F" counts and the 4
// passengers of the "C" one do not. Held is the plain sum of the ledger, 5 - 2 = 3.
TEST_F(PacoteScreen, SoldCountsPassengersOfContractsNotCancelledAndHeldSumsTheLedger) {
    const int a = addPacote({.nome = "A COM VENDAS", .vagas = 46});
    const int b = addPacote({.nome = "B SEM NADA", .vagas = 10});
    addContrato(a, 3);
    addContrato(a, 2, "F");
    addContrato(a, 4, "C");
    addReserva(a, 5);
    addReserva(a, -2);
    addReserva(b, 3);
    addReserva(b, -5);
    auto d = session();
    openFromMenu(*d);
    EXPECT_EQ(names(*d), (Names{"A COM VENDAS", "B SEM NADA"}));
    EXPECT_EQ(d->column("gridPacote", "vendidos"), (Names{"5", "0"}));
    // The second package's ledger gives 3 - 5 = -2, and the list shows it as it is, not raised to
    // zero.
    EXPECT_EQ(d->column("gridPacote", "andamento"), (Names{"3", "-2"}));
    EXPECT_EQ(d->column("gridPacote", "vagas"), (Names{"46", "10"}));
    (void)b;
}

TEST_F(PacoteScreen, SortingReadsInTheChosenOrderKeepingTheCurrentRow) {
    addPacote({.nome = "BETA", .vagas = 30});
    addPacote({.nome = "ALFA", .vagas = 50});
    addPacote({.nome = "GAMA", .vagas = 10});
    auto d = session();
    openFromMenu(*d);
    // The list opens by name as ALFA, BETA, GAMA, so row 2 is GAMA, the record to be followed
    // through the sorts.
    d->selectRow("gridPacote", 2);  // GAMA
    // The list is read by the page: a sort reads the table again, in the database's order.
    conn_->execute("update pacote set vagas = 5 where pacote = 'ALFA'");
    // Ascending: 5, 10, 30. With the values read at opening, ALFA would still have 50 and come
    // last, so this order proves that the table was read again.
    d->sort("gridPacote", "vagas", true);
    EXPECT_EQ(names(*d), (Names{"ALFA", "GAMA", "BETA"}));
    // GAMA moved from row 2 to row 1 and the selection went with it: the current row is kept by
    // record, not by position.
    EXPECT_EQ(d->currentRow("gridPacote"), 1);
    d->sort("gridPacote", "vagas", false);
    EXPECT_EQ(names(*d), (Names{"BETA", "GAMA", "ALFA"}));
    EXPECT_EQ(d->currentRow("gridPacote"), 1);
    EXPECT_EQ(d->column("gridPacote", "vagas"), (Names{"30", "10", "5"}));
    // Ônibus and Andamento do not sort.
    d->sort("gridPacote", "andamento", true);
    // The order of the last sort that was accepted, vagas descending, stays.
    EXPECT_EQ(names(*d), (Names{"BETA", "GAMA", "ALFA"}));
}

TEST_F(PacoteScreen, TheListPagesFiftyRowsAtATime) {
    for (int i = 0; i < 120; ++i) {
        char nome[32];
        // Padded to three digits so that order by name is also order by number; without it "PACOTE
        // 10" would come before "PACOTE 2" and the page checks below would not hold.
        std::snprintf(nome, sizeof nome, "PACOTE %03d", i);
        addPacote({.nome = nome});
    }
    conn_->execute("insert into reserva (data, pacote, usuario, quantidade) select current_date, codigo, 1, 3 "
                   "from pacote where pacote = 'PACOTE 105'");
    auto d = session();
    // Runs within the driver's session, since the dataset asked for its record count belongs to
    // the session's main module and not to the test.
    const auto held = [&] { return d->get<std::size_t>([] { return session::UniMainModule().qpacote.recordCount(); }); };
    openFromMenu(*d);
    EXPECT_EQ(d->total("gridPacote"), 120);
    EXPECT_EQ(names(*d).size(), 50u);
    // Only the page shown is read, and its seats counted.
    EXPECT_EQ(held(), 50u);
    // Pages count from 0: 120 packages make pages of 50, 50 and 20, and page 2 starts at PACOTE
    // 100.
    d->gotoPage("gridPacote", 2);
    EXPECT_EQ(names(*d).front(), "PACOTE 100");
    EXPECT_EQ(names(*d).size(), 20u);
    EXPECT_EQ(held(), 20u);
    // PACOTE 105 is at position 5 of a page starting at 100, and carries the 3 seats put in the
    // ledger above.
    EXPECT_EQ(d->column("gridPacote", "andamento").at(5), "3");
}

TEST_F(PacoteScreen, AnEmptySearchReadsTheKeptCountInsteadOfCountingThePackages) {
    for (int i = 0; i < 60; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "PACOTE %03d", i);
        // Numbers 0 to 54 are active and 55 to 59 inactive: 55 with the filter, 60 without.
        addPacote({.nome = nome, .ativo = i < 55 ? "S" : "N"});
    }
    auto d = session();
    openFromMenu(*d);
    EXPECT_EQ(d->total("gridPacote"), 55);
    search(*d, "", false);
    EXPECT_EQ(d->total("gridPacote"), 60);
    // A stand-in row shows where the number comes from: the kept count, not the packages.
    conn_->execute("insert into contagem (tabela, ativo, n) values ('pacote', 0, 100)");
    search(*d, "", false);
    // The kept rows are added up: 60 + 100 = 160. The extra row has ativo 0, so the filtered total
    // below stays at 55.
    EXPECT_EQ(d->total("gridPacote"), 160);
    search(*d, "", true);
    EXPECT_EQ(d->total("gridPacote"), 55);
    // With text typed the total is that of the packages found, 60, and the extra 100 has no part
    // in it.
    search(*d, "PACOTE", false);
    EXPECT_EQ(d->total("gridPacote"), 60);
}

TEST_F(PacoteScreen, NoPackageWithoutANameIsListed) {
    // Rows an older system left without a name: never first, nor counted, nor found by their
    // description.
    conn_->execute("insert into pacote (pacote, descricao, ativo, vagas, minimo_pessoas) values (NULL, 'SEM NOME', 'S', "
                   "10, 1), ('', 'SEM NOME', 'S', 10, 1), ('  ', 'SEM NOME', 'N', 10, 1)");
    // Its description holds the same words as the nameless rows, so the last search proves that
    // descriptions are searched and that the missing name is what keeps the others out.
    addPacote({.nome = "BONITO", .descricao = "SEM NOME NENHUM"});
    addPacote({.nome = "ARRAIAL", .ativo = "N"});
    auto d = session();
    openFromMenu(*d);
    EXPECT_EQ(names(*d), Names{"BONITO"});
    EXPECT_EQ(d->total("gridPacote"), 1);
    search(*d, "", false);
    EXPECT_EQ(names(*d), (Names{"ARRAIAL", "BONITO"}));
    // Counting the nameless rows would give 5 here, and 3 under the active filter.
    EXPECT_EQ(d->total("gridPacote"), 2);
    search(*d, "sem nome", false);
    EXPECT_EQ(names(*d), Names{"BONITO"});
}

// The expected list comes from a plain LIKE on the same database, so the test assumes nothing
// about how its collation treats case and accents: "gaucha" must find whatever LIKE finds for it.
TEST_F(PacoteScreen, PartOfANameOrDescriptionFoundThroughItsPiecesIsWhatTheLikeAloneFinds) {
    addPacote({.nome = "PORTO SEGURO", .descricao = "Praias da Bahia, passeio de escuna"});
    addPacote({.nome = "Gramado e Canela", .descricao = "Natal Luz na serra gaúcha"});
    addPacote({.nome = "BONITO", .ativo = "N", .descricao = "Grutas, rios e flutuação"});
    addPacote({.nome = "CAMPOS DO JORDÃO", .descricao = "Festival de inverno"});
    addPacote({.nome = "SEM DESCRIÇÃO"});
    const int renamed = addPacote({.nome = "ARRAIAL", .descricao = "Praias de águas claras"});
    const int removed = addPacote({.nome = "OURO PRETO", .descricao = "Igrejas barrocas"});
    // The triggers keep the pieces: a new name, a new description, a change elsewhere, a removal.
    conn_->execute("update pacote set pacote = 'ÁGUAS DE LINDÓIA' where codigo = " + std::to_string(renamed));
    conn_->execute("update pacote set descricao = 'Termas e passeio de trem' where codigo = " + std::to_string(renamed));
    // A change to another column must leave the pieces in place; "flutua" below still has to find
    // BONITO.
    conn_->execute("update pacote set vagas = 30 where pacote = 'BONITO'");
    conn_->execute("delete from pacote where codigo = " + std::to_string(removed));
    // The left join looks for pieces whose package is gone, which the delete above would leave
    // behind if its trigger did nothing.
    EXPECT_EQ(scalar("select count(*) from pacote_trigrama t left join pacote p on p.codigo = t.pacote where p.codigo is null"), "0");
    // "cla" came from "claras" in the replaced description, and neither the new name nor the new
    // description holds it.
    EXPECT_EQ(scalar("select count(*) from pacote_trigrama where pacote = " + std::to_string(renamed) + " and trigrama = 'cla'"), "0");
    auto d = session();
    openFromMenu(*d);
    for (const bool somenteAtivos : {true, false})
        for (const std::string typed : {"seg", "PRAIAS", "praias da", "GAÚCHA", "gaucha", "JORDÃO", "jordao", "ÁGUAS", "aguas de",
                                        "termas", "claras", "arraial", "flutua", "e ca", "passeio", "IGREJAS", "DESCRI", "xyz"}) {
            SCOPED_TRACE(typed + (somenteAtivos ? " (ativos)" : ""));
            search(*d, typed, somenteAtivos);
            // The words go into this statement unescaped, so the list above must hold no quotes or
            // wildcards. group_concat gives NULL when no row matches, and ifnull turns that into
            // the empty text that an empty list also gives.
            const std::string like = scalar(std::string("select ifnull(group_concat(pacote order by pacote, codigo separator '|'), '') "
                                                        "from pacote where ") + (somenteAtivos ? "ativo = 'S' and " : "") +
                                            "(pacote like '%" + typed + "%' or descricao like '%" + typed + "%')");
            std::string shown;
            for (const std::string& n : names(*d)) shown += (shown.empty() ? "" : "|") + n;
            EXPECT_EQ(shown, like);
            // The total can be held against the rows shown because these few packages fit on one
            // page.
            EXPECT_EQ(d->total("gridPacote"), static_cast<int>(names(*d).size()));
        }
}

}  // namespace
