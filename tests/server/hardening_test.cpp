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

// Drives a real server over loopback, with Browser for whole page sessions, HttpClient for plain
// requests and raw sockets where a request must stay unfinished. Event bodies act as commands: the
// session passes them to handle(), which adds an operation, sleeps or throws according to "type".
// Signing in is no more than this flag: the login hook waits for it in the session's event loop,
// and the "signin" event sets it. It is thread-local because each session that has begun runs on a
// thread of its own, so one browser's sign-in leaves the others at their login screens.
thread_local bool signedInHere = false;

// Takes the count the Linux kernel gives for this process, so it covers the test's own threads as
// well as the server's. The label "Threads:" is 8 characters, and std::stol skips the blank after
// it. The result is -1 if there is no such line, so compare two readings rather than trust one.
long processThreads() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

std::string gunzip(const std::string& data) {
    z_stream z{};
    // 15 is the largest window zlib knows, and adding 32 makes it detect a gzip or a zlib header
    // by itself.
    inflateInit2(&z, 15 + 32);
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    // The loop runs while inflate makes progress. Data cut short ends it with a code other than
    // Z_STREAM_END, so a truncated reply throws below instead of comparing as a shorter text.
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    // Freed before the result is looked at, so the throw on the next line does not leak the
    // stream's state.
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip inválido");
    return out;
}

// Binary mode, since the result is compared byte for byte with what the server sent. A file that
// cannot be opened gives an empty string.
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
    // The caller owns the descriptor and closes it; the failure path above has already closed its
    // own.
    return fd;
}

// Gives up silently when the peer has gone: a server may refuse and close while bytes are still
// being sent, and the tests judge that by the reply they read afterwards.
void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; without it SIGPIPE would end the whole test
        // process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// What arrives within `ms`, until the server closes; `closed` tells whether it did.
std::string readFor(int fd, int ms, bool* closed = nullptr) {
    std::string out;
    // One deadline for the whole read: the time left is worked out again before each poll, so a
    // server sending small pieces cannot stretch the wait beyond `ms`.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (closed) *closed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Both an orderly close (0) and an error such as a reset (-1) count as closed. A server
        // that closes with unread request bytes may well cause a reset.
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
        // A caller that does not ask about closing gets its answer once the header has ended,
        // because a connection kept open would otherwise cost the full `ms`. With `closed` the
        // read goes on, as the close may come after the reply.
        if (!closed && out.find("\r\n\r\n") != std::string::npos) break;
    }
    return out;
}

// Finds uploads still being written, known by their ".parcial" extension. The server creates and
// removes files during the walk, so errors go to `ec` and end the walk instead of throwing; a
// folder that does not exist gives an empty list.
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
    // Counts how often a picture's bytes were really produced. Atomic because the session threads
    // add to it while the test thread reads it.
    std::atomic<int> picturesRead{0};

    // Builds a server with the default hooks, then applies `more`, so a test can change settings
    // or replace a hook set here. The hooks hold `this`, so the server must end before the fixture
    // does; a local variable in the test body sees to that.
    std::unique_ptr<vtest::TestServer> makeServer(const std::function<void(TUniServerModule&)>& more = {}) {
        return std::make_unique<vtest::TestServer>([this, more](TUniServerModule& m) {
            // The login screen: waits until the browser says "signin".
            m.hooks().loginForm = [] {
                // Cleared before the wait: if the thread still held true from an earlier sign-in,
                // the loop's condition would be met at once and the login screen would be skipped.
                signedInHere = false;
                server::Session::current().runEventLoop([] { return signedInHere; });
            };
            m.hooks().dispatch = [this](server::Session& s, const server::Event& e) { handle(s, e); };
            if (more) more(m);
        });
    }

    // Runs on the session's thread, inside its event loop. A type without a branch, such as
    // "ready", does nothing, and so does the body "null", which is no object and counts as type
    // "". That makes event("null") a harmless probe: 200 while the session lives, 410 once it has
    // ended.
    void handle(server::Session& s, const server::Event& e) {
        ++handled;
        const std::string type = e.event.is_object() ? e.event.value("type", "") : "";
        if (type == "signin") {
            signedInHere = true;
        } else if (type == "ask") {
            // An upload control opens its dialog, for files of at most `max` bytes.
            s.allowUpload("c1", e.event.value("max", std::size_t{0}));
        } else if (type == "big") {
            // A reply of about `n` bytes that shrinks as a grid's rows do.
            std::string rows;
            while (rows.size() < e.event.value("n", std::size_t{0})) rows += "linha " + std::to_string(rows.size()) + "; ";
            // The loop adds whole pieces, each holding the length so far, until the text has at
            // least `n` bytes. For n = 100 the lengths go 9, 18, 28 and on by tens to 98, then
            // 108, so the text is never shorter than asked.
            s.addOp({{"op", "rows"}, {"text", rows}});
        } else if (type == "picture") {
            // The function passed along reads the picture. Handing over a function instead of the
            // bytes lets the session skip the read when it already keeps a picture with that
            // digest, and picturesRead shows whether it did.
            s.addOp({{"op", "picture"}, {"url", s.pictureUrl(e.event.value("digest", ""), [this] {
                                                     ++picturesRead;
                                                     // The 8-byte PNG signature and then filler. It is
                                                     // enough for the picture to be named ".png" and sent
                                                     // as image/png, as the picture test expects.
                                                     return std::string("\x89PNG\r\n\x1A\n", 8) + std::string(300, 'p');
                                                 })}});
        } else if (type == "slow") {
            // Keeps the request in the handler for 1.5 seconds. The connection table test must
            // fill the table and open its last connection within that time, so shortening this
            // sleep also shortens its margin.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        } else if (type == "upload") {
            std::error_code ec;
            // Tells the test how the body arrived, as a file or in memory, and how large it was.
            // The size has to be read here, since the file is removed once the upload is answered.
            s.addOp({{"op", "uploaded"},
                     {"fromFile", !e.file.empty()},
                     {"size", e.file.empty() ? e.data.size() : fs::file_size(e.file, ec)}});
        } else if (type == "runtime") {
            // The exceptions from here on carry texts that NoInternalTextReachesAPage looks for in
            // the reply. Change a message here and its row in that table must change too, or its
            // `hidden` word no longer tests anything.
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
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with a browser that is not signed in. The first failure reported is the one to look at.
        b.openPage();
        ASSERT_EQ(b.event("{\"type\":\"ready\"}").status, 200);
        ASSERT_EQ(b.event("{\"type\":\"signin\"}").status, 200);
    }

    // The page's keep-alive: a request that is no event.
    static int keepAlive(Browser& b) {
        // Sent without a sequence number, so b.seq stays as it is and the next event keeps its
        // place in the order.
        return b.http.request("POST", "/session/keepalive",
                              {{"Cookie", "UNI_GUI_SESSION_ID=" + b.cookie}, {"X-Vialuna-Token", b.token}})
            .status;
    }
};

