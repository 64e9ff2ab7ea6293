// Figures of the packages screen through the test driver (the browser's event path without HTTP)
// on an agency's ten years (2,000 packages, the last 100 active; 60,000 contracts, 150,000
// passengers, 40,000 reserva rows): opening the screen, searching with an empty text (active
// packages, and all of them), by part of a word, and saving a new package with three options.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/measure.h"
#include "bench/support/screens.h"
#include "bench/support/ten_years.h"
#include "db/connection.h"
#include "packages/pacote_form.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

using bench::Clock;
using bench::Stats;
using bench::search;
using ui::testing::Driver;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    vtest::FreshDatabase fresh("bench_pacotes");
    {
        db::Connection c(fresh.settings());
        const auto t = Clock::now();
        bench::fillTenYears(c);
        // Run after the fill, so that the optimizer plans the searches from the tables' final
        // sizes.
        c.execute("analyze table pacote, forma_pacote, contrato, cliente_contrato, reserva");
        Stats fill;
        fill.add(t);
        std::printf("ten years filled in %.0f ms\n", fill.pct(0.5));
    }
    ui::testing::DriverSetup s;
    const config::Database settings = fresh.settings();
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    Driver d(std::move(s));
    d.run([] { session::UniMainModule()._usuario = 1; });

    int activeRows = 0, allRows = 0, partRows = 0, descRows = 0;
    Stats open, emptyActive, emptyAll, part, description, save, close;
    // Each round leaves its new package in the database, and the row counts are read before that
    // round saves. With 20 rounds, the printed total of all packages therefore includes the 19
    // saved earlier.
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        d.run([] {
            packages::formPacote()->_pesquisando = false;
            packages::formPacote()->ShowModal();
        });
        open.add(t);
        // Read before any search is made, so it counts the rows that opening the screen brought by
        // itself.
        activeRows = d.total("gridPacote");

        t = Clock::now();
        search(d, "", true);
        emptyActive.add(t);

        t = Clock::now();
        search(d, "", false);
        emptyAll.add(t);
        allRows = d.total("gridPacote");

        t = Clock::now();
        search(d, "RSÃO 19", false);
        part.add(t);
        partRows = d.total("gridPacote");

        t = Clock::now();
        search(d, "guia", true);
        description.add(t);
        descRows = d.total("gridPacote");

        d.click("UniButton5");
        // The round's number keeps the names apart from one round to the next.
        d.type("UniDBEdit1", "PACOTE NOVO " + std::to_string(i));
        d.type("UniDBNumberEdit2", "46");
        d.type("UniDBNumberEdit3", "20");
        // Numbers are typed as a Brazilian user writes them, with a decimal comma here and a point
        // for the thousands in "1.500,00" below.
        d.type("UniDBNumberEdit4", "2,5");
        for (int opcao = 1; opcao <= 3; ++opcao) {
            // type alone is not the whole of what a user does: the field is entered first, then
            // each option is filled in and added with its own click. None of this is timed, so the
            // save figure holds just the click on UniButton3.
            d.enter("UniNumberEdit2");
            d.type("UniNumberEdit2", std::to_string(opcao));
            d.type("UniEdit1", std::to_string(opcao) + "x sem juros");
            d.type("UniNumberEdit1", "1.500,00");
            d.click("UniButton2");
        }
        t = Clock::now();
        d.click("UniButton3");
        save.add(t);
        // Messages are not cleared between steps, so one left by any earlier step also ends the
        // run here. Stopping with 1 keeps the times of failed saves out of the figures.
        if (!d.messages().empty()) {
            std::fprintf(stderr, "save failed: %s\n", d.lastMessage().c_str());
            return 1;
        }

        t = Clock::now();
        d.click("UniButton1");
        close.add(t);
    }
    std::printf("rows: %d active, %d in all, %d for \"RSÃO 19\", %d active for \"guia\"\n", activeRows, allRows,
                partRows, descRows);
    open.print("open the screen (searches the active packages)");
    emptyActive.print("search, empty text, active packages");
    emptyAll.print("search, empty text, every package");
    part.print("search, part of a name, every package");
    description.print("search, a word of the description, active");
    save.print("save a new package with three options");
    close.print("close the screen");
    return 0;
}
