// Figures of the sign-in through the test driver (the browser's event path without HTTP): a
// sign-in against an argon2id hash, refusals, the first sign-in of a plain password (hash and
// re-store), sign-ins from several sessions at once, and the memory the hash takes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "session/password.h"
#include "tests/support/fresh_database.h"
#include "bench/support/measure.h"

using ui::testing::Driver;
using bench::Clock;
using bench::Stats;

namespace {

// A browser of its own address (each round its own): the throttle counts an address's failures,
// and the rounds measure the sign-in, not the waits after them.
std::unique_ptr<Driver> open(const config::Database& settings, const std::string& address = {}) {
    ui::testing::DriverSetup s;
    s.address = address;
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    s.loginForm = [] { shell::UniLoginForm1()->ShowModal(); };
    s.mainForm = [] { shell::MainForm()->Show(); };
    return std::make_unique<Driver>(std::move(s));
}

// Types and presses Entrar; the time of that one request.
void signIn(Driver& d, const std::string& login, const std::string& password, Stats& stats) {
    d.type("usuario", login);
    d.type("senha", password);
    const auto t = Clock::now();
    d.click("UniBitBtn1");
    stats.add(t);
}

}  // namespace

int main() {
    vtest::FreshDatabase fresh("bench_signin");
    db::Connection conn(fresh.settings());
    // A user of its own for each round: the throttle counts every failure of a user (a success
    // clears none), and the rounds measure the hash, not the waits after five failures.
    const std::string hash = session::hashPassword("segredo");
    conn.execute("insert into usuario (login, senha, ativo, supervisor) values ('CHEFE', '" + hash + "', 'S', 'S')");
    for (int i = 0; i < 20; ++i)
        conn.execute("insert into usuario (login, senha, ativo, supervisor) values ('CHEFE" + std::to_string(i) + "', '" +
                     hash + "', 'S', 'S')");
    const config::Database settings = fresh.settings();
    std::printf("usuario rows: 21 hashed (argon2id, libsodium interactive limits)\n");

    {
        Stats hashed, wrong, unknown, start;
        for (int i = 0; i < 20; ++i) {
            auto t = Clock::now();
            auto d = open(settings, "10.31.0." + std::to_string(i + 1));
            start.add(t);
            signIn(*d, "CHEFE" + std::to_string(i), "errada", wrong);
            signIn(*d, "NINGUEM" + std::to_string(i), "segredo", unknown);
            signIn(*d, "CHEFE" + std::to_string(i), "segredo", hashed);
        }
        start.print("session start with the login screen", 52, 2);
        hashed.print("sign-in, right password (hash verified)", 52, 2);
        wrong.print("refused: wrong password (hash verified)", 52, 2);
        unknown.print("refused: unknown login (no hash)", 52, 2);
    }
    {
        Stats plain, after;
        for (int i = 0; i < 20; ++i) {
            const std::string login = "LEGADO" + std::to_string(i);
            conn.execute("insert into usuario (login, senha, ativo, supervisor) values ('" + login + "', 'velha', 'S', 'N')");
            auto d = open(settings);
            signIn(*d, login, "velha", plain);
            auto e = open(settings);
            signIn(*e, login, "velha", after);
        }
        plain.print("first sign-in of a plain password (hash, re-store)", 52, 2);
        after.print("next sign-in of that user (hash verified)", 52, 2);
    }
    for (int sessions : {2, 4, 8}) {
        std::vector<std::unique_ptr<Driver>> drivers;
        for (int i = 0; i < sessions; ++i) drivers.push_back(open(settings));
        std::vector<Stats> each(sessions);
        const auto t = Clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < sessions; ++i)
            threads.emplace_back([&, i] { signIn(*drivers[i], "CHEFE" + std::to_string(i), "segredo", each[i]); });
        for (auto& th : threads) th.join();
        Stats all;
        for (auto& s : each) all.ms.insert(all.ms.end(), s.ms.begin(), s.ms.end());
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        char what[64];
        std::snprintf(what, sizeof what, "%d sign-ins at once (each)", sessions);
        all.print(what, 52, 2);
        std::printf("%-52s %8.2f ms\n", "  all of them done after", wall);
    }
    std::printf("peak resident memory: %ld KiB\n", bench::procStatusKiB("VmHWM"));
    return 0;
}