// A session module whose every user is the same account.
struct OneAccount : server::SessionModule {
    // With one key for everyone, sessions from different addresses count against the same
    // perAccount cap.
    std::string accountKey() const override { return "MARIA"; }
};

}  // namespace

TEST_F(HardeningTest, APageNotSignedInCostsNoThreadOfItsOwnAndSigningInGivesItOne) {
    auto server = makeServer();
    // The threads that pages not signed in share start with the first of them.
    Browser first(server->port());
    first.openPage();
    ASSERT_EQ(first.event("{\"type\":\"ready\"}").status, 200);
    const long before = processThreads();
    std::vector<std::unique_ptr<Browser>> pages;
    for (int i = 0; i < 20; ++i) {
        pages.push_back(std::make_unique<Browser>(server->port()));
        ASSERT_EQ(pages.back()->openPage().status, 200);
    }
    EXPECT_EQ(server->module->sessionCount(), 21u);
    EXPECT_EQ(processThreads(), before);
    // Their login screens run, and wait, on the shared threads.
    for (auto& p : pages) ASSERT_EQ(p->event("{\"type\":\"ready\"}").status, 200);
    EXPECT_EQ(pages[7]->event("null").status, 200);
    EXPECT_EQ(processThreads(), before);
    // Signed in, a session has a thread of its own, and goes on there.
    ASSERT_EQ(pages[3]->event("{\"type\":\"signin\"}").status, 200);
    EXPECT_EQ(processThreads(), before + 1);
    EXPECT_EQ(pages[3]->event("{\"type\":\"user\"}").status, 200);
    EXPECT_NE(pages[3]->event("{\"type\":\"user\"}").body.find("Escolha um pacote"), std::string::npos);
    // A page that sent nothing is still a session: its first event is served.
    Browser silent(server->port());
    silent.openPage();
    EXPECT_EQ(silent.event("null").status, 200);
}

TEST_F(HardeningTest, APageThatSendsNoFirstEventIsForgotten) {
    // The limit is short to keep the test quick, but `talking` must still get its first event in
    // within these 200 ms of opening its page.
    auto server = makeServer([](TUniServerModule& m) { m.settings().sessionTimes.firstEventWithin = std::chrono::milliseconds(200); });
    Browser silent(server->port()), talking(server->port());
    silent.openPage();
    talking.openPage();
    talking.event("{\"type\":\"ready\"}");
    // The page is dropped some time after its limit, not at a moment the test can know, so the
    // count is polled until just `talking` is left.
    EXPECT_TRUE(vtest::eventually([&] { return server->module->sessionCount() == 1; }));
    EXPECT_EQ(silent.event("null").status, 410);
    EXPECT_EQ(talking.event("null").status, 200);
}

