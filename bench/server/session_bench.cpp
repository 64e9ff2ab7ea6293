// Opens many browser sessions against a running server, keeps them alive, and measures the
// round-trip of an empty event and the server's resident memory per idle session.
//   bench_server_sessions [--port 8877] [--sessions 1000] [--clients 8] [--seconds 20] [--pid PID]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/listening_process.h"
#include "bench/support/measure.h"
#include "tests/server/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::findServerPid;
using bench::percentile;
using bench::statusField;

struct Options {
    unsigned port = 8877;
    int sessions = 1000;
    int clients = 8;
    int seconds = 20;
    // Zero means no process was given; main then looks one up from the port, and if that also
    // yields zero the memory figures are left out of the report.
    long pid = 0;
};

// Client side of one session. An empty cookie marks a session that never opened, and later phases
// skip it. Only one thread at a time may use a session, because seq is a plain counter.
struct Session {
    std::string cookie, token;
    long long seq = 0;
};

std::vector<std::pair<std::string, std::string>> headersOf(const Session& s) {
    return {{"Cookie", "UNI_GUI_SESSION_ID=" + s.cookie}, {"X-Vialuna-Token", s.token}, {"Content-Type", "application/json"}};
}

// The sequence number is incremented before sending, so a session's first event carries 1, and a
// number is used up even when the request throws. The event text is spliced in unquoted, so it
// must already be valid JSON, such as null or an object.
int eventStatus(vtest::HttpClient& http, Session& s, const char* event) {
    const std::string body = "{\"seq\":" + std::to_string(++s.seq) + ",\"values\":{},\"event\":" + event + "}";
    return http.request("POST", "/session/event", headersOf(s), body).status;
}

std::atomic<int> benchFailures{0};

