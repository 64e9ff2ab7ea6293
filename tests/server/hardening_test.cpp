// The server under hostile and heavy use: sessions that cost nothing until used and their caps,
// uploads refused before their body, connections per client, compression and versioned assets,
// and no internal text in any reply.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "db/errors.h"
#include "server/session.h"
#include "tests/server/http_client.h"
#include "tests/server/test_server.h"

namespace fs = std::filesystem;
using server::Json;
using vtest::Browser;
using vtest::HttpClient;

namespace {

thread_local bool signedInHere = false;

long processThreads() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

std::string gunzip(const std::string& data) {
    z_stream z{};
    inflateInit2(&z, 15 + 32);
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip inválido");
    return out;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A raw connection from a loopback address of our choosing.
int rawConnect(unsigned port, const char* source = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// What arrives within `ms`, until the server closes; `closed` tells whether it did.
std::string readFor(int fd, int ms, bool* closed = nullptr) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (closed) *closed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
        if (!closed && out.find("\r\n\r\n") != std::string::npos) break;
    }
    return out;
}

std::vector<fs::path> partialUploads(const fs::path& cache) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".parcial") found.push_back(it->path());
    return found;
}

class HardeningTest : public ::testing::Test {
protected:
    std::atomic<int> handled{0};

    std::unique_ptr<vtest::TestServer> makeServer(const std::function<void(TUniServerModule&)>& more = {}) {
        return std::make_unique<vtest::TestServer>([this, more](TUniServerModule& m) {
            // The login screen: waits until the browser says "signin".
            m.hooks().loginForm = [] {
                signedInHere = false;
                server::Session::current().runEventLoop([] { return signedInHere; });
            };
            m.hooks().dispatch = [this](server::Session& s, const server::Event& e) { handle(s, e); };
            if (more) more(m);
        });
    }

    void handle(server::Session& s, const server::Event& e) {
        ++handled;
        const std::string type = e.event.is_object() ? e.event.value("type", "") : "";
        if (type == "signin") {
            signedInHere = true;
        } else if (type == "upload") {
            std::error_code ec;
            s.addOp({{"op", "uploaded"},
                     {"fromFile", !e.file.empty()},
                     {"size", e.file.empty() ? e.data.size() : fs::file_size(e.file, ec)}});
        } else if (type == "runtime") {
            throw std::runtime_error("segredo interno em /srv/vialuna/cache");
        } else if (type == "json") {
            (void)e.event.at("campo").get<int>();
        } else if (type == "client") {
            throw db::Error(2003, "Can't connect to server on '127.0.0.1' (115)");
        } else if (type == "lost") {
            throw db::Error(2013, "Lost connection to server during query");
        } else if (type == "syntax") {
            throw db::Error(1064, "Você tem um erro de sintaxe no seu SQL próximo a 'frm usuario'");
        } else if (type == "duplicate") {
            throw db::Error(1062, "Entrada 'MARIA' duplicada para a chave 'login'");
        } else if (type == "retry") {
            throw db::Error(1213, "Outra operação está usando os mesmos registros; tente novamente em instantes.");
        } else if (type == "user") {
            throw server::UserError("Atenção! Escolha um pacote.");
        } else if (type == "invalid") {
            throw db::InvalidValue("Data inválida: 31/02/2024");
        } else if (type == "logic") {
            throw std::logic_error("Espera pelo usuário com uma transação do banco de dados aberta.");
        }
    }

    // A browser signed in: its page, its first event (the login screen), then the sign-in.
    static void signIn(Browser& b) {
        b.openPage();
        ASSERT_EQ(b.event("{\"type\":\"ready\"}").status, 200);
        ASSERT_EQ(b.event("{\"type\":\"signin\"}").status, 200);
    }
};

}  // namespace