TEST_F(HardeningTest, PastAnAddresssCapItsSilentPageGoesThenItsOldestUnusedOneButNeverOneInUse) {
    auto server = makeServer([](TUniServerModule& m) {
        m.settings().sessionLimits.unsignedPerAddress = 3;
        m.settings().sessionTimes.recentActivity = std::chrono::milliseconds(1000);
    });
    const auto page = [&](const char* address) {
        auto b = std::make_unique<Browser>(server->port(), address);
        EXPECT_EQ(b->openPage().status, 200);
        return b;
    };
    Browser signedIn(server->port());
    signIn(signedIn);
    // A login screen someone is at (its keep-alive), a page that never sent an event, and one
    // that sent its first event only, as a flood's pages do.
    auto inUse = page("127.0.0.1");
    inUse->event("{\"type\":\"ready\"}");
    EXPECT_EQ(keepAlive(*inUse), 204);
    auto silent = page("127.0.0.1"), loaded = page("127.0.0.1");
    loaded->event("{\"type\":\"ready\"}");
    // Past the address's three the silent page goes, then the oldest one nobody is at.
    auto second = page("127.0.0.1");
    EXPECT_EQ(silent->event("null").status, 410);
    EXPECT_EQ(second->event("{\"type\":\"ready\"}").status, 200);
    auto third = page("127.0.0.1");
    EXPECT_EQ(loaded->event("null").status, 410);
    EXPECT_EQ(inUse->event("null").status, 200);
    EXPECT_EQ(third->event("{\"type\":\"ready\"}").status, 200);
    for (Browser* b : {second.get(), third.get()}) EXPECT_EQ(b->event("null").status, 200);
    // All three in use: the new page is refused, and none of them ends.
    Browser refused(server->port());
    EXPECT_EQ(refused.openPage().status, 503);
    EXPECT_EQ(server->module->sessionCount(), 4u);
    // Later, the oldest of those left alone goes; a keep-alive counts as use.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(keepAlive(*inUse), 204);
    auto fourth = page("127.0.0.1");
    EXPECT_EQ(second->event("null").status, 410);
    for (Browser* b : {inUse.get(), third.get(), &signedIn}) EXPECT_EQ(b->event("null").status, 200);
}

TEST_F(HardeningTest, PastTheProcesssCapTheNetworkHoldingMostPagesGivesWaySoAFewPagesAddressAlwaysGetsIn) {
    EXPECT_EQ(server::clientNetwork("192.0.2.77"), "192.0.2.0/24");
    EXPECT_EQ(server::clientNetwork("::ffff:192.0.2.77"), "192.0.2.0/24");
    EXPECT_EQ(server::clientNetwork("2001:db8:1:2:3:4:5:6"), "2001:0db8:0001:0002::/64");
    auto server = makeServer([](TUniServerModule& m) { m.settings().sessionLimits.maxUnsigned = 12; });
    // A user's login screen, opened before the flood and typed in only once it has run.
    Browser user(server->port(), "127.0.0.1");
    ASSERT_EQ(user.openPage().status, 200);
    ASSERT_EQ(user.event("{\"type\":\"ready\"}").status, 200);
    // 120 flood pages, each with its first event, from 40 addresses of 4 networks: none gets a
    // thread of its own.
    const long threads = processThreads();
    std::vector<std::unique_ptr<Browser>> flood;
    for (int i = 0; i < 120; ++i) {
        const std::string from = "127.0." + std::to_string(1 + i % 4) + "." + std::to_string(1 + i % 10);
        flood.push_back(std::make_unique<Browser>(server->port(), from.c_str()));
        ASSERT_EQ(flood.back()->openPage().status, 200) << i;
        ASSERT_EQ(flood.back()->event("{\"type\":\"ready\"}").status, 200) << i;
    }
    EXPECT_EQ(server->module->sessionCount(), 12u);
    EXPECT_EQ(processThreads(), threads);
    EXPECT_EQ(user.event("{\"type\":\"signin\"}").status, 200);
    // A page from a network of its own gets in; the newest flood pages are there too.
    Browser another(server->port(), "127.0.9.1");
    ASSERT_EQ(another.openPage().status, 200);
    EXPECT_EQ(another.event("{\"type\":\"ready\"}").status, 200);
    EXPECT_EQ(flood.back()->event("null").status, 200);
    EXPECT_EQ(flood.front()->event("null").status, 410);
}

// A page that went no further than its login screen is at rest: no code, screen or fiber until
// its next event, which finds the screen drawn again and is handled there. The browser is not
// sent the screen it has; a screen drawn again unlike the first goes with the reply.
TEST_F(HardeningTest, APageAtRestWakesOnItsNextEventWithTheScreenItWasSent) {
    std::atomic<int> drawn{0};
    auto server = makeServer([&drawn](TUniServerModule& m) {
        m.hooks().loginForm = [&drawn] {
            // Each page's second drawing is its first again, but the second page's (the fourth).
            const int n = ++drawn;
            server::Session::current().addOp({{"op", "screen"}, {"n", n == 2 || n == 6 ? n - 1 : n}});
            signedInHere = false;
            server::Session::current().runEventLoop([] { return signedInHere; });
        };
    });
    const auto ops = [](const vtest::HttpReply& r) {
        std::vector<std::string> out;
        const Json reply = Json::parse(r.body);
        for (const Json& op : reply["ops"]) out.push_back(op.dump());
        return out;
    };
    const std::string alert = Json{{"op", "alert"}, {"text", "Atenção! Escolha um pacote."}}.dump();
    Browser same(server->port()), other(server->port(), "127.0.0.2");
    same.openPage();
    EXPECT_EQ(ops(same.event("{\"type\":\"ready\"}")), std::vector<std::string>{"{\"n\":1,\"op\":\"screen\"}"});
    EXPECT_TRUE(vtest::eventually([&] { return server->module->sessionsAtRest() == 1; }));
    EXPECT_EQ(ops(same.event("{\"type\":\"user\"}")), std::vector<std::string>{alert});
    EXPECT_EQ(drawn.load(), 2);
    EXPECT_EQ(server->module->sessionsAtRest(), 0u);
    // Live now: its events go on on the screen it has, with no drawing again.
    EXPECT_EQ(ops(same.event("{\"type\":\"user\"}")), std::vector<std::string>{alert});
    EXPECT_EQ(drawn.load(), 2);

    other.openPage();
    EXPECT_EQ(ops(other.event("{\"type\":\"ready\"}")), std::vector<std::string>{"{\"n\":3,\"op\":\"screen\"}"});
    EXPECT_TRUE(vtest::eventually([&] { return server->module->sessionsAtRest() == 1; }));
    EXPECT_EQ(ops(other.event("{\"type\":\"user\"}")),
              (std::vector<std::string>{"{\"n\":4,\"op\":\"screen\"}", alert}));
    // Signed in from rest, it goes on on a thread of its own.
    ASSERT_TRUE(vtest::eventually([&] { return server->module->sessionsAtRest() == 0; }));
    Browser third(server->port(), "127.0.0.3");
    third.openPage();
    third.event("{\"type\":\"ready\"}");
    EXPECT_TRUE(vtest::eventually([&] { return server->module->sessionsAtRest() == 1; }));
    const long threads = processThreads();
    EXPECT_EQ(third.event("{\"type\":\"signin\"}").status, 200);
    EXPECT_EQ(processThreads(), threads + 1);
    EXPECT_EQ(server->module->signedInCount(), 1u);
    EXPECT_EQ(third.event("null").status, 200);
}

