// The server under attack and under load, from this machine, against a running server.
//
//   bench_server_load attack [--port 8877] [--pages 10000] [--attackers 32] [--seconds 20] [--rotate]
//   bench_server_load flood [--port 8877] [--pages 6000] [--addresses 300] [--clients 16] [--seconds 240]
//       10,000 page loads with their first event from one address; then wrong-password loops in
//       parallel (each its own session, from 127.0.0.1, or with --rotate each attempt from a new
//       loopback address and login, which the failure delay cannot catch), while a real user
//       from 127.0.0.2 signs in and opens the clients screen now and then. Prints the server's
//       peak threads and resident memory, and the real user's times.
//   bench_server_load signed [--port 8877] [--sessions 3000] [--clients 8] [--seconds 20]
//       that many signed-in sessions, then empty events round-robin: p50/p95/p99 (one user:
//       start the server with VIALUNA_MAX_SESSIONS_PER_USER above --sessions). With --screens
//       each session first opens and closes every screen of the main menu once.
//   bench_server_load fill
//       the ten-year data set into the server's database (VIALUNA_DB_*) when it has no package.
//   bench_server_load mix [--port 8877] [--users 300] [--think 1000] [--seconds 60]
//       that many users signed in, each doing the agency's day in turns, one action after each
//       think time (0.5 to 1.5 times --think, the users' first actions spread over a round): the packages screen (open, a search, close), the contracts of an active
//       package (open, Filtrar), the seat map of its first contract (open, close), the contracts
//       screen closed. Prints p50/p95/p99 of each action and the server's peak resident memory
//       (start the server with VIALUNA_MAX_SESSIONS_PER_USER above --users).
//
// The user it signs in with (BENCH, password "Bench#2024") is added to the server's database
// (VIALUNA_DB_* as for the server) when missing. Talks to the loopback only; stops by itself.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/settings.h"
#include "db/connection.h"
#include "session/password.h"
#include "bench/support/listening_process.h"
#include "bench/support/measure.h"
#include "bench/support/ten_years.h"
#include "tests/server/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::findServerPid;
using bench::percentile;
using bench::statusField;
using Json = nlohmann::json;

const char* kLogin = "BENCH";
const char* kPassword = "Bench#2024";

struct Options {
    std::string mode;
    unsigned port = 8877;
    int pages = 10000;
    int attackers = 32;
    int seconds = 20;
    int sessions = 3000;
    int clients = 8;
    int users = 300;
    int think = 1000;
    int addresses = 300;
    bool rotate = false;
    bool screens = false;
};

// The main menu's screens and the button that closes each.
const std::pair<const char*, const char*> kScreens[] = {
    {"clausulas", "fechar"},   {"usuarios", "UniButton1"}, {"clientes", "UniButton1"},
    {"Modeloonibus", "UniButton1"}, {"pacotes", "UniButton1"}, {"contratos", "fechar"},
    {"contasreceber", "fechar"}, {"painel", "fechar"}};