TEST_F(HardeningTest, APageCostsNoThreadUntilItsFirstEvent) {
    auto server = makeServer();
    const long before = processThreads();
    std::vector<std::unique_ptr<Browser>> pages;
    for (int i = 0; i < 20; ++i) {
        pages.push_back(std::make_unique<Browser>(server->port()));
        ASSERT_EQ(pages.back()->openPage().status, 200);
    }
    EXPECT_EQ(server->module->sessionCount(), 20u);
    EXPECT_EQ(processThreads(), before);
    // The first event gives the session its thread.
    EXPECT_EQ(pages[3]->event("{\"type\":\"ready\"}").status, 200);
    EXPECT_EQ(processThreads(), before + 1);
    // A page that sent nothing is still a session: its first event is served.
    EXPECT_EQ(pages[7]->event("null").status, 200);
}

TEST_F(HardeningTest, APageThatSendsNoFirstEventIsForgotten) {
    auto server = makeServer([](TUniServerModule& m) { m.settings().sessionTimes.firstEventWithin = std::chrono::milliseconds(200); });
    Browser silent(server->port()), talking(server->port());
    silent.openPage();
    talking.openPage();
    talking.event("{\"type\":\"ready\"}");
    EXPECT_TRUE(vtest::eventually([&] { return server->module->sessionCount() == 1; }));
    EXPECT_EQ(silent.event("null").status, 410);
    EXPECT_EQ(talking.event("null").status, 200);
}

TEST_F(HardeningTest, AnAddressKeepsItsNewestUnsignedSessionsAndEverySignedInOne) {
    auto server = makeServer([](TUniServerModule& m) { m.settings().sessionLimits.unsignedPerAddress = 3; });
    Browser signedIn(server->port());
    signIn(signedIn);
    std::vector<std::unique_ptr<Browser>> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(std::make_unique<Browser>(server->port()));
        pages.back()->openPage();
    }
    pages[1]->event("{\"type\":\"ready\"}");  // a login screen shown, not signed in
    // Another client's pages never push this address's sessions out.
    std::vector<std::unique_ptr<Browser>> others;
    for (int i = 0; i < 5; ++i) {
        others.push_back(std::make_unique<Browser>(server->port(), "127.0.0.2"));
        others.back()->openPage();
    }
    for (auto& p : pages) EXPECT_EQ(p->event("null").status, 200);
    // A fourth page from the address ends its oldest unsigned session, then the next oldest.
    Browser fourth(server->port()), fifth(server->port());
    fourth.openPage();
    EXPECT_EQ(pages[0]->event("null").status, 410);
    EXPECT_EQ(pages[1]->event("null").status, 200);
    fifth.openPage();
    EXPECT_EQ(pages[1]->event("null").status, 410);
    EXPECT_EQ(pages[2]->event("null").status, 200);
    EXPECT_EQ(fourth.event("null").status, 200);
    EXPECT_EQ(fifth.event("null").status, 200);
    // The signed-in session was never in the count, and is still there.
    EXPECT_EQ(signedIn.event("null").status, 200);
    EXPECT_EQ(others[0]->event("null").status, 410);  // the other address kept its newest three
    EXPECT_EQ(others[4]->event("null").status, 200);
}

TEST_F(HardeningTest, BeyondTheSignedInCapNewPagesGetTheBusyPage) {
    auto server = makeServer([](TUniServerModule& m) { m.settings().sessionLimits.maxSignedIn = 2; });
    Browser late(server->port()), a(server->port()), b(server->port());
    late.openPage();
    late.event("{\"type\":\"ready\"}");
    signIn(a);
    signIn(b);
    EXPECT_EQ(server->module->signedInCount(), 2u);
    // A new page: 503 with the Portuguese page, and no session made.
    Browser d(server->port());
    const auto busy = d.openPage();
    EXPECT_EQ(busy.status, 503);
    EXPECT_NE(busy.body.find("Servidor ocupado"), std::string::npos);
    EXPECT_TRUE(d.cookie.empty());
    // A page opened before the cap signs in no further: it goes to the same page.
    const auto refused = late.event("{\"type\":\"signin\"}");
    const auto ops = Json::parse(refused.body)["ops"];
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back()["op"], "leave");
    EXPECT_EQ(ops.back()["url"], "/busy");
    EXPECT_EQ(late.get("/busy").status, 503);
    // The sessions there are untouched; one of them reloading takes its own place again.
    EXPECT_EQ(a.event("null").status, 200);
    EXPECT_EQ(b.event("null").status, 200);
    EXPECT_EQ(a.openPage().status, 200);
    EXPECT_EQ(b.event("null").status, 200);
}

