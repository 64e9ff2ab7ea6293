// Figures of the screens over the tables that grow with the agency's years, through the test
// driver (the browser's event path without HTTP), on the ten-year data set times a scale
// (`bench_growth [scale] [rounds]`): the packages search with "Somente Ativos" cleared, clients
// name searches (one that finds more clients as the register grows, one that finds one), paging
// and sorting the clients, the contracts filter of one package, a package's history; then the
// bytes the session's datasets hold, and the statements' plans.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/screens.h"
#include "bench/support/ten_years.h"
#include "contracts/contrato_form.h"
#include "db/connection.h"
#include "db/counts.h"
#include "db/statement.h"
#include "packages/pacote_form.h"
#include "registers/cliente_form.h"
#include "reports/historico_form.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

using bench::Clock;
using bench::Stats;
using bench::search;
using ui::testing::Driver;

namespace {

// Asks for the sum through the driver, so that UniMainModule() is called inside the session whose
// datasets are wanted. The list is written by hand: a dataset left out of it does not show in the
// two figures printed at the end of main.
std::size_t heldBytes(Driver& d) {
    return d.get<std::size_t>([] {
        session::TUniMainModule& mm = session::UniMainModule();
        std::size_t bytes = 0;
        for (db::Dataset* ds : {&mm.qpacote, &mm.qcliente, &mm.qcontrato, &mm.qusuarios, &mm.qlistapacote})
            bytes += ds->memoryUsage();
        return bytes;
    });
}

// The plan of a statement, one line a table: how each is read; and its time run alone.
void explain(db::Connection& c, const char* what, std::string sql, const std::string& pesquisa) {
    // The 9 is the length of ":pesquisa". Each turn looks from the start again until no marker is
    // left, so the text put in must not hold ":pesquisa" itself or the loop would not end. It goes
    // in as raw SQL, which is why the callers pass it with its quotes, as in "'%'".
    for (std::size_t at; (at = sql.find(":pesquisa")) != std::string::npos;) sql.replace(at, 9, pesquisa);
    std::printf("EXPLAIN %s\n", what);
    // The columns are taken by position, in the order EXPLAIN gives them: 2 table, 3 type, 5 key,
    // 8 rows, 9 Extra. A null, such as the key of a table read whole, prints as an empty column.
    for (const db::Row& r : c.query("explain " + sql))
        std::printf("    table %-18s type %-7s key %-24s rows %-8s %s\n", r[2].value_or("").c_str(), r[3].value_or("").c_str(),
                    r[5].value_or("").c_str(), r[8].value_or("").c_str(), r[9].value_or("").c_str());
    Stats alone;
    // Five runs and their median, so that one slow run, such as a first one on cold pages, does
    // not set the figure.
    for (int i = 0; i < 5; ++i) {
        const auto t = Clock::now();
        c.query(sql);
        alone.add(t);
    }
    std::printf("    run alone: p50 %.2f ms\n", alone.pct(0.5));
}

}  // namespace

