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
#include "shell/password.h"
#include "tests/support/fresh_database.h"

using ui::testing::Driver;
using Clock = std::chrono::steady_clock;

namespace {

struct Stats {
    std::vector<double> ms;
    void add(Clock::time_point start) { ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count()); }
    double pct(double p) {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))];
    }
    void print(const char* what) { std::printf("%-52s n=%4zu  p50 %8.2f ms  p95 %8.2f ms\n", what, ms.size(), pct(0.5), pct(0.95)); }
};

long peakKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

std::unique_ptr<Driver> open(const config::Database& settings) {
    ui::testing::DriverSetup s;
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
    conn.execute("insert into usuario (login, senha, ativo, supervisor) values ('CHEFE', '" +
                 shell::hashPassword("segredo") + "', 'S', 'S')");
    const config::Database settings = fresh.settings();
    std::printf("usuario rows: 1 hashed (argon2id, libsodium interactive limits)\n");

    {
        Stats hashed, wrong, unknown, start;
        for (int i = 0; i < 20; ++i) {
            auto t = Clock::now();
            auto d = open(settings);
            start.add(t);
            signIn(*d, "CHEFE", "errada", wrong);
            signIn(*d, "NINGUEM", "segredo", unknown);
            signIn(*d, "CHEFE", "segredo", hashed);
        }
        start.print("session start with the login screen");
        hashed.print("sign-in, right password (hash verified)");
        wrong.print("refused: wrong password (hash verified)");
        unknown.print("refused: unknown login (no hash)");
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
        plain.print("first sign-in of a plain password (hash, re-store)");
        after.print("next sign-in of that user (hash verified)");
    }
    for (int sessions : {2, 4, 8}) {
        std::vector<std::unique_ptr<Driver>> drivers;
        for (int i = 0; i < sessions; ++i) drivers.push_back(open(settings));
        std::vector<Stats> each(sessions);
        const auto t = Clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < sessions; ++i)
            threads.emplace_back([&, i] { signIn(*drivers[i], "CHEFE", "segredo", each[i]); });
        for (auto& th : threads) th.join();
        Stats all;
        for (auto& s : each) all.ms.insert(all.ms.end(), s.ms.begin(), s.ms.end());
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        char what[64];
        std::snprintf(what, sizeof what, "%d sign-ins at once (each)", sessions);
        all.print(what);
        std::printf("%-52s %8.2f ms\n", "  all of them done after", wall);
    }
    std::printf("peak resident memory: %ld KiB\n", peakKiB());
    return 0;
}