TEST_F(HardeningTest, AnUploadIsCheckedBeforeItsBodyAndStreamedToTheSessionsFolder) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    b.event("{\"type\":\"ready\"}");
    const std::string target = "POST /session/upload?seq=2&control=c1&name=foto.jpg HTTP/1.1\r\nHost: x\r\n";
    const std::string length = "Content-Length: 8000000\r\n";
    const std::string cookie = "Cookie: UNI_GUI_SESSION_ID=" + b.cookie + "\r\n";
    struct Case {
        const char* what;
        std::string headers;
        const char* status;
    };
    const Case refused[] = {
        {"no cookie, no token", length, " 403 "},
        {"cookie without token", length + cookie, " 403 "},
        {"another token", length + cookie + "X-Vialuna-Token: " + std::string(32, 'a') + "\r\n", " 410 "},
        {"token without its cookie", length + "X-Vialuna-Token: " + b.token + "\r\n", " 410 "},
    };
    for (const Case& c : refused) {
        // Only the header is sent: the answer comes without waiting for the 8 MB.
        const int fd = rawConnect(server->port());
        sendAll(fd, target + c.headers + "\r\n");
        bool closed = false;
        const std::string reply = readFor(fd, 6000, &closed);
        ::close(fd);
        EXPECT_NE(reply.find(c.status), std::string::npos) << c.what << ": " << reply.substr(0, 80);
        EXPECT_TRUE(closed) << c.what;
    }
    EXPECT_TRUE(partialUploads(server->cacheDir()).empty());

    // A good one is written to a file below the session's folder while it arrives.
    const std::string token = "X-Vialuna-Token: " + b.token + "\r\n";
    const int fd = rawConnect(server->port());
    sendAll(fd, target + length + cookie + token + "\r\n" + std::string(1000000, 'x'));
    ASSERT_TRUE(vtest::eventually([&] {
        const auto files = partialUploads(server->cacheDir());
        std::error_code ec;
        return files.size() == 1 && fs::file_size(files[0], ec) >= 1000000;
    }));
    // A second upload of the same session meanwhile is refused before its body.
    const int second = rawConnect(server->port());
    sendAll(second, "POST /session/upload?seq=3&control=c1&name=b.jpg HTTP/1.1\r\nHost: x\r\n" + length + cookie + token + "\r\n");
    const std::string busy = readFor(second, 3000);
    ::close(second);
    EXPECT_NE(busy.find(" 409 "), std::string::npos) << busy.substr(0, 80);
    sendAll(fd, std::string(7000000, 'y'));
    const std::string done = readFor(fd, 10000);
    ::close(fd);
    ASSERT_NE(done.find(" 200 "), std::string::npos) << done.substr(0, 200);
    const Json op = Json::parse(done.substr(done.find("\r\n\r\n") + 4))["ops"][0];
    EXPECT_EQ(op["fromFile"], true);
    EXPECT_EQ(op["size"], 8000000);
    // Answered: the file is gone, and the session takes the next upload.
    EXPECT_TRUE(vtest::eventually([&] { return partialUploads(server->cacheDir()).empty(); }));
    const auto next = b.http.request("POST", "/session/upload?seq=3&control=c1&name=c.jpg",
                                     {{"Cookie", "UNI_GUI_SESSION_ID=" + b.cookie}, {"X-Vialuna-Token", b.token}},
                                     std::string(10, 'z'));
    EXPECT_EQ(next.status, 200);
}