// Samples the server's threads and resident memory every 100 ms and keeps the peaks.
class Sampler {
public:
    explicit Sampler(long pid) : pid_(pid) {
        if (pid_) thread_ = std::thread([this] { run(); });
    }
    ~Sampler() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void reset() {
        maxThreads_ = 0;
        maxRssKiB_ = 0;
        std::lock_guard<std::mutex> g(m_);
        samples_.clear();
    }
    long maxThreads() const { return maxThreads_; }
    long maxRssMiB() const { return maxRssKiB_ / 1024; }
    // The resident memory most samples stayed within: the peak less what lasted only moments
    // (a sign-in's hash holds 19 MiB for some 50 ms).
    long medianRssMiB() {
        std::lock_guard<std::mutex> g(m_);
        if (samples_.empty()) return 0;
        std::vector<long> s = samples_;
        std::nth_element(s.begin(), s.begin() + static_cast<long>(s.size() / 2), s.end());
        return s[s.size() / 2] / 1024;
    }

private:
    void run() {
        while (!stop_) {
            maxThreads_ = std::max(maxThreads_.load(), statusField(pid_, "Threads:"));
            const long rss = statusField(pid_, "VmRSS:");
            maxRssKiB_ = std::max(maxRssKiB_.load(), rss);
            {
                std::lock_guard<std::mutex> g(m_);
                samples_.push_back(rss);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::mutex m_;
    std::vector<long> samples_;
    long pid_;
    std::atomic<bool> stop_{false};
    std::atomic<long> maxThreads_{0}, maxRssKiB_{0};
    std::thread thread_;
};

// The mark the server gives a browser where BENCH signed in (VIALUNA_DISPOSITIVO): every page
// carries it, as one browser would, so that the sign-ins count for it alone and the throttle,
// which counts every attempt of a user from elsewhere, lets the hundreds of sign-ins through.
std::mutex deviceMutex;
std::string deviceCookie;

std::string device() {
    std::lock_guard<std::mutex> g(deviceMutex);
    return deviceCookie;
}

// One browser session over its own connection: the page, the events, the controls by name.
struct Page {
    explicit Page(unsigned port, std::string source = {}) : http(port, std::move(source)) {}
    vtest::HttpClient http;
    std::string cookie, token;
    long long seq = 0;
    std::map<std::string, std::string> ids;  // control name -> id, from the forms the replies sent
    int lastStatus = 0;

    bool open() {
        const auto r = http.request("GET", "/");
        lastStatus = r.status;
        const std::string set = r.header("Set-Cookie");
        const auto at = r.body.find("\"token\":\"");
        if (r.status != 200 || set.size() < 51 || at == std::string::npos) return false;
        cookie = set.substr(19, 32);
        token = r.body.substr(at + 9, 32);
        seq = 0;
        ids.clear();
        return true;
    }

    // Walks the reply where it lies: value() would copy each subtree at every level, and that
    // copying, not the server, was what held the benchmark's core at a thousand users.
    void collect(const Json& spec) {
        const auto name = spec.find("name"), id = spec.find("id");
        if (name != spec.end() && name->is_string() && id != spec.end()) ids[name->get<std::string>()] = id->get<std::string>();
        const auto children = spec.find("children");
        if (children != spec.end() && children->is_array())
            for (const auto& c : *children) collect(c);
    }

    // Sends one event; the reply's forms are searched for control names.
    bool event(const Json& ev, const Json& values = Json::object()) {
        const std::string body = Json{{"seq", ++seq}, {"values", values}, {"event", ev}}.dump();
        const std::string mark = device();
        const auto r = http.request("POST", "/session/event",
                                    {{"Cookie", "UNI_GUI_SESSION_ID=" + cookie + (mark.empty() ? "" : "; " + mark)},
                                     {"X-Vialuna-Token", token}, {"Content-Type", "application/json"}},
                                    body);
        lastStatus = r.status;
        if (r.status != 200) return false;
        const std::string set = r.header("Set-Cookie");
        if (set.rfind("VIALUNA_DISPOSITIVO=", 0) == 0) {
            std::lock_guard<std::mutex> g(deviceMutex);
            deviceCookie = set.substr(0, set.find(';'));
        }
        const Json reply = Json::parse(r.body, nullptr, false);
        const auto ops = reply.is_object() ? reply.find("ops") : reply.end();
        if (ops == reply.end() || !ops->is_array()) return true;
        for (const auto& op : *ops) {
            const auto kind = op.find("op"), form = op.find("form");
            if (kind != op.end() && *kind == "form" && form != op.end()) collect(*form);
        }
        return true;
    }

    // A click on the control named `name` of the forms seen so far; false when there is none.
    bool click(const std::string& name, const Json& values = Json::object()) {
        const auto at = ids.find(name);
        return at != ids.end() && event({{"type", "click"}, {"id", at->second}}, values);
    }
    std::string id(const std::string& name) const {
        const auto at = ids.find(name);
        return at == ids.end() ? std::string() : at->second;
    }

    bool signIn(const std::string& login, const std::string& password) {
        if (!ids.count("usuario") || !ids.count("UniBitBtn1")) return false;
        return event({{"type", "click"}, {"id", ids["UniBitBtn1"]}}, {{ids["usuario"], login}, {ids["senha"], password}});
    }
};

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void ensureUser() {
    const config::Settings s = config::fromEnvironment();
    db::Connection conn(s.db);
    db::Params p;
    p.add("login").setString(kLogin);
    if (!conn.query("select 1 from usuario where login = '" + std::string(kLogin) + "'").empty()) return;
    p.add("senha").setString(session::hashPassword(kPassword));
    conn.run("insert into usuario (login, senha, ativo, nome, supervisor) values (:login, :senha, 'S', :login, 'S')", p);
}

// A real user: page, login screen, sign-in, then the clients screen; the two times in ms.
std::pair<double, double> realUser(unsigned port) {
    Page u(port, "127.0.0.2");
    if (!u.open() || !u.event({{"type", "ready"}})) return {-1, -1};
    const auto t = Clock::now();
    if (!u.signIn(kLogin, kPassword) || !u.ids.count("clientes")) return {-1, -1};
    const double signIn = msSince(t);
    const auto c = Clock::now();
    if (!u.event({{"type", "click"}, {"id", u.ids["clientes"]}}) || !u.ids.count("gridCliente")) return {signIn, -1};
    return {signIn, msSince(c)};
}

int attack(const Options& o, long pid) {
    Sampler sampler(pid);
    std::atomic<int> next{0}, failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < o.clients; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < o.pages;) {
                Page p(o.port);
                try {
                    if (!p.open() || !p.event({{"type", "ready"}})) ++failures;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& t : pool) t.join();
    pool.clear();
    std::printf("%d carregamentos da página com o primeiro evento em %.1f s (%d falhas); pico: %ld threads, %ld MiB\n",
                o.pages, msSince(start) / 1000, failures.load(), sampler.maxThreads(), sampler.maxRssMiB());

    sampler.reset();
    std::atomic<bool> stop{false};
    std::atomic<long> attempts{0}, reopened{0}, ended{0};
    for (int a = 0; a < o.attackers; ++a)
        pool.emplace_back([&, a] {
            unsigned serial = 0;
            std::unique_ptr<Page> p;
            while (!stop) {
                try {
                    if (o.rotate || !p || p->lastStatus != 200) {
                        // A fresh loopback address (and login) per attempt, when rotating.
                        const std::string source = o.rotate ? "127.1." + std::to_string(a) + "." + std::to_string(1 + serial % 250) : "";
                        p = std::make_unique<Page>(o.port, source);
                        if (!p->open() || !p->event({{"type", "ready"}})) {
                            ++reopened;
                            continue;
                        }
                    }
                    const std::string login = o.rotate ? "ATACANTE" + std::to_string(a) + "_" + std::to_string(serial) : "ATACANTE";
                    ++serial;
                    if (p->signIn(login, "errada" + std::to_string(serial))) ++attempts;
                    else ++ended;
                } catch (const std::exception&) {
                    p.reset();
                }
            }
        });
    std::vector<std::pair<double, double>> users;
    const auto attackStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    while (msSince(attackStart) < o.seconds * 1000.0 - 3000) {
        users.push_back(realUser(o.port));
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    stop = true;
    for (auto& t : pool) t.join();
    std::printf("%d laços de senha errada por %d s%s: %ld tentativas recusadas, %ld terminadas com a sessão (410), "
                "%ld páginas que falharam; pico: %ld threads, %ld MiB\n",
                o.attackers, o.seconds, o.rotate ? " (cada tentativa de um endereço e login novos)" : "",
                attempts.load(), ended.load(), reopened.load(), sampler.maxThreads(), sampler.maxRssMiB());
    double worstIn = 0, worstClients = 0;
    for (const auto& [in, clients] : users) {
        std::printf("  usuário real: entrada %.0f ms, tela de clientes %.0f ms\n", in, clients);
        worstIn = std::max(worstIn, in < 0 ? 1e9 : in);
        worstClients = std::max(worstClients, clients < 0 ? 1e9 : clients);
    }
    std::printf("pior entrada do usuário real: %.0f ms; pior abertura da tela de clientes: %.0f ms\n", worstIn, worstClients);
    return 0;
}

// Floods of page loads with their first event, while a real user opens a new page, signs in and
// opens the clients screen every second: first `pages` loads from `addresses` addresses (each a
// network of its own), `clients` at once; then one attacker reloading back to back for `seconds`.
int flood(const Options& o, long pid) {
    const long idleThreads = statusField(pid, "Threads:"), idleRss = statusField(pid, "VmRSS:") / 1024;
    Sampler sampler(pid);
    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<double> probes;  // the whole of each probe in ms; < 0: the user did not get in
    std::thread user([&] {
        while (!stop) {
            const auto t = Clock::now();
            const auto [in, clients] = realUser(o.port);
            {
                std::lock_guard<std::mutex> g(m);
                probes.push_back(in < 0 || clients < 0 ? -1 : msSince(t));
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    const auto address = [&](int i) {
        i %= std::max(1, o.addresses);
        return "127." + std::to_string(5 + i / 250) + "." + std::to_string(i % 250) + ".1";
    };
    std::atomic<int> next{0}, failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < o.clients; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < o.pages;) {
                Page p(o.port, address(i));
                try {
                    if (!p.open() || !p.event({{"type", "ready"}})) ++failures;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& t : pool) t.join();
    std::printf("%d carregamentos com o primeiro evento de %d endereços, %d de cada vez, em %.1f s (%d recusados)\n",
                o.pages, o.addresses, o.clients, msSince(start) / 1000, failures.load());
    long serial = 0, refused = 0;
    const auto attack = Clock::now();
    while (msSince(attack) < o.seconds * 1000.0) {
        Page p(o.port, address(static_cast<int>(serial)));
        try {
            if (!p.open() || !p.event({{"type", "ready"}})) ++refused;
        } catch (const std::exception&) {
            ++refused;
        }
        ++serial;
    }
    stop = true;
    user.join();
    std::printf("um atacante recarregando sem parar por %d s: %ld páginas (%ld recusadas)\n", o.seconds, serial, refused);
    std::vector<double> in;
    int out = 0;
    for (double p : probes) (p < 0 ? (void)++out : in.push_back(p));
    std::sort(in.begin(), in.end());
    const auto at = [&](double q) { return in.empty() ? 0.0 : in[static_cast<std::size_t>(q * (in.size() - 1))]; };
    std::printf("usuário real, %zu tentativas: %d sem entrar; página, entrada e tela de clientes: mediana %.0f ms, "
                "p95 %.0f ms, pior %.0f ms\n",
                probes.size(), out, at(0.5), at(0.95), in.empty() ? 0.0 : in.back());
    std::printf("servidor: ocioso %ld threads e %ld MiB; pico %ld threads e %ld MiB (+%ld MiB); mediana %ld MiB (+%ld MiB)\n",
                idleThreads, idleRss, sampler.maxThreads(), sampler.maxRssMiB(), sampler.maxRssMiB() - idleRss,
                sampler.medianRssMiB(), sampler.medianRssMiB() - idleRss);
    return out == 0 ? 0 : 1;
}

// `count` pages signed in as BENCH from `o.clients` threads, in order (null where one failed,
// counted in `failures`). `ownAddress`: each page from a loopback address of its own;
// `screens`: each then opens and closes every screen of the main menu once; `keepConnection`:
// else each page's connection goes (one address holds 64 at most) and the caller uses its own.
std::vector<std::unique_ptr<Page>> signInPages(const Options& o, int count, bool ownAddress, bool screens,
                                               bool keepConnection, int& failures) {
    std::vector<std::unique_ptr<Page>> pages(static_cast<std::size_t>(count));
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < o.clients; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < count;) {
                const std::string source =
                    ownAddress ? "127.4." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250) : std::string();
                auto p = std::make_unique<Page>(o.port, source);
                try {
                    bool ok = p->open() && p->event({{"type", "ready"}}) && p->signIn(kLogin, kPassword) &&
                              p->ids.count("pacotes");
                    const auto menu = p->ids;
                    for (const auto& [open, close] : kScreens) {
                        if (!ok || !screens) break;
                        ok = p->click(open) && p->click(close);
                        p->ids = menu;
                    }
                    if (!ok) {
                        ++failed;
                        continue;
                    }
                    if (!keepConnection) p->http.disconnect();
                    pages[static_cast<std::size_t>(i)] = std::move(p);
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    for (auto& t : pool) t.join();
    failures = failed;
    return pages;
}

int signedIn(const Options& o, long pid) {
    const long rssBefore = pid ? statusField(pid, "VmRSS:") : -1;
    const auto start = Clock::now();
    int signInFailures = 0;
    std::vector<std::unique_ptr<Page>> pages = signInPages(o, o.sessions, false, o.screens, false, signInFailures);
    std::atomic<int> failures{signInFailures};
    std::vector<std::thread> pool;
    const long rssAfter = pid ? statusField(pid, "VmRSS:") : -1;
    std::printf("%d sessões com entrada feita%s em %.1f s (%d falhas); servidor: %ld threads, RSS %ld MiB (antes %ld MiB), "
                "%.0f KiB por sessão\n",
                o.sessions, o.screens ? " e cada tela aberta e fechada" : "", msSince(start) / 1000, failures.load(),
                pid ? statusField(pid, "Threads:") : -1, rssAfter / 1024, rssBefore / 1024,
                static_cast<double>(rssAfter - rssBefore) / std::max(1, o.sessions - failures.load()));

    // Each client thread owns its share of the sessions, so no two post to one session.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(o.clients));
    std::atomic<long> requests{0};
    const auto end = Clock::now() + std::chrono::seconds(o.seconds);
    for (int t = 0; t < o.clients; ++t)
        pool.emplace_back([&, t] {
            vtest::HttpClient http(o.port);
            auto& mine = latencies[static_cast<std::size_t>(t)];
            while (Clock::now() < end)
                for (std::size_t i = static_cast<std::size_t>(t); i < pages.size() && Clock::now() < end;
                     i += static_cast<std::size_t>(o.clients)) {
                    Page* p = pages[i].get();
                    if (!p) continue;
                    const auto s = Clock::now();
                    const std::string body = "{\"seq\":" + std::to_string(++p->seq) + ",\"values\":{},\"event\":null}";
                    try {
                        if (http.request("POST", "/session/event",
                                         {{"Cookie", "UNI_GUI_SESSION_ID=" + p->cookie}, {"X-Vialuna-Token", p->token},
                                          {"Content-Type", "application/json"}},
                                         body)
                                .status != 200)
                            ++failures;
                    } catch (const std::exception&) {
                        http.disconnect();
                        ++failures;
                    }
                    mine.push_back(msSince(s));
                    ++requests;
                }
        });
    for (auto& t : pool) t.join();
    std::vector<double> all;
    for (auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
    std::printf("eventos vazios: %ld em %d s (%d clientes), falhas %d; p50 %.2f ms, p95 %.2f ms, p99 %.2f ms\n",
                requests.load(), o.seconds, o.clients, failures.load(), percentile(all, 0.5), percentile(all, 0.95),
                percentile(all, 0.99));
    return failures ? 1 : 0;
}


void fill() {
    const config::Settings s = config::fromEnvironment();
    db::Connection conn(s.db);
    if (!conn.query("select 1 from pacote limit 1").empty()) {
        std::printf("o banco %s já tem pacotes: nada foi gravado\n", s.db.name.c_str());
        return;
    }
    const auto t = Clock::now();
    bench::fillTenYears(conn);
    bench::fillSchedules(conn);
    conn.execute("analyze table pacote, forma_pacote, contrato, cliente, cliente_contrato, reserva, modeloonibus_contrato");
    std::printf("dez anos gravados em %s em %.1f s\n", s.db.name.c_str(), msSince(t) / 1000);
}

// The realistic mix. Each user runs on a thread of its own (a person at a browser): its actions
// one after another, a think time between them, its latencies kept by action.
int mix(const Options& o, long pid) {
    const std::vector<std::string> actions = {"abrir pacotes", "pesquisar pacotes", "fechar pacotes", "abrir contratos",
                                              "filtrar contratos", "abrir poltronas", "fechar poltronas",
                                              "fechar contratos"};
    const auto start = Clock::now();
    int failures = 0;
    std::vector<std::unique_ptr<Page>> users = signInPages(o, o.users, true, false, true, failures);
    std::vector<std::thread> pool;
    std::printf("%d usuários com entrada feita em %.1f s (%d falhas); servidor: %ld threads, RSS %ld MiB\n", o.users,
                msSince(start) / 1000, failures, pid ? statusField(pid, "Threads:") : -1,
                pid ? statusField(pid, "VmRSS:") / 1024 : -1);

    Sampler sampler(pid);
    std::mutex lock;
    std::map<std::string, std::vector<double>> times;
    std::atomic<long> done{0}, errors{0};
    const auto end = Clock::now() + std::chrono::seconds(o.seconds);
    for (int u = 0; u < o.users; ++u) {
        Page* p = users[static_cast<std::size_t>(u)].get();
        if (!p) continue;
        pool.emplace_back([&, p, u] {
            std::map<std::string, std::vector<double>> mine;
            // People neither start together nor think for the same time: the first actions are
            // spread over a whole round, and each pause lasts from half to one and a half think
            // times. Without that every user reached the same screen within the same second,
            // round after round, and the heaviest action was measured as a burst of all of them.
            std::mt19937 random(static_cast<unsigned>(u) + 1);
            std::uniform_int_distribution<int> pause(o.think / 2, o.think * 3 / 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(o.think) *
                                                                  static_cast<long>(actions.size()) * u /
                                                                  std::max(1, o.users)));
            // One of the active packages; every tenth of the data set has only cancelled contracts.
            int pacote = 1901 + u % 100;
            if (pacote % 10 == 0) --pacote;
            std::map<std::string, std::string> contratos;
            for (std::size_t step = 0; Clock::now() < end; step = (step + 1) % actions.size()) {
                const std::string& what = actions[step];
                const auto t = Clock::now();
                bool ok = false;
                try {
                    if (what == "abrir pacotes") {
                        ok = p->click("pacotes") && p->ids.count("gridPacote");
                    } else if (what == "pesquisar pacotes") {
                        ok = p->click("btnFiltrar", {{p->id("edtpesquisa"), "EXCURSÃO " + std::to_string(pacote / 10)}});
                    } else if (what == "fechar pacotes") {
                        ok = p->click("UniButton1");
                    } else if (what == "abrir contratos") {
                        ok = p->click("contratos") && p->ids.count("combopacotes");
                        contratos = p->ids;
                    } else if (what == "filtrar contratos") {
                        ok = p->click("filtrar", {{p->id("combopacotes"), pacote}});
                    } else if (what == "abrir poltronas") {
                        // The map is open when its own Fechar came with the reply.
                        ok = p->event({{"type", "select"}, {"id", p->id("UniDBGrid1")}, {"row", 0}}) &&
                             p->click("poltronas") && p->id("fechar") != contratos["fechar"];
                    } else if (what == "fechar poltronas") {
                        ok = p->click("fechar");
                        p->ids = contratos;
                    } else {
                        ok = p->click("fechar");
                    }
                } catch (const std::exception&) {
                    ok = false;
                }
                const double ms = msSince(t);
                if (!ok) {
                    // The page's state is unknown from here: this user stops.
                    if (errors++ == 0) std::printf("erro em \"%s\" (resposta %d)\n", what.c_str(), p->lastStatus);
                    break;
                }
                mine[what].push_back(ms);
                ++done;
                std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            }
            std::lock_guard<std::mutex> g(lock);
            for (auto& [k, v] : mine) times[k].insert(times[k].end(), v.begin(), v.end());
        });
    }
    for (auto& t : pool) t.join();
    std::printf("%ld ações em %d s (%ld com erro); pico do servidor: %ld threads, %ld MiB\n", done.load(), o.seconds,
                errors.load(), sampler.maxThreads(), sampler.maxRssMiB());
    double worst = 0;
    for (const std::string& what : actions) {
        std::vector<double>& v = times[what];
        std::printf("  %-20s n=%6zu  p50 %7.1f ms  p95 %7.1f ms  p99 %7.1f ms\n", what.c_str(), v.size(),
                    percentile(v, 0.5), percentile(v, 0.95), percentile(v, 0.99));
        worst = std::max(worst, percentile(v, 0.95));
    }
    std::printf("pior p95: %.1f ms\n", worst);
    return errors ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc > 1) o.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--rotate" || k == "--screens") {
            (k == "--rotate" ? o.rotate : o.screens) = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const long v = std::atol(argv[++i]);
        if (k == "--port") o.port = static_cast<unsigned>(v);
        else if (k == "--pages") o.pages = static_cast<int>(v);
        else if (k == "--attackers") o.attackers = static_cast<int>(v);
        else if (k == "--seconds") o.seconds = static_cast<int>(v);
        else if (k == "--sessions") o.sessions = static_cast<int>(v);
        else if (k == "--clients") o.clients = static_cast<int>(v);
        else if (k == "--users") o.users = static_cast<int>(v);
        else if (k == "--think") o.think = static_cast<int>(v);
        else if (k == "--addresses") o.addresses = static_cast<int>(v);
        else {
            std::cerr << "opção desconhecida: " << k << "\n";
            return 2;
        }
    }
    if (o.mode != "attack" && o.mode != "signed" && o.mode != "mix" && o.mode != "fill" && o.mode != "flood") {
        std::cerr << "uso: bench_server_load attack|flood|signed|fill|mix [opções]\n";
        return 2;
    }
    if (o.mode == "fill") {
        try {
            fill();
            return 0;
        } catch (const std::exception& e) {
            std::cerr << "dez anos: " << e.what() << "\n";
            return 1;
        }
    }
    const long pid = findServerPid(o.port);
    if (!pid) std::printf("processo do servidor não encontrado: sem números de threads e memória\n");
    try {
        ensureUser();
    } catch (const std::exception& e) {
        std::cerr << "usuário BENCH: " << e.what() << "\n";
        return 1;
    }
    if (o.mode == "mix") return mix(o, pid);
    if (o.mode == "flood") return flood(o, pid);
    return o.mode == "attack" ? attack(o, pid) : signedIn(o, pid);
}
