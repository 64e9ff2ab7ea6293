// Figures of the forms layer, through the test driver (the same event path as the browser,
// without HTTP): event round-trips on a plain screen, a 5,000-row grid's paging, sorting and
// row editing, reply sizes, and the memory a session with an open screen takes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/server/ui_data_forms.h"
#include "tests/server/ui_test_forms.h"
#include "tests/support/fresh_database.h"
#include "bench/support/measure.h"

using ui::testing::Driver;
using ui::testing::DriverSetup;
using bench::Clock;
using bench::Stats;

namespace {

// Serialises the whole reply again just to count its bytes, so the loops call it after their
// sample has been taken.
std::size_t replyBytes(const Driver& d) { return d.lastOps().dump().size(); }

}  // namespace

int main() {
    {
        DriverSetup s;
        s.mainForm = [] { uitest::formTeste()->Show(); };
        Stats start, click, modal;
        std::size_t firstBytes = 0;
        for (int i = 0; i < 50; ++i) {
            const auto t = Clock::now();
            // The driver is destroyed at the end of the pass, after the sample, so the time covers
            // the start of a session and not its end.
            Driver d(s);
            start.add(t);
            firstBytes = replyBytes(d);
        }
        Driver d(s);
        for (int i = 0; i < 2000; ++i) {
            const auto t = Clock::now();
            d.mouseEnter("rodape");
            click.add(t);
        }
        for (int i = 0; i < 300; ++i) {
            const auto t = Clock::now();
            // One sample spans both clicks; the second closes the form, so that the next pass can
            // open it again.
            d.click("btnAbrir");
            d.click("btnOk");
            modal.add(t);
        }
        start.print("session start with the first screen", 44, 3);
        click.print("event round-trip (label turns bold)", 44, 3);
        modal.print("open and close a modal form (2 events)", 44, 3);
        std::printf("%-44s %zu bytes\n", "first screen's reply", firstBytes);

        const long before = bench::procStatusKiB("VmRSS");
        std::vector<std::unique_ptr<Driver>> many;
        // The vector keeps all 200 sessions alive until the second reading; a growth of 40,000 KiB
        // would print as 200 KiB a session.
        for (int i = 0; i < 200; ++i) many.push_back(std::make_unique<Driver>(s));
        std::printf("%-44s %.1f KiB\n", "memory per session with the screen open", (bench::procStatusKiB("VmRSS") - before) / 200.0);
    }

    vtest::FreshDatabase base("uibench");
    {
        db::Connection c(base.settings());
        // Five statements of 1,000 rows each save a round trip per row.
        for (int block = 0; block < 5; ++block) {
            std::string sql = "INSERT INTO cliente (nome, cpf, ativo) VALUES ";
            for (int i = 1; i <= 1000; ++i) {
                char name[32];
                // Zero padding makes the order by name the same as the order by number; the last
                // row is 4 * 1000 + 1000, "CLIENTE 05000".
                std::snprintf(name, sizeof name, "CLIENTE %05d", block * 1000 + i);
                // The comma goes before every row but the first, and every tenth row is inactive.
                sql += std::string(i > 1 ? "," : "") + "('" + name + "', '123.456.789-09', '" + (i % 10 ? "S" : "N") + "')";
            }
            c.execute(sql);
        }
    }
    DriverSetup s;
    const config::Database settings = base.settings();
    // Captures the settings by value, so the factory holds its own copy for each module it makes.
    s.module = [settings] { return std::make_unique<uitest::TestDataModule>(settings); };
    s.mainForm = [] { uitest::formDados()->Show(); };
    Stats open, page, sort, edit;
    std::size_t pageBytes = 0;
    for (int i = 0; i < 10; ++i) {
        const auto t = Clock::now();
        Driver d(s);
        open.add(t);
    }
    // One session serves the three loops below, so the edits run on the page and sort order the
    // earlier loops left.
    Driver d(s);
    for (int i = 0; i < 300; ++i) {
        const auto t = Clock::now();
        // 5,000 rows make 100 pages of 50. As 7 and 100 have no common factor, 100 steps visit
        // each page once (step 15 asks for page 5), and no two steps in a row ask for the same
        // page.
        d.gotoPage("grid", (i * 7) % 100);
        page.add(t);
        pageBytes = replyBytes(d);
    }
    for (int i = 0; i < 100; ++i) {
        const auto t = Clock::now();
        // The flag flips on every pass, so no sort repeats the order just made.
        d.sort("grid", "nome", i % 2);
        sort.add(t);
    }
    for (int i = 0; i < 100; ++i) {
        const auto t = Clock::now();
        // The row index counts across pages: on page 3 it is 151.
        d.dblclickRow("grid", d.page("grid") * 50 + 1);
        // The two values alternate, so from the second pass on each post changes what the one
        // before it stored.
        d.editCell("grid", "cpf", i % 2 ? "111.444.777-35" : "123.456.789-09");
        d.postRow("grid");
        edit.add(t);
    }
    open.print("open the 5,000-row grid screen", 44, 3);
    page.print("grid page change (50 rows, draw handler)", 44, 3);
    sort.print("grid sort in memory (5,000 rows)", 44, 3);
    edit.print("row editor open, type, post (3 events)", 44, 3);
    // The width of 44 matches the one given to print(), which keeps the columns in line.
    std::printf("%-44s %zu bytes\n", "grid page reply", pageBytes);
    return 0;
}
