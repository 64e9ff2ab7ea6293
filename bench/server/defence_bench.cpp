// The attacks the server must hold against, each run against a running server with its figures.
//
//   bench_server_defence storm       [--port 8877] [--attackers 32] [--seconds 60]
//       32 loops guessing BENCH's password from 32 other addresses, writing the login in every
//       way the database takes as BENCH ("BENCH ", "BÉNCH", "bench") and signing in as
//       themselves (BENCH2) between guesses; meanwhile BENCH's own browser (it signed in once
//       before) and a browser new to BENCH sign in every 2 s. Prints the guesses that reached
//       the password check per minute and both users' times.
//   bench_server_defence biglogin    [--port 8877] [--pages 300]
//       that many sign-ins with a 1 MB login, and as many pages parking 1 MB in each box.
//   bench_server_defence pages       [--port 8877] [--pages 6000] [--addresses 200]
//       page loads with their first event from many addresses; the pages and threads held, and
//       whether a real user still loads the page and signs in.
//   bench_server_defence office      [--port 8877] [--pages 30]
//       a colleague's login page on a shared address while that many pages load from it.
//   bench_server_defence uploads     [--port 8877] [--pages 150]
//       16 MB uploads from that many pages not signed in, and from a signed-in one whose
//       screen asked for no file.
//   bench_server_defence connections [--port 8877] [--connections 20000] [--addresses 80]
//       idle, header-trickling and kept-alive connections, a third each, then a real user.
//   bench_server_defence account     [--port 8877] [--sessions 2000]
//       one account signing in that many times; then whether a new page is served.
//
// Users BENCH (password "Bench#2024") and BENCH2 ("Bench2#2024") are added to the server's
// database (VIALUNA_DB_* as for the server) when missing. Talks to the loopback only (its own
// addresses 127.x.y.z); every loop is bounded in count and time and stops by itself. The server's
// address limits need the loopback's addresses: run it against a server you restart afterwards.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/listening_process.h"
#include "bench/support/measure.h"
#include "config/settings.h"
#include "db/connection.h"
#include "session/password.h"
#include "tests/server/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::findServerPid;
using bench::statusField;
using Json = nlohmann::json;

struct Options {
    std::string mode;
    unsigned port = 8877;
    int attackers = 32;
    int seconds = 60;
    int pages = -1;
    int addresses = -1;
    int connections = 20000;
    int sessions = 2000;
};

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string loopback(int n) { return "127." + std::to_string(10 + n / 62500) + "." + std::to_string(n / 250 % 250) + "." + std::to_string(1 + n % 250); }

// One browser: its page over its own connection, its cookies, the controls by name.
struct Page {
    explicit Page(unsigned port, std::string source = {}) : http(port, std::move(source)) {}
    vtest::HttpClient http;
    std::string cookie, token, device;  // the session cookie, the page's token, the device mark
    long long seq = 0;
    std::map<std::string, std::string> ids;
    std::vector<std::string> messages;
    int lastStatus = 0;

