// Figures of the clients screen through the test driver (the browser's event path without
// HTTP) on a register of many clients: opening, searching all of them and part of a surname,
// sorting in memory, paging, inserting a client, and the memory the rows take.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "registers/cliente_form.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"
#include "bench/support/measure.h"

using ui::testing::Driver;
using bench::Clock;
using bench::Stats;

namespace {

// Clients with names, cities and documents like the agency's, one in ten retired.
void fill(db::Connection& conn, int count) {
    static const char* first[] = {"ANA", "BRUNO", "CARLA", "DIEGO", "ELISA", "FABIO", "GABRIELA", "HUGO", "IRENE", "JOSE"};
    static const char* last[] = {"SILVA", "SANTOS", "OLIVEIRA", "SOUZA", "LIMA", "PEREIRA", "COSTA", "ALVES", "RIBEIRO", "GOMES"};
    static const char* city[] = {"RECIFE", "OLINDA", "CARUARU", "NATAL", "JOAO PESSOA", "MACEIO"};
    // Rows go in statements of up to 1,000 each, far quicker than one insert a row. The inner loop
    // advances done, so the last statement may be shorter, and a count of zero or less inserts
    // nothing.
    for (int done = 0; done < count;) {
        std::string sql = "insert into cliente (data, nome, endereco, numero, bairro, cidade, uf, cep, celular, email, "
                          "nascimento, rg, cpf, ativo) values ";
        for (int i = 0; i < 1000 && done < count; ++i, ++done) {
            const int n = done;
            // snprintf cuts what does not fit, which would leave broken SQL; longer fields need a
            // larger buffer.
            char row[512];
            // Everything derives from n, so each run makes the same clients. For n = 1234:
            // 2024-01-03, ELISA SOUZA OLIVEIRA 01234, number 1234, JOAO PESSOA, active. Days stop
            // at 28 to be valid in any month. Retired clients are those with n ending in 9, which
            // also makes every JOSE a retired one.
            std::snprintf(row, sizeof row,
                          "%s('2024-01-%02d', '%s %s %s %05d', 'RUA DAS FLORES', %d, 'CENTRO', '%s', 'PE', '50000-000', "
                          "'(81) 99999-%04d', 'cliente%d@exemplo.com.br', '19%02d-%02d-%02d', '%07d', '%03d.%03d.%03d-%02d', '%s')",
                          i ? "," : "", 1 + n % 28, first[n % 10], last[(n / 10) % 10], last[(n / 100) % 10], n, n % 2000,
                          city[n % 6], n % 10000, n, 40 + n % 60, 1 + n % 12, 1 + n % 28, n, n % 1000, (n / 7) % 1000,
                          (n / 13) % 1000, n % 100, n % 10 == 9 ? "N" : "S");
            sql += row;
        }
        conn.execute(sql);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    vtest::FreshDatabase fresh("bench_clientes");
    db::Connection conn(fresh.settings());
    fill(conn, count);
    const config::Database settings = fresh.settings();
    std::printf("cliente rows: %d (%d active)\n", count, count - count / 10);

    ui::testing::DriverSetup s;
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    Driver d(std::move(s));
    // Taken once the driver exists and before the first search, so the growth printed at the end
    // is that of the rounds.
    const long baseKiB = bench::procStatusKiB("VmRSS");

    int found = 0;
    Stats open, all, surname, none, sortAsc, sortDesc, lastPage, insert, closeScreen;
    for (int i = 0; i < 15; ++i) {
        auto t = Clock::now();
        d.run([] {
            registers::formCliente()->_pesquisando = false;
            registers::formCliente()->ShowModal();
        });
        open.add(t);

        // Typing stays outside the clock here and in the searches below; only the click that runs
        // the search is timed.
        d.type("edtpesquisa", "");
        t = Clock::now();
        d.click("btnFiltrar");
        all.add(t);

        // fill gives these two surnames, in this order, to n = 920 to 929 of each thousand, nine
        // of them active.
        d.type("edtpesquisa", "oliveira gomes");
        t = Clock::now();
        d.click("btnFiltrar");
        surname.add(t);
        found = d.total("gridCliente");

        // No name made by fill or by the inserts below holds "nenhum", so this times a search that
        // brings no rows.
        d.type("edtpesquisa", "\"nenhum%\"");
        t = Clock::now();
        d.click("btnFiltrar");
        none.add(t);

        // Brings all active clients back after the empty result, as the sorts and the paging need
        // them, and makes a row other than the first current before sorting.
        d.type("edtpesquisa", "");
        d.click("btnFiltrar");
        d.selectRow("gridCliente", 7);
        t = Clock::now();
        d.sort("gridCliente", "cidade", true);
        sortAsc.add(t);
        t = Clock::now();
        d.sort("gridCliente", "nascimento", false);
        sortDesc.add(t);
        t = Clock::now();
        // Pages count from zero with fifty rows each. For 18,000 rows, 17999 / 50 gives 359, the
        // last page; without the - 1 it would be 360, one past the end.
        d.gotoPage("gridCliente", (d.total("gridCliente") - 1) / 50);
        lastPage.add(t);

        d.navigate("UniDBNavigator3", "insert");
        // The cells are filled before the clock starts, so the insert figure covers the posting of
        // the row alone. The new clients stay, and the register grows by one each round.
        d.editCell("gridCliente", "nome", "cliente novo " + std::to_string(i));
        d.editCell("gridCliente", "cpf", "123.456.789-09");
        d.editCell("gridCliente", "nascimento", "05/11/1975");
        t = Clock::now();
        d.postRow("gridCliente");
        insert.add(t);

        t = Clock::now();
        d.click("UniButton1");
        closeScreen.add(t);
    }
    open.print("open the screen (last search's rows shown)");
    all.print("search, empty text: every active client");
    surname.print("search, part of a name");
    std::printf("  (\"oliveira gomes\" finds %d clients)\n", found);
    none.print("search, no match");
    sortAsc.print("sort by Cidade in memory");
    sortDesc.print("sort by Nascimento, descending");
    lastPage.print("go to the last page");
    insert.print("insert a client with the row editor");
    closeScreen.print("close the screen");
    // Read through the driver, inside the session that owns qcliente. The max in the line printed
    // below avoids dividing by zero when the bench is run with no clients.
    const std::size_t bytes = d.get<std::size_t>([] { return session::UniMainModule().qcliente.memoryUsage(); });
    std::printf("qcliente holding every active client: %zu KiB (%.0f bytes a row)\n", bytes / 1024,
                static_cast<double>(bytes) / std::max(1, count - count / 10));
    std::printf("resident memory: %ld KiB before the searches, %ld KiB after\n", baseKiB, bench::procStatusKiB("VmRSS"));
    return 0;
}