TEST_F(HardeningTest, ALoginScreenLeftAloneEndsAfterItsIdleTime) {
    // Applies to login screens alone: `in` is signed in, stays quiet for longer than 300 ms and is
    // still served at the end.
    auto server = makeServer([](TUniServerModule& m) { m.settings().sessionTimes.unsignedIdle = std::chrono::milliseconds(300); });
    Browser idle(server->port()), in(server->port(), "127.0.0.2");
    idle.openPage();
    idle.event("{\"type\":\"ready\"}");
    signIn(in);
    // Keep-alives do not keep a login screen nobody uses.
    for (int i = 0; i < 3; ++i) {
        // Three keep-alives 150 ms apart cover 450 ms, more than the 300 ms allowed. If they
        // counted as use here, the session would outlast the loop. They do count when a cap
        // chooses which page gives way, as the test above shows.
        keepAlive(idle);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_TRUE(vtest::eventually([&] { return server->module->sessionCount() == 1; }));
    EXPECT_EQ(idle.event("null").status, 410);
    EXPECT_EQ(in.event("null").status, 200);
}

TEST_F(HardeningTest, ANewSignInPastTheAccountsCapEndsItsIdlestSession) {
    auto server = makeServer([](TUniServerModule& m) {
        m.settings().sessionLimits.perAccount = 2;
        m.hooks().createModule = [] { return std::make_unique<OneAccount>(); };
    });
    Browser first(server->port()), second(server->port(), "127.0.0.2"), third(server->port(), "127.0.0.3");
    signIn(first);
    signIn(second);
    // Without this event `first` would be the idlest and would end in place of `second`. It shows
    // that the last use decides, not the order of signing in.
    EXPECT_EQ(first.event("null").status, 200);  // the first is the one used last
    signIn(third);
    EXPECT_EQ(second.event("null").status, 410);
    EXPECT_EQ(first.event("null").status, 200);
    EXPECT_EQ(third.event("null").status, 200);
    EXPECT_EQ(server->module->signedInCount(), 2u);
}

TEST_F(HardeningTest, BeyondTheSignedInCapNewPagesGetTheBusyPage) {
    auto server = makeServer([](TUniServerModule& m) { m.settings().sessionLimits.maxSignedIn = 2; });
    // `late` opens its page and reaches the login screen while there is still room, so it meets
    // the cap at sign-in and not at page load.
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
    // The refusal comes as an operation inside an ordinary event reply, as the page's script is
    // what reads it. The last operation sends the browser to the busy page.
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back()["op"], "leave");
    EXPECT_EQ(ops.back()["url"], "/busy");
    EXPECT_EQ(late.get("/busy").status, 503);
    // The sessions there are untouched; one of them reloading takes its own place again.
    EXPECT_EQ(a.event("null").status, 200);
    EXPECT_EQ(b.event("null").status, 200);
    // Reloading with the cap full gives 200, not the busy page: the browser's own session is not
    // counted as a newcomer, and b does not lose its place to it.
    EXPECT_EQ(a.openPage().status, 200);
    EXPECT_EQ(b.event("null").status, 200);
}