TEST_F(HardeningTest, OneAddressCannotTakeEveryConnection) {
    auto server = makeServer([](TUniServerModule& m) { m.settings().http.maxConnectionsPerAddress = 4; });
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(rawConnect(server->port()));
    // Past its share the address is closed at once; another address is served.
    const int extra = rawConnect(server->port());
    bool closed = false;
    readFor(extra, 3000, &closed);
    ::close(extra);
    EXPECT_TRUE(closed);
    HttpClient other(server->port(), "127.0.0.2");
    EXPECT_EQ(other.request("GET", "/files/logo.jpg").status, 200);
    ::close(held.back());
    held.pop_back();
    EXPECT_TRUE(vtest::eventually([&] {
        HttpClient again(server->port());
        try {
            return again.request("GET", "/files/logo.jpg").status == 200;
        } catch (const std::exception&) {
            return false;
        }
    }));
    for (int fd : held) ::close(fd);
}

TEST_F(HardeningTest, ANewConnectionThatSendsNoHeaderIsClosed) {
    auto server = makeServer([](TUniServerModule& m) { m.settings().http.firstHeader = std::chrono::seconds(1); });
    const int silent = rawConnect(server->port());
    const int slow = rawConnect(server->port());
    sendAll(slow, "GET / HTTP/1.1\r\nHost: x\r\n");  // never finished
    bool silentClosed = false, slowClosed = false;
    readFor(silent, 4000, &silentClosed);
    readFor(slow, 1000, &slowClosed);
    ::close(silent);
    ::close(slow);
    EXPECT_TRUE(silentClosed);
    EXPECT_TRUE(slowClosed);
}

TEST_F(HardeningTest, ThePageAndTextFilesAreGzippedAndAssetsCachedForAYear) {
    auto server = makeServer();
    HttpClient c(server->port());
    const auto plain = c.request("GET", "/");
    const auto gz = c.request("GET", "/", {{"Accept-Encoding", "gzip, deflate, br"}});
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    ASSERT_EQ(gz.header("Content-Encoding"), "gzip");
    const std::string page = gunzip(gz.body);
    // Same page, another nonce and token of the same length.
    EXPECT_EQ(page.size(), plain.body.size());
    EXPECT_LT(gz.body.size(), plain.body.size() / 4);
    const auto tokenAt = page.find("\"token\":\"");
    ASSERT_NE(tokenAt, std::string::npos);
    EXPECT_EQ(page.substr(0, 200), plain.body.substr(0, 200));
    EXPECT_NE(page.find("Bootstrap v4.0.0"), std::string::npos);

    // The browser assets under the version of the files folder.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex("<script src=\"(/assets/[0-9a-f]{12}/)js/vialuna.js\" defer>")));
    const std::string prefix = m[1];
    EXPECT_EQ(prefix, server->module->assetsPrefix());
    EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"" + prefix + "font-awesome-4.7.0/css/font-awesome.min.css\">"),
              std::string::npos);
    EXPECT_NE(page.find("\"assets\":\"" + prefix + "\""), std::string::npos);

    const fs::path files(VIALUNA_TEST_FILES_DIR);
    struct Case {
        std::string file;
        bool compressed;
    };
    for (const Case& k : {Case{"font-awesome-4.7.0/css/font-awesome.min.css", true}, Case{"js/forms.js", true},
                          Case{"font-awesome-4.7.0/fonts/fontawesome-webfont.woff2", false}, Case{"logo.jpg", false}}) {
        SCOPED_TRACE(k.file);
        const std::string original = readFile(files / k.file);
        const auto zipped = c.request("GET", prefix + k.file, {{"Accept-Encoding", "gzip"}});
        ASSERT_EQ(zipped.status, 200);
        EXPECT_EQ(zipped.header("Cache-Control"), "public, max-age=31536000, immutable");
        if (k.compressed) {
            EXPECT_EQ(zipped.header("Content-Encoding"), "gzip");
            EXPECT_EQ(gunzip(zipped.body), original);
            EXPECT_EQ(zipped.header("Vary"), "Accept-Encoding");
        } else {
            EXPECT_EQ(zipped.header("Content-Encoding"), "");
            EXPECT_EQ(zipped.body, original);
        }
        const auto identity = c.request("GET", prefix + k.file);
        EXPECT_EQ(identity.body, original);
        EXPECT_EQ(identity.header("Content-Encoding"), "");
        EXPECT_EQ(k.compressed, identity.header("ETag") != zipped.header("ETag"));
        EXPECT_EQ(c.request("GET", prefix + k.file, {{"Accept-Encoding", "gzip"}, {"If-None-Match", zipped.header("ETag")}}).status,
                  304);
        // Not the current version, or the plain folder: asked again each time.
        EXPECT_EQ(c.request("GET", "/assets/000000000000/" + k.file).header("Cache-Control"), "no-cache");
        EXPECT_EQ(c.request("GET", "/files/" + k.file).header("Cache-Control"), "no-cache");
    }
    EXPECT_EQ(c.request("GET", prefix + "../CMakeCache.txt").status, 403);
    EXPECT_EQ(c.request("GET", "/assets/x").status, 404);
    EXPECT_EQ(c.request("GET", "/files/js/forms.js", {{"Accept-Encoding", "gzip;q=0"}}).header("Content-Encoding"), "");
}

