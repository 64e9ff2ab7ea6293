// Static files side by side with nginx, and what the login page's first load transfers.
//
//   bench_server_static [--port 8877] [--files build/files] [--seconds 3] [--rounds 3]
//                       [--connections 1,16,64] [--nginx-cores C] [--load-cores C]
//
// Starts Debian's nginx (scripts/bench_packages.sh installs it, with wrk and ab) on a free
// loopback port, two workers, over a copy of the same files folder in which every file the
// server compresses has its .gz beside it holding the server's own compressed bytes
// (gzip_static: neither compresses per request). nginx runs on the server's own cores unless
// --nginx-cores says otherwise; wrk, the load, on --load-cores (default: this process's cores
// less the server's). For each file, with and without gzip, at each number of kept-alive
// connections, the two are measured in turn, `rounds` times (medians; the ratio is the median of
// each round's), with the processor time each spent per request. Then ab -k (HTTP/1.0 with keep-alive) against both, and the login
// page's first load as a browser makes it, with the bytes on the wire. Talks to the loopback
// only; stops nginx and itself.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/cores.h"
#include "bench/support/listening_process.h"
#include "tests/server/http_client.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    unsigned port = 8877;
    fs::path files = "build/files";
    int seconds = 3;
    int rounds = 3;
    std::vector<int> connections{1, 16, 64};
    std::string nginxCores, loadCores;
};

// The files a browser fetches, by their path below the folder.
const char* const kFiles[] = {"js/forms.js", "font-awesome-4.7.0/css/font-awesome.min.css", "vialuna-login.jpeg"};