TEST_F(HardeningTest, AnUploadIsCheckedBeforeItsBodyAndStreamedToTheSessionsFolder) {
    // Room for one upload of 8,000,000 bytes but not two. The second is refused when just
    // 1,000,000 bytes of the first have arrived, and 1,000,000 + 8,000,000 would still fit, so it
    // is the announced length that counts against the limit.
    auto server = makeServer([](TUniServerModule& m) { m.settings().uploadDiskBytes = 10000000; });
    // b: signed in, its screen's upload dialog open; the others lack one thing each.
    Browser b(server->port()), unsignedPage(server->port()), noDialog(server->port(), "127.0.0.2"),
        smallDialog(server->port(), "127.0.0.3"), another(server->port(), "127.0.0.4");
    signIn(b);
    // No "max" is sent, so handle() passes 0, which here sets no limit of the dialog's own: the
    // 8,000,000 bytes are accepted below. smallDialog asks for 1000 and gets 413.
    b.event("{\"type\":\"ask\"}");
    unsignedPage.openPage();
    unsignedPage.event("{\"type\":\"ready\"}");
    unsignedPage.event("{\"type\":\"ask\"}");
    signIn(noDialog);
    signIn(smallDialog);
    smallDialog.event("{\"type\":\"ask\",\"max\":1000}");
    signIn(another);
    another.event("{\"type\":\"ask\"}");
    // Leaves out the blank line that ends the header, so a case can append a line of its own
    // before the caller adds it. The number is the browser's next one, but b.seq is not raised: a
    // refused upload uses none up.
    const auto header = [](Browser& who, const std::string& name, bool cookie = true, bool token = true) {
        return "POST /session/upload?seq=" + std::to_string(who.seq + 1) + "&control=c1&name=" + name +
               " HTTP/1.1\r\nHost: x\r\nContent-Length: 8000000\r\n" +
               (cookie ? "Cookie: UNI_GUI_SESSION_ID=" + who.cookie + "\r\n" : std::string()) +
               (token ? "X-Vialuna-Token: " + who.token + "\r\n" : std::string());
    };
    struct Case {
        const char* what;
        std::string headers;
        const char* status;
    };
    // The spaces around each status make the search match the status line and not digits elsewhere
    // in the reply. A request without a token gets 403, while a token that does not belong with
    // the cookie gets 410, like a session that has ended.
    const Case refused[] = {
        {"no cookie, no token", header(b, "a.jpg", false, false), " 403 "},
        {"cookie without token", header(b, "a.jpg", true, false), " 403 "},
        {"another token", header(b, "a.jpg", true, false) + "X-Vialuna-Token: " + std::string(32, 'a') + "\r\n", " 410 "},
        {"token without its cookie", header(b, "a.jpg", false, true), " 410 "},
        {"a page not signed in", header(unsignedPage, "a.jpg"), " 403 "},
        {"no upload dialog open", header(noDialog, "a.jpg"), " 403 "},
        {"larger than the dialog takes", header(smallDialog, "a.jpg"), " 413 "},
    };
    for (const Case& c : refused) {
        // Only the header is sent: the answer comes without waiting for the 8 MB.
        const int fd = rawConnect(server->port());
        sendAll(fd, c.headers + "\r\n");
        bool closed = false;
        const std::string reply = readFor(fd, 6000, &closed);
        ::close(fd);
        EXPECT_NE(reply.find(c.status), std::string::npos) << c.what << ": " << reply.substr(0, 80);
        EXPECT_TRUE(closed) << c.what;
    }
    EXPECT_TRUE(partialUploads(server->cacheDir()).empty());

    // A good one is written to a file below the session's folder while it arrives.
    const int fd = rawConnect(server->port());
    // Sends 1,000,000 of the 8,000,000 bytes announced and holds back the rest, so the upload
    // stays open while the two competing ones are tried.
    sendAll(fd, header(b, "foto.jpg") + "\r\n" + std::string(1000000, 'x'));
    ASSERT_TRUE(vtest::eventually([&] {
        const auto files = partialUploads(server->cacheDir());
        std::error_code ec;
        // Seeing all the bytes sent so far in the file, with the request unfinished, proves that
        // the body is written as it arrives and not collected in memory first.
        return files.size() == 1 && fs::file_size(files[0], ec) >= 1000000;
    }));
    // Meanwhile a second upload of the same session is refused before its body, and so is one
    // of another session that would take the disk past what uploads may hold in all.
    for (auto [who, status] : {std::pair{&b, " 409 "}, std::pair{&another, " 503 "}}) {
        const int second = rawConnect(server->port());
        sendAll(second, header(*who, "b.jpg") + "\r\n");
        const std::string busy = readFor(second, 3000);
        ::close(second);
        EXPECT_NE(busy.find(status), std::string::npos) << busy.substr(0, 80);
    }
    // The missing 7,000,000 bytes complete the announced length, and the size reported by handle()
    // must be the sum of both parts.
    sendAll(fd, std::string(7000000, 'y'));
    const std::string done = readFor(fd, 10000);
    ::close(fd);
    ASSERT_NE(done.find(" 200 "), std::string::npos) << done.substr(0, 200);
    const Json op = Json::parse(done.substr(done.find("\r\n\r\n") + 4))["ops"][0];
    EXPECT_EQ(op["fromFile"], true);
    EXPECT_EQ(op["size"], 8000000);
    // The upload went over a raw socket, so the Browser object did not count it. Without this the
    // next upload would repeat a number already used.
    ++b.seq;
    // Answered: the file is gone, and the sessions take the next uploads.
    EXPECT_TRUE(vtest::eventually([&] { return partialUploads(server->cacheDir()).empty(); }));
    for (Browser* who : {&b, &another}) {
        const auto next = who->http.request("POST", "/session/upload?seq=" + std::to_string(who->seq + 1) + "&control=c1&name=c.jpg",
                                            {{"Cookie", "UNI_GUI_SESSION_ID=" + who->cookie}, {"X-Vialuna-Token", who->token}},
                                            std::string(10, 'z'));
        EXPECT_EQ(next.status, 200);
    }
}