TEST_F(HardeningTest, NoInternalTextReachesAPage) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    struct Case {
        const char* type;
        std::string shown;   // the alert's text before " (ocorrência ...)", or the whole text
        bool ticket;
        std::string hidden;  // what must not appear anywhere in the reply
    };
    const Case cases[] = {
        {"runtime", "Ocorreu um erro inesperado no servidor.", true, "segredo"},
        {"logic", "Ocorreu um erro inesperado no servidor.", true, "transação"},
        {"client", "Não foi possível falar com o banco de dados. Tente novamente em instantes.", true, "Can't connect"},
        {"lost",
         "O banco de dados não respondeu a tempo ou a conexão com ele caiu; a operação não foi concluída. Tente novamente.",
         true, "Lost connection"},
        {"syntax", "O banco de dados recusou um comando do programa.", true, "frm usuario"},
        {"duplicate", "Entrada 'MARIA' duplicada para a chave 'login'", true, "json"},
        {"retry", "Outra operação está usando os mesmos registros; tente novamente em instantes.", true, "json"},
        {"user", "Atenção! Escolha um pacote.", false, "ocorrência"},
        {"invalid", "Data inválida: 31/02/2024", false, "ocorrência"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto r = b.event(std::string("{\"type\":\"") + c.type + "\"}");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.body.find(c.hidden), std::string::npos) << r.body;
        const std::string text = Json::parse(r.body)["ops"][0]["text"];
        if (c.ticket)
            EXPECT_TRUE(std::regex_match(text, std::regex(std::regex_replace(c.shown, std::regex("[.?()]"), "\\$&") +
                                                          " \\(ocorrência [0-9A-F]{8}\\)")))
                << text;
        else
            EXPECT_EQ(text, c.shown);
    }
    // A body the page never sends gets a plain 400, whether refused at once or in its handler.
    for (const char* body : {"{\"type\":3}", "{\"type\":\"x\",\"id\":[1]}", "{\"id\":\"c1\"}", "{\"type\":\"json\",\"campo\":\"a\"}"}) {
        const auto r = b.event(body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.body, "{\"error\":\"Requisição inválida.\"}") << body;
        if (r.status != 400) continue;
        if (std::string(body).find("json") == std::string::npos) --b.seq;  // refused before it took a number
    }
    EXPECT_EQ(b.event("null").status, 200);
}

TEST_F(HardeningTest, AFatalErrorShowsAPortugueseMessageWithItsTicket) {
    auto server = makeServer([](TUniServerModule& m) {
        m.hooks().createModule = []() -> std::unique_ptr<server::SessionModule> {
            throw std::runtime_error("Can't connect to server on '10.0.0.9' (115)");
        };
    });
    Browser b(server->port());
    b.openPage();
    const auto r = b.event("{\"type\":\"ready\"}");
    const std::string url = Json::parse(r.body)["ops"].back()["url"];
    const auto page = b.get(url);
    EXPECT_EQ(page.body.find("Can't connect"), std::string::npos) << page.body;
    EXPECT_TRUE(std::regex_search(page.body, std::regex("Ocorreu um erro inesperado no servidor\\. \\(ocorrência [0-9A-F]{8}\\)")))
        << page.body;
}