// nginx over a copy of the files folder, for as long as the object lives.
class Nginx {
public:
    Nginx(const fs::path& files, const std::string& cores, unsigned serverPort, const std::string& prefix) {
        std::string binary;
        for (const char* c : {"/usr/sbin/nginx", "/usr/bin/nginx"})
            if (fs::exists(c)) binary = c;
        if (binary.empty()) return;
        dir_ = fs::temp_directory_path() / ("vialuna-nginx-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy(files, dir_ / "files", fs::copy_options::recursive);
        // The server's compressed bytes, for gzip_static: the same bodies on the wire.
        vtest::HttpClient server(serverPort);
        for (const auto& entry : fs::recursive_directory_iterator(dir_ / "files")) {
            if (!entry.is_regular_file()) continue;
            const std::string rel = entry.path().lexically_relative(dir_ / "files").string();
            const auto r = server.request("GET", prefix + rel, {{"Accept-Encoding", "gzip"}});
            if (r.status == 200 && r.header("Content-Encoding") == "gzip")
                std::ofstream(entry.path().string() + ".gz", std::ios::binary) << r.body;
        }
        port_ = vtest::freePort();
        const std::string d = dir_.string();
        std::ofstream(dir_ / "nginx.conf")
            << "worker_processes 2;\nuser root;\ndaemon off;\npid " << d << "/nginx.pid;\nerror_log " << d
            << "/error.log;\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n  sendfile on;\n"
            << "  tcp_nopush on;\n  tcp_nodelay on;\n  keepalive_requests 1000000;\n"
            << "  types { text/css css; text/javascript js; application/font woff2 woff ttf; image/jpeg jpeg jpg; }\n"
            << "  gzip off;\n  gzip_static on;\n  open_file_cache max=100;\n"
            << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
            << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
            << "  scgi_temp_path " << d << "/scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << d << "/files;\n  }\n}\n";
        pid_ = bench::spawnOn({binary, "-c", d + "/nginx.conf", "-p", d}, cores);
        for (int i = 0; i < 100 && pid_; ++i) {
            try {
                vtest::HttpClient probe(port_);
                if (probe.request("GET", "/js/forms.js").status == 200) return;
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::cerr << "nginx não respondeu (veja " << d << "/error.log)\n";
        stop();
    }
    ~Nginx() {
        stop();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    bool running() const { return pid_ > 0; }
    unsigned port() const { return port_; }
    // The master and its workers.
    std::vector<long> pids() const {
        std::vector<long> out{pid_};
        std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
        for (long p; in >> p;) out.push_back(p);
        return out;
    }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    fs::path dir_;
    unsigned port_ = 0;
    pid_t pid_ = 0;
};

struct Measure {
    double rps = 0;
    double userUs = 0, sysUs = 0;  // processor time per request
    std::size_t bytes = 0;         // the body's size
};

double sumCpu(const std::vector<long>& pids, bool user) {
    double s = 0;
    for (long p : pids) {
        const auto [u, k] = bench::cpuSeconds(p);
        s += user ? u : k;
    }
    return s;
}

// wrk's figures for one address, and the processor time the serving processes spent meanwhile.
Measure measure(unsigned port, const std::string& path, bool gzip, int connections, const std::vector<long>& pids,
                const Options& o, int loadThreads) {
    Measure m;
    vtest::HttpClient probe(port);
    std::vector<std::pair<std::string, std::string>> headers;
    if (gzip) headers.emplace_back("Accept-Encoding", "gzip");
    m.bytes = probe.request("GET", path, headers).body.size();
    probe.disconnect();
    std::vector<std::string> argv{"wrk", "-t", std::to_string(std::min(connections, loadThreads)), "-c",
                                  std::to_string(connections), "-d", std::to_string(o.seconds) + "s"};
    if (gzip) argv.insert(argv.end(), {"-H", "Accept-Encoding: gzip"});
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    const double u0 = sumCpu(pids, true), s0 = sumCpu(pids, false);
    const std::string out = bench::runOn(argv, o.loadCores);
    const double u1 = sumCpu(pids, true), s1 = sumCpu(pids, false);
    std::smatch match;
    if (std::regex_search(out, match, std::regex("Requests/sec:\\s+([0-9.]+)"))) m.rps = std::stod(match[1]);
    long requests = 0;
    if (std::regex_search(out, match, std::regex("([0-9]+) requests in"))) requests = std::stol(match[1]);
    if (std::regex_search(out, match, std::regex("Non-2xx or 3xx responses: ([0-9]+)")))
        std::printf("    (%s respostas que não são 200)\n", match[1].str().c_str());
    if (requests > 0) {
        m.userUs = (u1 - u0) * 1e6 / static_cast<double>(requests);
        m.sysUs = (s1 - s0) * 1e6 / static_cast<double>(requests);
    }
    return m;
}

Measure median(std::vector<Measure> v) {
    std::sort(v.begin(), v.end(), [](const Measure& a, const Measure& b) { return a.rps < b.rps; });
    return v[v.size() / 2];
}

// ab -k: HTTP/1.0 requests asking to keep the connection.
void http10(unsigned port, const std::string& path, const Options& o, const char* who) {
    if (!fs::exists("/usr/bin/ab")) return;
    const std::string out = bench::runOn({"timeout", "30", "ab", "-q", "-k", "-n", "20000", "-c", "16", "-H",
                                          "Accept-Encoding: gzip", "http://127.0.0.1:" + std::to_string(port) + path},
                                         o.loadCores);
    std::smatch m;
    const auto field = [&](const char* re) {
        return std::regex_search(out, m, std::regex(re)) ? m[1].str() : std::string("?");
    };
    std::printf("ab -k (HTTP/1.0, 16 conexões) %-7s %s pedidos completos, %s com keep-alive, %s falhas, %s req/s\n", who,
                field("Complete requests:\\s+([0-9]+)").c_str(), field("Keep-Alive requests:\\s+([0-9]+)").c_str(),
                field("Failed requests:\\s+([0-9]+)").c_str(), field("Requests per second:\\s+([0-9.]+)").c_str());
}

// The wire size of a reply: status line and headers as sent, and the body.
std::size_t wireSize(const vtest::HttpReply& r) {
    std::size_t n = 17 + 2;  // "HTTP/1.1 200 OK\r\n" and the blank line
    for (const auto& [k, v] : r.headers) n += k.size() + v.size() + 4;
    return n + r.body.size();
}

void firstLoad(const Options& o) {
    vtest::HttpClient c(o.port);
    const std::vector<std::pair<std::string, std::string>> gz{{"Accept-Encoding", "gzip, deflate, br"}};
    const auto page = c.request("GET", "/", gz);
    std::size_t total = wireSize(page);
    int requests = 1;
    std::printf("  %-70s %7zu bytes\n", "/", wireSize(page));
    // What the page links: the page is compressed, so look into the plain copy for the addresses.
    const auto plain = c.request("GET", "/");
    std::set<std::string> urls;
    const std::regex ref("(?:href|src)=\"(/[^\"]+)\"");
    for (std::sregex_iterator it(plain.body.begin(), plain.body.end(), ref), end; it != end; ++it) urls.insert((*it)[1]);
    std::string prefix;
    std::smatch m;
    if (std::regex_search(plain.body, m, std::regex("\"assets\":\"([^\"]+)\""))) prefix = m[1];
    std::vector<std::string> order(urls.begin(), urls.end());
    // The font the style sheet names (a browser takes the woff2), and the login screen's picture.
    for (const auto& u : urls)
        if (u.find("font-awesome.min.css") != std::string::npos)
            order.push_back(u.substr(0, u.find("css/font-awesome")) + "fonts/fontawesome-webfont.woff2");
    order.push_back(prefix.empty() ? "/files/vialuna-login.jpeg" : prefix + "vialuna-login.jpeg");
    for (const auto& u : order) {
        const auto r = c.request("GET", u, gz);
        total += wireSize(r);
        ++requests;
        std::printf("  %-70s %7zu bytes%s\n", u.c_str(), wireSize(r), r.header("Content-Encoding") == "gzip" ? " (gzip)" : "");
    }
    std::printf("primeira carga da tela de entrada: %zu bytes (%.1f KiB) em %d pedidos\n", total, total / 1024.0, requests);
    std::printf("carga seguinte: só a página (%zu bytes); o resto tem cache imutável de um ano\n", wireSize(page));
}

std::vector<int> numbers(const std::string& list) {
    std::vector<int> out;
    std::stringstream ss(list);
    for (std::string item; std::getline(ss, item, ',');)
        if (!item.empty()) out.push_back(std::stoi(item));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--port") o.port = static_cast<unsigned>(std::stoul(v));
        else if (k == "--files") o.files = v;
        else if (k == "--seconds") o.seconds = std::stoi(v);
        else if (k == "--rounds") o.rounds = std::max(1, std::stoi(v));
        else if (k == "--connections") o.connections = numbers(v);
        else if (k == "--nginx-cores") o.nginxCores = v;
        else if (k == "--load-cores") o.loadCores = v;
        else {
            std::cerr << "opção desconhecida: " << k << "\n";
            return 2;
        }
    }
    std::string prefix;
    try {
        vtest::HttpClient probe(o.port);
        const auto page = probe.request("GET", "/");
        std::smatch m;
        if (std::regex_search(page.body, m, std::regex("\"assets\":\"([^\"]+)\""))) prefix = m[1];
    } catch (const std::exception&) {
        std::cerr << "nenhum servidor em 127.0.0.1:" << o.port << "\n";
        return 1;
    }
    // The server's versioned address, as the page links its files.
    if (prefix.empty()) prefix = "/files/";
    const long serverPid = bench::findServerPid(o.port);
    const std::string serverCores = serverPid ? bench::coresOf(serverPid) : std::string();
    if (o.nginxCores.empty()) o.nginxCores = serverCores;
    if (o.loadCores.empty()) {
        cpu_set_t mine, theirs = bench::parseCores(serverCores);
        sched_getaffinity(0, sizeof mine, &mine);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &theirs) && CPU_COUNT(&mine) > 1) CPU_CLR(c, &mine);
        o.loadCores = bench::coresText(mine);
    }
    const cpu_set_t load = bench::parseCores(o.loadCores);
    const int loadThreads = CPU_COUNT(&load);
    if (!fs::exists("/usr/bin/wrk")) {
        std::cerr << "wrk ausente: scripts/bench_packages.sh o instala\n";
        return 1;
    }
    Nginx nginx(o.files, o.nginxCores, o.port, prefix);
    if (!nginx.running()) std::printf("nginx ausente (scripts/bench_packages.sh o instala): só o servidor é medido\n");
    std::printf("%s\n", bench::machineLoad().c_str());
    std::printf("servidor (pid %ld) nos núcleos %s; nginx (2 workers, gzip_static) nos núcleos %s; wrk (%d threads) nos "
                "núcleos %s\n",
                serverPid, serverCores.c_str(), o.nginxCores.c_str(), loadThreads, o.loadCores.c_str());
    std::printf("%d s cada medida, %d rodadas alternadas (mediana); tempo de processador por pedido: usuário + núcleo\n",
                o.seconds, o.rounds);
    const std::vector<long> ours = serverPid ? std::vector<long>{serverPid} : std::vector<long>{};
    for (const char* file : kFiles)
        for (bool gzip : {true, false}) {
            if (gzip && std::string(file).find(".jpeg") != std::string::npos) continue;
            for (int c : o.connections) {
                std::vector<Measure> v, n;
                std::vector<double> ratios;
                // Alternated, so that whatever else the machine does weighs on both alike; the
                // ratio is taken in each round, between measures a few seconds apart.
                for (int round = 0; round < o.rounds; ++round) {
                    v.push_back(measure(o.port, prefix + file, gzip, c, ours, o, loadThreads));
                    if (!nginx.running()) continue;
                    n.push_back(measure(nginx.port(), std::string("/") + file, gzip, c, nginx.pids(), o, loadThreads));
                    ratios.push_back(v.back().rps / n.back().rps);
                }
                std::sort(ratios.begin(), ratios.end());
                const Measure a = median(v);
                std::printf("%-44s %-8s %2d con.  vialuna %8.0f req/s (%6zu bytes, %5.2f + %5.2f µs)", file,
                            gzip ? "gzip" : "sem gzip", c, a.rps, a.bytes, a.userUs, a.sysUs);
                if (nginx.running()) {
                    const Measure b = median(n);
                    std::printf("   nginx %8.0f req/s (%6zu bytes, %5.2f + %5.2f µs)   razão %.2f (rodadas %.2f a %.2f)", b.rps,
                                b.bytes, b.userUs, b.sysUs, ratios[ratios.size() / 2], ratios.front(), ratios.back());
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    http10(o.port, prefix + "js/forms.js", o, "vialuna");
    if (nginx.running()) http10(nginx.port(), "/js/forms.js", o, "nginx");
    firstLoad(o);
    std::printf("%s\n", bench::machineLoad().c_str());
    return 0;
}