TEST_F(HardeningTest, AFullConnectionTableStillAcceptsANewConnection) {
    auto server = makeServer([](TUniServerModule& m) {
        // Three connections per address and five in all. The first block reaches the address's
        // share, the second part the total.
        m.settings().http.maxConnectionsPerAddress = 3;
        m.settings().http.maxConnections = 5;
    });
    {
        // An address at its share: its connection waiting longest (idle between requests,
        // silent, trickling a header) is closed, and the new one is served.
        HttpClient kept(server->port());
        ASSERT_EQ(kept.request("GET", "/files/logo.jpg").status, 200);
        const int silent = rawConnect(server->port());
        const int trickling = rawConnect(server->port());
        sendAll(trickling, "GET /files/logo.jpg HTTP/1.1\r\n");
        // Gives the server time to take in the three connections before new ones arrive. They
        // began waiting in the order kept, silent, trickling, and each new connection is expected
        // to push out the next of them; `what` names it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::unique_ptr<HttpClient>> fresh;
        for (const char* what : {"kept", "silent", "trickling"}) {
            fresh.push_back(std::make_unique<HttpClient>(server->port()));
            EXPECT_EQ(fresh.back()->request("GET", "/files/logo.jpg").status, 200) << what;
        }
        EXPECT_TRUE(vtest::eventually([&] { return kept.closedByServer(); }));
        for (const int fd : {silent, trickling}) {
            bool closed = false;
            readFor(fd, 3000, &closed);
            EXPECT_TRUE(closed);
            ::close(fd);
        }
        // The three new connections now fill the address's share, and the newest of them must not
        // have been closed to make room.
        EXPECT_FALSE(fresh.back()->closedByServer());
    }
    // The second part counts connections, so it has to begin with an empty table.
    EXPECT_TRUE(vtest::eventually([&] { return server->module->connectionCount() == 0; }));

    // The process at its limit: a request being handled keeps its connection; idle ones give
    // way, oldest first, to a connection from anywhere.
    Browser busy(server->port(), "127.0.0.2");
    signIn(busy);
    // Runs beside the test because the request blocks for its 1.5 seconds. Until the join below
    // use EXPECT and not ASSERT: leaving the test early would destroy a joinable thread and end
    // the process.
    std::thread slow([&] { EXPECT_EQ(busy.event("{\"type\":\"slow\"}").status, 200); });
    // Lets the slow request reach its handler, so that its connection counts as busy and not idle
    // when the table fills up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<std::unique_ptr<HttpClient>> idle;
    // Four addresses and the busy connection make five, the limit for the process. With one
    // connection per address the per-address share plays no part. The next one, `late`, must cost
    // idle[0] its place, as it has waited longest.
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
        idle.push_back(std::make_unique<HttpClient>(server->port(), from));
        EXPECT_EQ(idle.back()->request("GET", "/files/logo.jpg").status, 200) << from;
        // Its answer written, the connection waits from now: the next one waits less long.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(vtest::eventually([&] { return server->module->connectionCount() == 5u; }));
    HttpClient late(server->port(), "127.0.0.7");
    EXPECT_EQ(late.request("GET", "/files/logo.jpg").status, 200);
    EXPECT_TRUE(vtest::eventually([&] { return idle[0]->closedByServer(); }));
    EXPECT_FALSE(idle[3]->closedByServer());
    slow.join();
}

TEST_F(HardeningTest, ANewConnectionThatSendsNoHeaderIsClosed) {
    auto server = makeServer([](TUniServerModule& m) { m.settings().http.firstHeader = std::chrono::seconds(1); });
    const int silent = rawConnect(server->port());
    // Sends part of a header and then stops. It is held to the same one-second limit as the silent
    // connection, so a partial header buys no extra time.
    const int slow = rawConnect(server->port());
    sendAll(slow, "GET / HTTP/1.1\r\nHost: x\r\n");  // never finished
    bool silentClosed = false, slowClosed = false;
    readFor(silent, 4000, &silentClosed);
    // One second is enough here: the connection was opened along with the other, and most of its
    // allowance has passed during the read above.
    readFor(slow, 1000, &slowClosed);
    ::close(silent);
    ::close(slow);
    EXPECT_TRUE(silentClosed);
    EXPECT_TRUE(slowClosed);
}