int main(int argc, char** argv) {
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    vtest::FreshDatabase fresh("bench_growth");
    {
        db::Connection c(fresh.settings());
        const auto t = Clock::now();
        bench::fillTenYears(c, scale);
        // One client whose name no other holds at any scale: a name search with the same result at both.
        c.execute("update cliente set nome = 'ZULMIRA QUEIROZ DE ASSUNÇÃO' where codigo = 777");
        c.execute("analyze table pacote, forma_pacote, contrato, cliente, cliente_contrato, reserva, historico");
        Stats fill;
        fill.add(t);
        std::printf("ten years x %d filled in %.0f ms\n", scale, fill.pct(0.5));
        const std::string pacote = std::to_string(1000 * scale);
        // A package's history: its contracts' writes, as the program records them.
        c.execute("insert into historico (momento, login, tabela, registro, contrato, pacote, acao, alteracoes) "
                  "select timestampadd(minute, seq, '2024-01-01'), 'VENDEDOR1', 'contrato', seq, seq, " + pacote +
                  ", 'alteração', '{\"valor\":[\"1500.00\",\"1600.00\"]}' from seq_1_to_2000");
        // The statements of a page: its keys, the count, its rows.
        const auto keys = [](const std::string& sql, const char* order, int offset = 5000) {
            return "select codigo from (" + sql + "\n) as vialuna_pagina order by " + order + " limit 50 offset " +
                   std::to_string(offset);
        };
        const auto count = [](const std::string& sql) { return "select count(*) from (" + sql + "\n) as vialuna_contagem"; };
        const auto rows = [](const std::string& sql) {
            return "select * from (" + sql + "\n) as vialuna_pagina where codigo in (1, 2, 3, 4, 5)";
        };
        explain(c, "packages, every package: keys", keys(packages::pacoteSearchSql(false), "pacote, codigo"), "'%'");
        explain(c, "packages, every package: count", count(packages::pacoteSearchSql(false)), "'%'");
        explain(c, "packages, every package: rows", rows(packages::pacoteSearchSql(false)), "'%'");
        // A search through the typed text's pieces: its :trigrama markers replaced by the pieces.
        const auto throughPieces = [](const std::string& typed, const auto& searchSql) {
            const std::vector<std::string> pieces = db::textPieces(typed);
            std::string sql = searchSql(pieces.size());
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                const std::string marker = ":trigrama" + std::to_string(i);
                sql.replace(sql.find(marker), marker.size(), "'" + pieces[i] + "'");
            }
            return sql;
        };
        // The clients holding the typed text's pieces, the LIKE deciding among them.
        const std::string byName =
            throughPieces("NÚMERO 12345", [](std::size_t n) { return registers::clienteSearchSql(true, n); });
        explain(c, "clients, part of a name: keys", keys(byName, "nome, codigo"), "'%NÚMERO 12345%'");
        explain(c, "clients, active: counted (what an empty search ran before the kept counts)",
                count(registers::clienteSearchSql(true)), "'%'");
        explain(c, "clients, active: the kept count", db::keptCountSql("cliente", true), "");
        // A package's name or description through the pieces of the typed text.
        const std::string byPart = throughPieces("RSÃO 19", [](std::size_t n) { return packages::pacoteSearchSql(false, n); });
        explain(c, "packages, part of a name: keys", keys(byPart, "pacote, codigo", 0), "'%RSÃO 19%'");
        explain(c, "clients, by city: keys", keys(registers::clienteSearchSql(true), "`cidade`, nome, codigo"), "'%'");
        explain(c, "clients, by city descending: keys",
                keys(registers::clienteSearchSql(true), "`cidade` desc, nome desc, codigo desc"), "'%'");
        explain(c, "clients, active, page 101: keys", keys(registers::clienteSearchSql(true), "nome, codigo"), "'%'");
        // Where a client stands in another order: its values of the order put in session
        // variables, then the rows before them counted.
        const std::string all = registers::clienteSearchSql(true);
        std::string values = "select @vialuna_valor_0 := cidade, @vialuna_valor_1 := nome, @vialuna_valor_2 := codigo from (" +
                             all + ") as l where codigo = 20000";
        values.replace(values.find(":pesquisa"), 9, "'%'");
        c.query(values);
        explain(c, "clients, by city: a row's position",
                "select count(*) from (" + all + ") as p where ((@vialuna_valor_0 is not null and (cidade is null or cidade < "
                "@vialuna_valor_0)) or (cidade <=> @vialuna_valor_0 and ((@vialuna_valor_1 is not null and (nome is null or "
                "nome < @vialuna_valor_1)) or (nome <=> @vialuna_valor_1 and (@vialuna_valor_2 is not null and (codigo is null "
                "or codigo < @vialuna_valor_2))))))", "'%'");
    }
    ui::testing::DriverSetup s;
    const config::Database settings = fresh.settings();
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    Driver d(std::move(s));
    d.run([] { session::UniMainModule()._usuario = 1; });

    Stats pacotesTodos, pacotesParte, clientesNome, clientesUm, clientesTodos, clientesPagina, clientesOrdem, clientesPaginaNome, contratos,
        historico;
    int allPackages = 0, partPackages = 0, nameClients = 0, allClients = 0, contractRows = 0, historyRows = 0;
    std::size_t heldOpen = 0, heldClosed = 0;
    for (int i = 0; i < runs; ++i) {
        d.run([] {
            packages::formPacote()->_pesquisando = false;
            packages::formPacote()->ShowModal();
        });
        auto t = Clock::now();
        search(d, "", false);
        pacotesTodos.add(t);
        allPackages = d.total("gridPacote");
        t = Clock::now();
        search(d, "RSÃO 19", false);
        pacotesParte.add(t);
        partPackages = d.total("gridPacote");
        d.click("UniButton1");

        d.run([] {
            registers::formCliente()->_pesquisando = false;
            registers::formCliente()->ShowModal();
        });
        t = Clock::now();
        search(d, "NÚMERO 1234" + std::to_string(i % 10), true);
        clientesNome.add(t);
        nameClients = d.total("gridCliente");
        t = Clock::now();
        search(d, i % 2 ? "QUEIROZ DE ASS" : "zulmira queiroz", true);
        clientesUm.add(t);
        t = Clock::now();
        search(d, "", true);
        clientesTodos.add(t);
        allClients = d.total("gridCliente");
        t = Clock::now();
        d.gotoPage("gridCliente", 100 + i);
        clientesPagina.add(t);
        t = Clock::now();
        d.sort("gridCliente", "cidade", i % 2 == 0);
        clientesOrdem.add(t);
        d.sort("gridCliente", "nome", true);
        t = Clock::now();
        d.gotoPage("gridCliente", 100 + i);
        clientesPaginaNome.add(t);
        // Back to the search's own order, as a fresh grid shows it.
        d.run([] { session::UniMainModule().qcliente.setIndexName(""); });
        d.click("UniButton1");

        d.run([] { contracts::FormContrato()->ShowModal(); });
        d.selectKey("combopacotes", 2000 * scale - 99 + i % 100);
        t = Clock::now();
        d.click("filtrar");
        contratos.add(t);
        contractRows = std::max(contractRows, d.total("UniDBGrid1"));  // a tenth of the packages has only cancelled ones
        heldOpen = heldBytes(d);
        d.run([] { contracts::FormContrato()->Close(); });

        t = Clock::now();
        d.run([scale] {
            reports::mostrarHistoricoPacote(1000 * scale);
        });
        historico.add(t);
        historyRows = d.total("gridHistorico");
        d.run([] { reports::FormHistorico()->Close(); });
        heldClosed = heldBytes(d);
    }
    if (!d.messages().empty()) std::printf("last message: %s\n", d.lastMessage().c_str());
    std::printf("rows: %d packages in all, %d for \"RSÃO 19\"; %d active clients, %d for a name; %d contracts of a "
                "package; %d history entries\n",
                allPackages, partPackages, allClients, nameClients, contractRows, historyRows);
    pacotesTodos.print("packages, empty text, Somente Ativos cleared");
    pacotesParte.print("packages, part of a name, every package");
    clientesNome.print("clients, part of a name");
    clientesUm.print("clients, part of a name only one holds");
    clientesTodos.print("clients, empty text, active");
    clientesPagina.print("clients, another page (the search's order)");
    clientesOrdem.print("clients, sort by Cidade");
    clientesPaginaNome.print("clients, another page sorted by Nome");
    contratos.print("contracts, Filtrar one package");
    historico.print("history of a package (opening)");
    std::printf("datasets of the session: %.1f KiB with the contracts screen open, %.1f KiB after closing it\n",
                heldOpen / 1024.0, heldClosed / 1024.0);
    return 0;
}