    std::string cookies() const {
        return "UNI_GUI_SESSION_ID=" + cookie + (device.empty() ? std::string() : "; VIALUNA_DISPOSITIVO=" + device);
    }
    void take(const vtest::HttpReply& r) {
        for (const auto& [k, v] : r.headers) {
            if (strcasecmp(k.c_str(), "Set-Cookie") != 0) continue;
            if (v.rfind("VIALUNA_DISPOSITIVO=", 0) == 0) device = v.substr(20, v.find(';') - 20);
        }
    }
    bool open() {
        const auto r = http.request("GET", "/", {{"Cookie", cookies()}});
        lastStatus = r.status;
        take(r);
        const std::string set = r.header("Set-Cookie");
        const auto at = r.body.find("\"token\":\"");
        if (r.status != 200 || set.size() < 51 || at == std::string::npos) return false;
        cookie = set.substr(19, 32);
        token = r.body.substr(at + 9, 32);
        seq = 0;
        ids.clear();
        return true;
    }
    void collect(const Json& spec) {
        if (spec.contains("name") && spec["name"].is_string() && spec.contains("id"))
            ids[spec["name"].get<std::string>()] = spec["id"].get<std::string>();
        for (const auto& c : spec.value("children", Json::array())) collect(c);
    }
    bool event(const Json& ev, const Json& values = Json::object()) {
        const std::string body = Json{{"seq", ++seq}, {"values", values}, {"event", ev}}.dump();
        const auto r = http.request("POST", "/session/event",
                                    {{"Cookie", cookies()}, {"X-Vialuna-Token", token}, {"Content-Type", "application/json"}},
                                    body);
        lastStatus = r.status;
        take(r);
        messages.clear();
        if (r.status != 200) return false;
        const Json reply = Json::parse(r.body, nullptr, false);
        for (const auto& op : reply.value("ops", Json::array())) {
            const std::string kind = op.value("op", "");
            if (kind == "form") collect(op["form"]);
            if (kind == "message" || kind == "alert") messages.push_back(op.value("text", ""));
        }
        return true;
    }
    bool ready() { return open() && event({{"type", "ready"}}); }
    bool signIn(const std::string& login, const std::string& password) {
        if (!ids.count("usuario") || !ids.count("UniBitBtn1")) return false;
        return event({{"type", "click"}, {"id", ids["UniBitBtn1"]}}, {{ids["usuario"], login}, {ids["senha"], password}});
    }
    bool signedIn() const { return ids.count("clientes") > 0; }
};

void ensureUser(db::Connection& conn, const std::string& login, const std::string& password) {
    db::Params p;
    p.add("login").setString(login);
    if (!conn.query("select 1 from usuario where login = '" + login + "'").empty()) return;
    p.add("senha").setString(session::hashPassword(password));
    conn.run("insert into usuario (login, senha, ativo, nome, supervisor) values (:login, :senha, 'S', :login, 'N')", p);
}