TEST_F(HardeningTest, ThePageAndTextFilesAreGzippedAndAssetsCachedForAYear) {
    auto server = makeServer();
    HttpClient c(server->port());
    // Asked for without Accept-Encoding first, to have the plain page for comparing sizes and text
    // with the unpacked one.
    const auto plain = c.request("GET", "/");
    const auto gz = c.request("GET", "/", {{"Accept-Encoding", "gzip, deflate, br"}});
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    ASSERT_EQ(gz.header("Content-Encoding"), "gzip");
    const std::string page = gunzip(gz.body);
    // Same page, another nonce and token of the same length.
    EXPECT_EQ(page.size(), plain.body.size());
    EXPECT_LT(gz.body.size(), plain.body.size());
    // The style sheets are linked files the browser keeps, not part of the page sent every time.
    EXPECT_LT(plain.body.size(), 4096u);
    const auto tokenAt = page.find("\"token\":\"");
    ASSERT_NE(tokenAt, std::string::npos);
    EXPECT_EQ(page.substr(0, 200), plain.body.substr(0, 200));

    // The browser assets under the version of the files folder.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex("<script src=\"(/assets/[0-9a-f]{12}/)js/vialuna.js\" defer>")));
    // The prefix carries a 12-digit hexadecimal version. The page's script, style sheet and
    // settings must all name the same one.
    const std::string prefix = m[1];
    EXPECT_EQ(prefix, server->module->assetsPrefix());
    EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"" + prefix + "font-awesome-4.7.0/css/font-awesome.min.css\">"),
              std::string::npos);
    EXPECT_NE(page.find("\"assets\":\"" + prefix + "\""), std::string::npos);

    const fs::path files(VIALUNA_TEST_FILES_DIR);
    // `compressed` is true for the text files. The font and the photograph are already compressed
    // formats, so the server sends them as they are even to a browser that takes gzip.
    struct Case {
        std::string file;
        bool compressed;
    };
    for (const Case& k : {Case{"font-awesome-4.7.0/css/font-awesome.min.css", true}, Case{"js/forms.js", true},
                          Case{"css/vialuna.css", true},
                          Case{"font-awesome-4.7.0/fonts/fontawesome-webfont.woff2", false}, Case{"logo.jpg", false}}) {
        SCOPED_TRACE(k.file);
        const std::string original = readFile(files / k.file);
        const auto zipped = c.request("GET", prefix + k.file, {{"Accept-Encoding", "gzip"}});
        ASSERT_EQ(zipped.status, 200);
        // 31536000 seconds is 365 days. Keeping a file that long without asking again works
        // because the version is part of its address.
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
        // The two tags must differ exactly when the two bodies do. With a shared tag a cache could
        // take the gzipped copy for the plain one.
        EXPECT_EQ(k.compressed, identity.header("ETag") != zipped.header("ETag"));
        EXPECT_EQ(c.request("GET", prefix + k.file, {{"Accept-Encoding", "gzip"}, {"If-None-Match", zipped.header("ETag")}}).status,
                  304);
        // Not the current version, or the plain folder: asked again each time.
        EXPECT_EQ(c.request("GET", "/assets/000000000000/" + k.file).header("Cache-Control"), "no-cache");
        EXPECT_EQ(c.request("GET", "/files/" + k.file).header("Cache-Control"), "no-cache");
    }
    // Leaving the files folder through ".." is refused with 403, while an assets address without a
    // version names nothing and gives 404.
    EXPECT_EQ(c.request("GET", prefix + "../CMakeCache.txt").status, 403);
    EXPECT_EQ(c.request("GET", "/assets/x").status, 404);
    // In HTTP a quality of 0 means "not acceptable", so the word gzip in the header is not enough
    // to send it compressed.
    EXPECT_EQ(c.request("GET", "/files/js/forms.js", {{"Accept-Encoding", "gzip;q=0"}}).header("Content-Encoding"), "");
}

TEST_F(HardeningTest, AnEventReplyOverAKilobyteIsGzippedForABrowserThatTakesIt) {
    auto server = makeServer();
    Browser b(server->port());
    signIn(b);
    struct Case {
        std::size_t size;
        const char* accept;
        bool compressed;
    };
    const std::vector<Case> cases = {
        {60000, "gzip, deflate, br", true}, {2000, "gzip", true},    {60000, "", false},
        {60000, "gzip;q=0", false},         {60000, "br", false},    {100, "gzip, deflate, br", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + c.accept);
        // Written out by hand instead of through Browser::event, as the request needs its own
        // Accept-Encoding; so the number must be raised here too.
        const std::string body = "{\"seq\":" + std::to_string(++b.seq) +
                                 ",\"values\":{},\"event\":{\"type\":\"big\",\"n\":" + std::to_string(c.size) + "}}";
        std::vector<std::pair<std::string, std::string>> h{{"Cookie", "UNI_GUI_SESSION_ID=" + b.cookie},
                                                           {"X-Vialuna-Token", b.token}};
        if (*c.accept) h.emplace_back("Accept-Encoding", c.accept);
        const auto r = b.http.request("POST", "/session/event", h, body);
        ASSERT_EQ(r.status, 200);
        // Expected on the uncompressed replies as well, because the choice depends on the request
        // header in either case.
        EXPECT_EQ(r.header("Vary"), "Accept-Encoding");
        EXPECT_EQ(r.header("Content-Encoding"), c.compressed ? "gzip" : "");
        const std::string json = c.compressed ? gunzip(r.body) : r.body;
        if (c.compressed) {
            EXPECT_LT(r.body.size(), json.size() / 3);
        }
        const auto reply = server::Json::parse(json);
        EXPECT_EQ(reply["seq"], b.seq);
        // Checks that unpacking gives back the whole text. The 100-byte case really carries 108,
        // still far below a kilobyte, so it goes out plain.
        EXPECT_GE(reply["ops"][0]["text"].get<std::string>().size(), c.size);
    }
}