// Runs `work(i)` for i in [0, n) on `threads` threads, each with its own connection.
template <class Work>
void parallel(int n, int threads, unsigned port, Work work) {
    // Shared by the workers: each fetch-and-increment hands out a different index, so no item runs
    // twice. Items run concurrently and in no fixed order, so work may touch only per-index or
    // atomic state.
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            vtest::HttpClient http(port);
            for (int i; (i = next++) < n;) {
                try {
                    work(http, i);
                } catch (const std::exception&) {
                    // An exception costs one item, not the thread. Dropping the connection keeps a
                    // half-finished exchange from spilling into the next item.
                    ++benchFailures;
                    http.disconnect();
                }
            }
        });
    for (auto& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const long v = std::atol(argv[i + 1]);
        if (k == "--port") o.port = static_cast<unsigned>(v);
        else if (k == "--sessions") o.sessions = static_cast<int>(v);
        else if (k == "--clients") o.clients = static_cast<int>(v);
        else if (k == "--seconds") o.seconds = static_cast<int>(v);
        else if (k == "--pid") o.pid = v;
        else {
            std::cerr << "opção desconhecida: " << k << "\n";
            return 2;
        }
    }
    if (!o.pid) o.pid = findServerPid(o.port);
    try {
        // Any reply will do, since the status is not looked at; only an exception means there is
        // no server.
        vtest::HttpClient probe(o.port);
        probe.request("GET", "/files/logo.jpg");
    } catch (const std::exception&) {
        std::cerr << "nenhum servidor em 127.0.0.1:" << o.port << "\n";
        return 1;
    }
    // Taken before any session is opened, as the baseline for the per-session memory figure.
    const long rssBefore = o.pid ? statusField(o.pid, "VmRSS:") : -1;

    std::vector<Session> sessions(static_cast<std::size_t>(o.sessions));
    std::atomic<int> failures{0};
    const auto openStart = Clock::now();
    // The worker's own connection goes unused here, because each session needs its own source
    // address: index 999, for example, uses 127.3.3.250. The ready event goes over that same
    // connection.
    parallel(o.sessions, o.clients, o.port, [&](vtest::HttpClient&, int i) {
        Session& s = sessions[static_cast<std::size_t>(i)];
        // Each session from a loopback address of its own: the server keeps only 30 sessions
        // that have not signed in per address.
        vtest::HttpClient http(o.port, "127.3." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250));
        const auto page = http.request("GET", "/");
        const std::string set = page.header("Set-Cookie");
        const auto at = page.body.find("\"token\":\"");
        // The cookie name and its equals sign take 19 characters and the value 32, so anything
        // shorter than 51 cannot hold a full identifier. Returning here leaves the cookie empty.
        if (page.status != 200 || set.size() < 51 || at == std::string::npos) {
            ++failures;
            return;
        }
        s.cookie = set.substr(19, 32);
        s.token = page.body.substr(at + 9, 32);
        if (eventStatus(http, s, "{\"type\":\"ready\"}") != 200) ++failures;
    });
    const double openSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
    // Gives the server two seconds without requests, so that the next readings describe idle
    // sessions.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long rssIdle = o.pid ? statusField(o.pid, "VmRSS:") : -1;
    const long threads = o.pid ? statusField(o.pid, "Threads:") : -1;

    // Empty events, round-robin over the sessions, one connection per client thread. Each thread
    // owns the sessions whose index it starts from modulo the client count, so no two threads
    // ever post to one session (its sequence numbers would race).
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(o.clients));
    std::atomic<long> requests{0};
    const auto runStart = Clock::now();
    const auto runEnd = runStart + std::chrono::seconds(o.seconds);
    std::vector<std::thread> pool;
    const std::size_t clients = static_cast<std::size_t>(o.clients);
    for (int t = 0; t < o.clients; ++t)
        pool.emplace_back([&, t] {
            vtest::HttpClient http(o.port);
            // Each thread appends to its own vector, so no lock is needed; the vectors are merged
            // after the join.
            auto& mine = latencies[static_cast<std::size_t>(t)];
            const std::size_t first = static_cast<std::size_t>(t);
            // With more clients than sessions the surplus threads have nothing to do. Past this
            // check owned is at least 1, so the modulo below never divides by zero.
            if (first >= sessions.size()) return;
            // Rounded-up count of the indices first, first + clients, and so on. With 10 sessions
            // and 4 clients, thread 1 owns 3 (1, 5, 9) and thread 2 owns 2 (2, 6).
            const std::size_t owned = (sessions.size() - first + clients - 1) / clients;
            for (std::size_t k = 0; Clock::now() < runEnd; ++k) {
                const std::size_t i = first + (k % owned) * clients;
                Session& s = sessions[i];
                if (s.cookie.empty()) continue;
                const auto start = Clock::now();
                // Stays 0 if the request throws, so the check below counts that as a failure too.
                int status = 0;
                try {
                    // Each session also sends its keep-alive now and then, as its page would.
                    if (k / owned % 4 == 1 && i % 50 == 0)
                        http.request("POST", "/session/keepalive", headersOf(s));
                    status = eventStatus(http, s, "null");
                } catch (const std::exception&) {
                    http.disconnect();
                }
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (status != 200) ++failures;
                ++requests;
            }
        });
    for (auto& t : pool) t.join();
    const double runSeconds = std::chrono::duration<double>(Clock::now() - runStart).count();

    // Sessions still held: each answers one more empty event.
    std::atomic<int> held{0};
    // Indices are handed out afresh here, so a session may change threads; that is sound only
    // because the earlier pool has been joined. A refused event lowers the held count without
    // adding a failure.
    parallel(o.sessions, o.clients, o.port, [&](vtest::HttpClient& http, int i) {
        Session& s = sessions[static_cast<std::size_t>(i)];
        if (!s.cookie.empty() && eventStatus(http, s, "null") == 200) ++held;
    });

    std::vector<double> all;
    for (auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
    std::cout << "sessões abertas:            " << o.sessions << " em " << openSeconds << " s\n";
    std::cout << "sessões mantidas ao final:  " << held << "\n";
    // Added after the last parallel run, so exceptions from both the opening and the final check
    // are included.
    failures += benchFailures;
    std::cout << "falhas:                     " << failures << "\n";
    std::cout << "eventos vazios:             " << requests << " em " << runSeconds << " s = "
              << static_cast<long>(requests / runSeconds) << " req/s (" << o.clients << " clientes)\n";
    std::cout << "latência p50 / p95 / p99:   " << percentile(all, 0.50) << " / " << percentile(all, 0.95) << " / "
              << percentile(all, 0.99) << " ms\n";
    if (o.pid) {
        std::cout << "servidor (pid " << o.pid << "): RSS " << rssBefore / 1024 << " MiB antes, " << rssIdle / 1024
                  << " MiB com as sessões ociosas, " << threads << " threads\n";
        // VmRSS is in KiB, so growth of 50000 over 1000 sessions prints 50. The max avoids
        // dividing by zero when no sessions were requested.
        std::cout << "memória residente por sessão ociosa: " << (rssIdle - rssBefore) / std::max(1, o.sessions) << " KiB\n";
    } else {
        std::cout << "processo do servidor não encontrado: sem números de memória (use --pid)\n";
    }
    return failures ? 1 : 0;
}