long descriptors(long pid) {
    if (!pid) return -1;
    std::error_code ec;
    long n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

long threads(long pid) { return pid ? statusField(pid, "Threads:") : -1; }
long rssMiB(long pid) { return pid ? statusField(pid, "VmRSS:") / 1024 : -1; }

// A sign-in from a fresh page of `page`'s browser; the time in ms, or -1 when it did not sign in.
double timedSignIn(Page& page, const std::string& login, const std::string& password) {
    try {
        if (!page.ready()) return -1;
        const auto t = Clock::now();
        if (!page.signIn(login, password) || !page.signedIn()) return -1;
        return msSince(t);
    } catch (const std::exception&) {
        return -1;
    }
}

int storm(const Options& o, long pid) {
    // BENCH's own browser signs in once before: from then on it carries BENCH's mark.
    Page known(o.port, "127.0.0.2");
    if (timedSignIn(known, "BENCH", "Bench#2024") < 0 || known.device.empty()) {
        std::printf("o navegador do usuário BENCH não entrou antes do ataque\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    std::atomic<long> checked{0}, refused{0}, ownSignIns{0};
    std::mutex m;
    std::vector<double> checkTimes;  // seconds since the start, when each checked guess was answered
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    const char* variants[] = {"BENCH", "BENCH ", "BÉNCH", "bench", "Bench  "};
    for (int a = 0; a < o.attackers; ++a)
        pool.emplace_back([&, a] {
            Page p(o.port, loopback(1000 + a));
            for (long n = 0; !stop && msSince(start) < o.seconds * 1000.0; ++n) {
                try {
                    if (p.lastStatus != 200 || !p.ids.count("usuario"))
                        if (!p.ready()) continue;
                    // Every fifth try the insider signs in as himself, on a page of its own.
                    if (n % 5 == 4) {
                        Page own(o.port, loopback(1000 + a));
                        if (timedSignIn(own, "BENCH2", "Bench2#2024") >= 0) ++ownSignIns;
                        continue;
                    }
                    if (!p.signIn(variants[n % 5], "errada" + std::to_string(n))) continue;
                    const double at = msSince(start) / 1000;  // the password was checked by now
                    if (!p.messages.empty() && p.messages[0] == "Usuário ou senha incorretos!") {
                        ++checked;
                        std::lock_guard lk(m);
                        checkTimes.push_back(at);
                    } else {
                        ++refused;
                    }
                } catch (const std::exception&) {
                    p.lastStatus = 0;
                }
            }
        });
    std::vector<double> knownTimes, newTimes;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    while (msSince(start) < o.seconds * 1000.0 - 3000) {
        Page again(o.port, loopback(5000 + static_cast<int>(knownTimes.size())));
        again.device = known.device;
        knownTimes.push_back(timedSignIn(again, "BENCH", "Bench#2024"));
        Page stranger(o.port, loopback(6000 + static_cast<int>(newTimes.size())));
        newTimes.push_back(timedSignIn(stranger, "BENCH", "Bench#2024"));
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    stop = true;
    for (auto& t : pool) t.join();
    // Guesses per sliding minute: the most in any 60 s.
    std::sort(checkTimes.begin(), checkTimes.end());
    std::size_t worst = 0;
    for (std::size_t i = 0, j = 0; i < checkTimes.size(); ++i) {
        while (checkTimes[i] - checkTimes[j] >= 60) ++j;
        worst = std::max(worst, i - j + 1);
    }
    std::printf("%d laços contra BENCH por %d s (variantes do login, entradas próprias entre as tentativas): "
                "%ld senhas conferidas, %ld recusadas sem conferir, %ld entradas próprias; no pior minuto %zu conferidas\n",
                o.attackers, o.seconds, checked.load(), refused.load(), ownSignIns.load(), worst);
    const auto show = [](const char* who, const std::vector<double>& times) {
        double worstMs = 0;
        int failed = 0;
        for (double t : times) {
            if (t < 0) ++failed;
            else worstMs = std::max(worstMs, t);
        }
        std::printf("  %s: %zu entradas, %d recusadas, pior %.0f ms\n", who, times.size(), failed, worstMs);
    };
    show("navegador conhecido de BENCH", knownTimes);
    show("navegador novo", newTimes);
    std::printf("servidor: %ld threads, %ld MiB\n", threads(pid), rssMiB(pid));
    return 0;
}

int bigLogin(const Options& o, long pid) {
    const int n = o.pages < 0 ? 300 : o.pages;
    const std::string huge(1000000, 'A');  // 1 MB: what a request body may carry
    const long before = rssMiB(pid);
    int refusedMessages = 0, failed = 0;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        Page p(o.port, loopback(i));
        try {
            if (!p.ready() || !p.signIn(huge, "errada")) {
                ++failed;
                continue;
            }
            if (!p.messages.empty() && p.messages[0].find("aceita no máximo") != std::string::npos) ++refusedMessages;
            // The boxes parked full, one after the other, without a click.
            p.event(nullptr, {{p.ids["usuario"], huge}});
            p.event(nullptr, {{p.ids["senha"], huge}});
        } catch (const std::exception&) {
            ++failed;
        }
    }
    std::printf("%d entradas com login de 1 MB e %d páginas com 1 MB em cada caixa em %.1f s: %d recusadas com a mensagem, "
                "%d falhas; servidor %ld MiB antes, %ld MiB depois\n",
                n, n, msSince(start) / 1000, refusedMessages, failed, before, rssMiB(pid));
    return 0;
}

int pages(const Options& o, long pid) {
    const int n = o.pages < 0 ? 6000 : o.pages, addresses = o.addresses < 0 ? 200 : o.addresses;
    std::atomic<int> next{0}, loaded{0}, busy{0}, failed{0};
    const long before = threads(pid);
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < n;) {
                Page p(o.port, loopback(i % addresses));
                try {
                    if (p.ready()) ++loaded;
                    else if (p.lastStatus == 503) ++busy;
                    else ++failed;
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    for (auto& t : pool) t.join();
    std::printf("%d páginas com o primeiro evento de %d endereços em %.1f s: %d servidas, %d com 503, %d falhas; "
                "servidor: %ld threads (antes %ld), %ld MiB\n",
                n, addresses, msSince(start) / 1000, loaded.load(), busy.load(), failed.load(), threads(pid), before,
                rssMiB(pid));
    // A real user asks every 5 s, up to 3 minutes, until a page of the flood has been idle long
    // enough to give way.
    const auto after = Clock::now();
    for (;;) {
        Page user(o.port, "127.0.0.2");
        const double in = timedSignIn(user, "BENCH", "Bench#2024");
        std::printf("usuário real %.0f s depois: página %d, entrada %.0f ms\n", msSince(after) / 1000, user.lastStatus, in);
        if (in >= 0 || msSince(after) > 180000) break;
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    std::printf("servidor: %ld threads, %ld MiB\n", threads(pid), rssMiB(pid));
    return 0;
}

int office(const Options& o, long) {
    const int n = o.pages < 0 ? 30 : o.pages;
    Page colleague(o.port, "127.0.0.3");
    if (!colleague.ready()) return 1;
    int served = 0;
    for (int i = 0; i < n; ++i) {
        Page p(o.port, "127.0.0.3");
        served += p.ready() ? 1 : 0;
        if (i % 10 == 0) colleague.event(nullptr);  // the colleague is typing
    }
    const bool in = colleague.signIn("BENCH", "Bench#2024") && colleague.signedIn();
    std::printf("%d páginas do mesmo endereço (%d servidas); a página de login do colega: status %d, entrada %s\n", n,
                served, colleague.lastStatus, in ? "feita" : "recusada");
    return 0;
}

// Sends an upload's header (and no body); the status the server answered.
int uploadStatus(unsigned port, const std::string& source, const Page& p, std::size_t bytes) {
    vtest::HttpClient raw(port, source);
    const std::string head = "POST /session/upload?seq=" + std::to_string(p.seq + 1) + "&control=x&name=a.bin HTTP/1.1\r\n"
                             "Host: x\r\nContent-Length: " + std::to_string(bytes) + "\r\nCookie: " + p.cookies() +
                             "\r\nX-Vialuna-Token: " + p.token + "\r\n\r\n";
    const std::string reply = raw.raw(head, 5000);
    return reply.size() > 12 ? std::atoi(reply.substr(9, 3).c_str()) : 0;
}

int uploads(const Options& o, long) {
    const int n = o.pages < 0 ? 150 : o.pages;
    std::map<int, int> statuses;
    for (int i = 0; i < n; ++i) {
        Page p(o.port, loopback(i));
        if (!p.ready()) continue;
        ++statuses[uploadStatus(o.port, loopback(i), p, 16 * 1024 * 1024)];
    }
    std::printf("%d páginas sem entrada enviando 16 MB:", n);
    for (const auto& [s, k] : statuses) std::printf(" %d x %d", k, s);
    Page in(o.port, "127.0.0.2");
    timedSignIn(in, "BENCH", "Bench#2024");
    std::printf("; com entrada, sem tela de envio: %d\n", uploadStatus(o.port, "127.0.0.2", in, 16 * 1024 * 1024));
    return 0;
}

int connections(const Options& o, long pid) {
    const int addresses = o.addresses < 0 ? 80 : o.addresses;
    std::vector<int> fds;
    fds.reserve(static_cast<std::size_t>(o.connections));
    int refused = 0;
    const auto start = Clock::now();
    for (int i = 0; i < o.connections && msSince(start) < 120000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) break;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, loopback(i % addresses).c_str(), &from.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(o.port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            ++refused;
            continue;
        }
        // A third say nothing, a third trickle a header, a third finish a request and stay.
        if (i % 3 == 1) ::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        if (i % 3 == 2) ::send(fd, "GET /files/logo.jpg HTTP/1.1\r\nHost: x\r\n\r\n", 41, MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    std::printf("%zu conexões abertas de %d endereços em %.1f s (%d recusadas na hora); o servidor mantém %ld descritores\n",
                fds.size(), addresses, msSince(start) / 1000, refused, descriptors(pid));
    double worst = 0;
    int failed = 0;
    for (int i = 0; i < 5; ++i) {
        Page user(o.port, "127.0.0.2");
        const double t = timedSignIn(user, "BENCH", "Bench#2024");
        if (t < 0) ++failed;
        worst = std::max(worst, t);
    }
    std::printf("usuário real: 5 entradas, %d falhas, pior %.0f ms\n", failed, worst);
    for (int fd : fds) ::close(fd);
    return 0;
}

int account(const Options& o, long pid) {
    std::vector<std::unique_ptr<Page>> kept;
    int in = 0;
    const auto start = Clock::now();
    for (int i = 0; i < o.sessions && msSince(start) < 600000; ++i) {
        auto p = std::make_unique<Page>(o.port, loopback(i % 200));
        if (timedSignIn(*p, "BENCH2", "Bench2#2024") >= 0) ++in;
        p->http.disconnect();
        kept.push_back(std::move(p));
    }
    int alive = 0;
    for (auto& p : kept) {
        try {
            alive += p->event(nullptr) ? 1 : 0;
        } catch (const std::exception&) {
        }
        p->http.disconnect();
    }
    Page other(o.port, "127.0.0.2");
    const double t = timedSignIn(other, "BENCH", "Bench#2024");
    std::printf("BENCH2 entrou %d vezes em %.1f s; sessões dele ainda vivas: %d; outro usuário: página %d, entrada %s "
                "(%.0f ms); servidor %ld threads, %ld MiB\n",
                in, msSince(start) / 1000, alive, other.lastStatus, t < 0 ? "recusada" : "feita", t, threads(pid),
                rssMiB(pid));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc > 1) o.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const long v = std::atol(argv[i + 1]);
        if (k == "--port") o.port = static_cast<unsigned>(v);
        else if (k == "--attackers") o.attackers = static_cast<int>(v);
        else if (k == "--seconds") o.seconds = static_cast<int>(v);
        else if (k == "--pages") o.pages = static_cast<int>(v);
        else if (k == "--addresses") o.addresses = static_cast<int>(v);
        else if (k == "--connections") o.connections = static_cast<int>(v);
        else if (k == "--sessions") o.sessions = static_cast<int>(v);
        else {
            std::cerr << "opção desconhecida: " << k << "\n";
            return 2;
        }
    }
    const std::map<std::string, int (*)(const Options&, long)> modes = {
        {"storm", storm}, {"biglogin", bigLogin}, {"pages", pages},     {"office", office},
        {"uploads", uploads}, {"connections", connections}, {"account", account}};
    const auto mode = modes.find(o.mode);
    if (mode == modes.end()) {
        std::cerr << "uso: bench_server_defence storm|biglogin|pages|office|uploads|connections|account [opções]\n";
        return 2;
    }
    const long pid = findServerPid(o.port);
    if (!pid) std::printf("processo do servidor não encontrado: sem números de threads e memória\n");
    try {
        db::Connection conn(config::fromEnvironment().db);
        ensureUser(conn, "BENCH", "Bench#2024");
        ensureUser(conn, "BENCH2", "Bench2#2024");
    } catch (const std::exception& e) {
        std::cerr << "usuários BENCH: " << e.what() << "\n";
        return 1;
    }
    return mode->second(o, pid);
}