TEST_F(HardeningTest, APictureIsKeptOnceByItsContentAndOnlyForSignedInSessions) {
    auto server = makeServer();
    Browser first(server->port()), second(server->port()), unsigned_(server->port());
    signIn(first);
    signIn(second);
    unsigned_.openPage();
    unsigned_.event("{\"type\":\"ready\"}");
    const auto urlOf = [](const vtest::HttpReply& r) { return server::Json::parse(r.body)["ops"][0]["url"].get<std::string>(); };

    // A digest listed before the picture changed: the bytes read name the file.
    const std::string url = urlOf(first.event("{\"type\":\"picture\",\"digest\":\"" + std::string(32, 'f') + "\"}"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(url, m, std::regex("/picture/([0-9a-f]{32})\\.png"))) << url;
    EXPECT_NE(m[1].str(), std::string(32, 'f'));
    EXPECT_EQ(picturesRead, 1);
    // Another session drawing the same picture reads nothing and names the same address.
    EXPECT_EQ(urlOf(second.event("{\"type\":\"picture\",\"digest\":\"" + m[1].str() + "\"}")), url);
    EXPECT_EQ(picturesRead, 1);
    // An empty digest stands for no picture and gives an empty address.
    EXPECT_EQ(urlOf(second.event("{\"type\":\"picture\",\"digest\":\"\"}")), "");

    const auto got = first.get(url);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body, std::string("\x89PNG\r\n\x1A\n", 8) + std::string(300, 'p'));
    EXPECT_EQ(got.header("Content-Type"), "image/png");
    EXPECT_EQ(got.header("Cache-Control"), "private, max-age=31536000, immutable");
    EXPECT_EQ(second.get(url).body, got.body);
    // The cookie is sent with the conditional request too, since pictures are served to signed-in
    // sessions alone; the matching tag then gives 304.
    const auto again = first.http.request("GET", url, {{"Cookie", "UNI_GUI_SESSION_ID=" + first.cookie},
                                                       {"If-None-Match", got.header("ETag")}});
    EXPECT_EQ(again.status, 304);
    // Not to a page that has not signed in, nor to a stranger, nor outside the pictures.
    EXPECT_NE(unsigned_.get(url).body, got.body);
    Browser stranger(server->port());
    EXPECT_NE(stranger.get(url).body, got.body);
    // Encoded slashes must not lead out of the picture folder, and a well-formed name that is not
    // kept gives the same 404.
    EXPECT_EQ(first.get("/picture/..%2f..%2fCMakeCache.txt").status, 404);
    EXPECT_EQ(first.get("/picture/" + std::string(32, '0') + ".png").status, 404);
}

TEST_F(HardeningTest, NoInternalTextReachesAPage) {
    auto server = makeServer();
    Browser b(server->port());
    // There is no sign-in, so these events are handled in the login screen's loop, the first of
    // them included.
    b.openPage();
    // Errors meant for the user ("user", "invalid") are shown as they are. The rest get a ticket
    // number: some keep their own text, while the others have it replaced by a general one. Where
    // `hidden` is "ocorrência", the row checks that no ticket was added.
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
        // The replacement puts a backslash before each of . ? ( ) so that the expected text
        // matches literally: "servidor." becomes "servidor\.". After it must come the ticket,
        // eight capital hexadecimal digits.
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
        // A body that was accepted has used up its number, so it must not be given back below. Of
        // the four bodies the last reaches handle() and fails on "campo" being text, which does
        // use one up.
        if (r.status != 400) continue;
        if (std::string(body).find("json") == std::string::npos) --b.seq;  // refused before it took a number
    }
    EXPECT_EQ(b.event("null").status, 200);
}

TEST_F(HardeningTest, AFatalErrorShowsAPortugueseMessageWithItsTicket) {
    auto server = makeServer([](TUniServerModule& m) {
        // Fails before the session has a module, so there is no screen to show an alert on. The
        // reply's last operation names an error page instead, and that page must carry the general
        // text and the ticket.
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

TEST_F(HardeningTest, NothingTheServerSendsMayBeFramedByAnotherSite) {
    auto server = makeServer();
    HttpClient c(server->port());
    // Covers the main page, the fixed message pages, an address that does not exist, a file and
    // the cache. The status is not checked, since the header has to be there whatever the answer
    // is.
    for (const char* target : {"/", "/ended", "/invalid-session", "/busy", "/error/0123", "/nada", "/files/logo.jpg",
                               "/cache/x.pdf"}) {
        const auto r = c.request("GET", target);
        EXPECT_NE(r.header("Content-Security-Policy").find("frame-ancestors 'self'"), std::string::npos)
            << target << ": " << r.status << " " << r.header("Content-Security-Policy");
    }
}

TEST_F(HardeningTest, AnEventsNamesLongerThanThePageEverSendsAreRefused) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    const std::string longName(1000, 'x');
    for (const std::string& body : {"{\"type\":\"" + longName + "\"}", "{\"type\":\"click\",\"id\":\"" + longName + "\"}"}) {
        EXPECT_EQ(b.event(body).status, 400);
        // Refused before it took a number, so the count goes back; the final event then carries
        // the next number in order.
        --b.seq;
    }
    EXPECT_EQ(b.event("null").status, 200);
}
