// Static files side by side with nginx, and what the login page's first load transfers.
//
//   bench_server_static [--port 8877] [--files build/files] [--seconds 5] [--connections 16]
//
// Starts Debian's nginx (scripts/bench_packages.sh installs it) on a free loopback port over the
// same files folder, and measures requests per second for the Font Awesome style sheet (31 KB)
// and forms.js against both, with and without gzip, from `connections` kept-alive connections.
// Without nginx it measures the server alone. Then it loads the login page as a browser does
// the first time (the page, what it links, the font the style sheet names, the login picture)
// and counts the bytes on the wire. Talks to the loopback only; stops nginx and itself.
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/http_client.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    unsigned port = 8877;
    fs::path files = "build/files";
    int seconds = 5;
    int connections = 16;
};

// nginx over the files folder, for as long as the object lives.
class Nginx {
public:
    Nginx(const fs::path& files) {
        const char* candidates[] = {"/usr/sbin/nginx", "/usr/bin/nginx"};
        std::string binary;
        for (const char* c : candidates)
            if (fs::exists(c)) binary = c;
        if (binary.empty()) return;
        dir_ = fs::temp_directory_path() / ("vialuna-nginx-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        port_ = vtest::freePort();
        const std::string d = dir_.string();
        std::ofstream(dir_ / "nginx.conf")
            << "worker_processes 2;\nuser root;\ndaemon off;\npid " << d << "/nginx.pid;\nerror_log " << d
            << "/error.log;\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n  sendfile on;\n"
            << "  tcp_nopush on;\n  tcp_nodelay on;\n  keepalive_requests 1000000;\n"
            << "  types { text/css css; text/javascript js; font/woff2 woff2; image/jpeg jpeg jpg; }\n"
            << "  gzip on;\n  gzip_types text/css text/javascript;\n  open_file_cache max=100;\n"
            << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
            << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
            << "  scgi_temp_path " << d << "/scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << fs::absolute(files).string()
            << ";\n  }\n}\n";
        const std::string conf = (dir_ / "nginx.conf").string();
        std::vector<char*> argv{binary.data(), const_cast<char*>("-c"), const_cast<char*>(conf.c_str()),
                                const_cast<char*>("-p"), const_cast<char*>(d.c_str()), nullptr};
        if (::posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        for (int i = 0; i < 100; ++i) {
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

// Requests per second for one path over `connections` kept-alive connections.
double throughput(unsigned port, const std::string& path, bool gzip, const Options& o, std::size_t* bytes) {
    std::atomic<long> done{0}, failures{0};
    std::atomic<std::size_t> size{0};
    const auto end = Clock::now() + std::chrono::seconds(o.seconds);
    std::vector<std::thread> pool;
    for (int c = 0; c < o.connections; ++c)
        pool.emplace_back([&] {
            vtest::HttpClient http(port);
            std::vector<std::pair<std::string, std::string>> headers;
            if (gzip) headers.emplace_back("Accept-Encoding", "gzip");
            while (Clock::now() < end) {
                try {
                    const auto r = http.request("GET", path, headers);
                    if (r.status != 200) ++failures;
                    size = r.body.size();
                    ++done;
                } catch (const std::exception&) {
                    http.disconnect();
                    ++failures;
                }
            }
        });
    for (auto& t : pool) t.join();
    if (bytes) *bytes = size;
    if (failures) std::printf("    (%ld falhas)\n", failures.load());
    return static_cast<double>(done) / o.seconds;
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--port") o.port = static_cast<unsigned>(std::stoul(v));
        else if (k == "--files") o.files = v;
        else if (k == "--seconds") o.seconds = std::stoi(v);
        else if (k == "--connections") o.connections = std::stoi(v);
        else {
            std::cerr << "opção desconhecida: " << k << "\n";
            return 2;
        }
    }
    try {
        vtest::HttpClient probe(o.port);
        probe.request("GET", "/files/js/forms.js");
    } catch (const std::exception&) {
        std::cerr << "nenhum servidor em 127.0.0.1:" << o.port << "\n";
        return 1;
    }
    Nginx nginx(o.files);
    if (!nginx.running()) std::printf("nginx ausente (scripts/bench_packages.sh o instala): só o servidor é medido\n");
    struct File {
        const char* name;
        std::string path;
    };
    const File files[] = {{"font-awesome.min.css (31 KB)", "/font-awesome-4.7.0/css/font-awesome.min.css"},
                          {"forms.js", "/js/forms.js"}};
    std::printf("%d conexões, %d s cada medida, 3 rodadas alternadas (mediana)\n", o.connections, o.seconds);
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (const File& f : files)
        for (bool gzip : {false, true}) {
            std::size_t ours = 0, theirs = 0;
            std::vector<double> v, n;
            // Alternated, so that whatever else the machine does weighs on both alike.
            for (int round = 0; round < 3; ++round) {
                v.push_back(throughput(o.port, "/files" + f.path, gzip, o, &ours));
                if (nginx.running()) n.push_back(throughput(nginx.port(), f.path, gzip, o, &theirs));
            }
            if (!nginx.running()) {
                std::printf("%-30s %-8s vialuna %8.0f req/s (%zu bytes)\n", f.name, gzip ? "gzip" : "sem gzip", median(v), ours);
                continue;
            }
            std::printf("%-30s %-8s vialuna %8.0f req/s (%zu bytes)   nginx %8.0f req/s (%zu bytes)   razão %.2f\n", f.name,
                        gzip ? "gzip" : "sem gzip", median(v), ours, median(n), theirs, median(v) / median(n));
        }
    firstLoad(o);
    return 0;
}
