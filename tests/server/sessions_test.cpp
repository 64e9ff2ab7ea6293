// The session's thread of control: nested waits, the end of a session unwinding them, errors,
// time-outs, abandoned sessions, and a retried request while its event still runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "db/errors.h"
#include "server/log.h"
#include "server/proxies.h"
#include "server/session.h"
#include "tests/server/http_client.h"
#include "tests/server/test_server.h"

using server::Json;
using vtest::Browser;

namespace {

// Written on session threads and read by the test's thread, hence atomic. They outlive a single
// test, so SetUp resets them.
std::atomic<int> modulesAlive{0};
std::atomic<int> timeoutCalls{0};
std::atomic<bool> refuseEvents{false};

// The session module of these tests: it makes its lifetime, its time-out calls and its refusals
// visible from outside the session.
class CountedModule : public server::SessionModule {
public:
    explicit CountedModule(bool extend) : extend_(extend) { ++modulesAlive; }
    ~CountedModule() override {
        // Before the count drops: a test that sees the count sees the thread too.
        destroyedOn = std::this_thread::get_id();
        --modulesAlive;
    }
    // extendMs arrives as 0. Left at 0, the session ends; set to 150, it lives on and is asked
    // again when that time has run out too.
    void onSessionTimeout(int& extendMs) override {
        ++timeoutCalls;
        EXPECT_EQ(extendMs, 0);
        if (extend_) extendMs = 150;
    }
    // Asked before an event is dispatched: false ends the session, and handle() never sees the
    // event.
    bool beforeEvent() override { return !refuseEvents; }
    static inline std::atomic<std::thread::id> destroyedOn;

private:
    bool extend_;
};

// Sets a flag when destroyed: shows that a waiting handler's stack unwound.
struct UnwindWitness {
    // A reference, so the flag must outlive the waiting stack; the tests use a member of the
    // fixture.
    std::atomic<bool>& flag;
    ~UnwindWitness() { flag = true; }
};

// The operations of a reply by name, in the order sent, so that a test compares the whole sequence
// and notices an extra or misplaced one. A reply with an empty list gives an empty vector.
std::vector<std::string> opNames(const vtest::HttpReply& r) {
    std::vector<std::string> names;
    const Json j = Json::parse(r.body);
    for (const auto& op : j["ops"]) names.push_back(op["op"].get<std::string>());
    return names;
}

// The handlers run on session threads while the test acts as the browser; the two meet through the
// members below. The server's hooks hold this fixture's address, so a server must end before the
// fixture does: each test keeps its server in a local variable.
class SessionTest : public ::testing::Test {
protected:
    // Only the globals need this: gtest builds a new fixture for each test, which gives the
    // members their initial values again.
    void SetUp() override {
        modulesAlive = 0;
        timeoutCalls = 0;
        refuseEvents = false;
    }

    // A server whose sessions run the handlers below.
    std::unique_ptr<vtest::TestServer> makeServer(std::chrono::milliseconds timeout = std::chrono::minutes(10),
                                                  bool extend = true,
                                                  std::chrono::milliseconds abandon = std::chrono::hours(2)) {
        // The times and extend are captured by value, because the module hook runs when a session
        // needs its module, long after makeServer has returned.
        return std::make_unique<vtest::TestServer>([=, this](TUniServerModule& m) {
            m.settings().sessionTimes.timeout = timeout;
            m.settings().sessionTimes.abandonAfter = abandon;
            m.hooks().createModule = [extend] { return std::make_unique<CountedModule>(extend); };
            m.hooks().dispatch = [this](server::Session& s, const server::Event& e) { handle(s, e); };
        });
    }

    // Called for each dispatched event, and the event's type picks the branch. "ready", and "null"
    // (no object, hence an empty type), match none and add no operation, so the tests use them to
    // load a session or to see whether it still answers.
    void handle(server::Session& s, const server::Event& e) {
        const std::string type = e.event.is_object() ? e.event.value("type", "") : "";
        ++handled;
        if (type == "open") {
            // What ShowModal does: send the form, handle events until it closes, go on.
            s.addOp({{"op", "shown"}});
            // The flag lives on this waiting call's stack and closeFlag points to it, so a "close"
            // event belongs between an "open" and the end of its wait.
            bool closed = false;
            closeFlag = &closed;
            s.runEventLoop([&] { return closed; });
            s.addOp({{"op", "after"}});
        } else if (type == "close") {
            // Runs inside the loop that "open" started, on the same thread. That loop sees the
            // flag once this handler returns, which is why "closing" comes before "after" in the
            // reply.
            if (closeFlag) *closeFlag = true;
            s.addOp({{"op", "closing"}});
        } else if (type == "wait") {
            UnwindWitness witness{unwound};
            try {
                // The condition never holds, so only the end of the session leaves this loop, by
                // an exception. It must pass the handler below, as it would pass any catch of
                // std::exception in a screen's code, and destroy the witness on its way.
                s.runEventLoop([] { return false; });
            } catch (const std::exception&) {
                ADD_FAILURE() << "SessionEnded must not be a std::exception";
            }
        } else if (type == "where") {
            s.addOp({{"op", "where"},
                      {"module", server::currentSessionModule() == s.module() && s.module() != nullptr},
                      {"session", &server::Session::current() == &s}});
        } else if (type == "fail") {
            // A message the database server sends (a SIGNAL of a trigger, say): shown as it is.
            throw db::Error(1644, "Atenção! Falhou <aqui>");
        } else if (type == "slow") {
            // Busy until the test lets it go: the test acts while the handler runs.
            ++slowRunning;
            // The limit keeps a test that never sets slowGo from hanging for good; it then fails
            // here instead.
            EXPECT_TRUE(vtest::eventually([&] { return slowGo.load(); }, 20000));
            s.addOp({{"op", "slow"}, {"n", handled.load()}});
        } else if (type == "send") {
            // The process id keeps test programs running side by side from writing to the same
            // file.
            const auto source = std::filesystem::temp_directory_path() / ("vialuna-send-" + std::to_string(::getpid()) + ".csv");
            std::ofstream(source) << "nome;rg\nJOÃO;123\n";
            // The source is deleted right after this call, so the later download works only if
            // sendFile took a copy.
            s.sendFile(source, "Lista de passageiros.csv");
            std::filesystem::remove(source);
        } else if (type == "big") {
            // A reply as large as an opened screen's.
            s.addOp({{"op", "big"}, {"text", std::string(100000, 'x')}});
        } else if (type == "held") {
            // Read while this event still runs: its own reply does not exist yet, so the size is
            // that of the reply before it.
            s.addOp({{"op", "held"}, {"bytes", s.keptReplyBytes()}});
        } else if (type == "address") {
            s.addOp({{"op", "address"}, {"text", s.address()}});
        } else if (type == "terminate") {
            // Added before the end, to show that operations already queued still reach the
            // browser, ahead of the "leave".
            s.addOp({{"op", "bye"}});
            s.terminate();
        }
    }

    std::atomic<int> handled{0};
    std::atomic<bool> unwound{false};
    std::atomic<int> slowRunning{0};
    std::atomic<bool> slowGo{false};
    // A plain pointer, with no atomic needed: "open" and "close" run on the one session thread.
    bool* closeFlag = nullptr;
};

}  // namespace

// Behind a load balancer every request comes from its address: a session counts for the client
// its X-Forwarded-For names, but only when the balancer is trusted; anyone else's header is
// ignored, so no client chooses the address its pages and sign-ins count for.
TEST_F(SessionTest, TheClientIsTheOneATrustedProxyNames) {
    // Built by hand because makeServer has no parameter for the trusted proxies.
    auto server = std::make_unique<vtest::TestServer>([this](TUniServerModule& m) {
        m.settings().http.trustedProxies = {"127.0.0.2", "10.0.0.0/8"};
        m.hooks().createModule = [] { return std::make_unique<CountedModule>(true); };
        m.hooks().dispatch = [this](server::Session& s, const server::Event& e) { handle(s, e); };
    });
    // The address the connection comes from, the header it sends, and the address the session must
    // report.
    struct Case {
        const char* from;
        const char* forwardedFor;
        const char* client;
    };
    const Case cases[] = {
        {"127.0.0.2", "198.51.100.7", "198.51.100.7"},
        // The right-most address that is not a trusted proxy: what a client wrote before is not believed.
        {"127.0.0.2", "203.0.113.1, 198.51.100.8, 10.1.2.3", "198.51.100.8"},
        {"127.0.0.2", "", "127.0.0.2"},
        {"127.0.0.2", "nada", "127.0.0.2"},
        {"127.0.0.3", "198.51.100.9", "127.0.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " / " + c.forwardedFor);
        Browser b(server->port(), c.from);
        std::vector<std::pair<std::string, std::string>> h;
        // An empty entry sends no header at all, rather than a header with an empty value.
        if (*c.forwardedFor) h.emplace_back("X-Forwarded-For", c.forwardedFor);
        b.openPage(h);
        b.event("{\"type\":\"ready\"}");
        const auto reply = Json::parse(b.event("{\"type\":\"address\"}").body);
        EXPECT_EQ(reply["ops"][0]["text"], c.client);
    }
}

TEST(TrustedProxies, AddressesAndNetworksOfBothFamilies) {
    const server::TrustedProxies p({"10.0.0.0/8", "192.168.1.7", "fd00::/8", "::1"});
    for (const char* yes : {"10.1.2.3", "192.168.1.7", "fd12::5", "::1", "::ffff:10.9.9.9"}) EXPECT_TRUE(p.trusts(yes)) << yes;
    for (const char* no : {"11.0.0.1", "192.168.1.8", "fe80::1", "::2", "", "x"}) EXPECT_FALSE(p.trusts(no)) << no;
    EXPECT_EQ(p.client("10.0.0.1", "2001:db8::1, 10.0.0.2"), "2001:db8::1");
    EXPECT_EQ(p.client("8.8.8.8", "2001:db8::1"), "8.8.8.8");
    // A prefix longer than the address (33 of 32 bits, 129 of 128), an empty prefix and a word
    // that is no address must stop the construction, not be dropped from the list unnoticed.
    for (const char* bad : {"10.0.0.0/33", "x", "10.0.0.0/", "::/129"})
        EXPECT_THROW(server::TrustedProxies({bad}), std::runtime_error) << bad;
    EXPECT_TRUE(server::TrustedProxies().empty());
}

TEST_F(SessionTest, WaitingForTheUserIsAPlainCallOnTheSessionThread) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    EXPECT_EQ(opNames(b.event("{\"type\":\"ready\"}")), std::vector<std::string>{});
    // The reply goes out while the handler waits inside its nested loop.
    EXPECT_EQ(opNames(b.event("{\"type\":\"open\"}")), std::vector<std::string>{"shown"});
    // Events keep running inside the nested loop; the session code runs as the session.
    const auto where = Json::parse(b.event("{\"type\":\"where\"}").body)["ops"][0];
    // Both look up what is current for the thread the handler runs on, as code without a Session
    // parameter has to.
    EXPECT_TRUE(where["module"].get<bool>());
    EXPECT_TRUE(where["session"].get<bool>());
    // Closing returns from the wait; the opening handler finishes within the same reply.
    EXPECT_EQ(opNames(b.event("{\"type\":\"close\"}")), (std::vector<std::string>{"closing", "after"}));
    // The nested loop is gone by now; the session's outer loop must still take events.
    EXPECT_EQ(opNames(b.event("null")), std::vector<std::string>{});
}

TEST_F(SessionTest, EndingTheSessionUnwindsWaitingHandlersAndFreesTheModule) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    b.event("{\"type\":\"ready\"}");
    b.event("{\"type\":\"wait\"}");
    EXPECT_EQ(modulesAlive, 1);
    EXPECT_FALSE(unwound);
    // The same browser, with its cookie, opens the page again, which ends the session that waits.
    b.openPage();  // reload
    // Polled, because the old session unwinds on its own thread. The count reaches 0 although the
    // reload opened a new session: a page alone builds no module, the first event does.
    EXPECT_TRUE(vtest::eventually([&] { return unwound.load() && modulesAlive == 0; }));
    // The module belongs to its session's thread and must be destroyed there, not on the thread
    // that asked for the end.
    EXPECT_NE(CountedModule::destroyedOn.load(), std::this_thread::get_id());
    b.event("{\"type\":\"ready\"}");
    EXPECT_EQ(modulesAlive, 1);
    // Stopping the server ends every session the same way.
    unwound = false;
    b.event("{\"type\":\"wait\"}");
    Browser other(server->port());
    other.openPage();
    other.event("{\"type\":\"ready\"}");
    EXPECT_EQ(modulesAlive, 2);
    // Returns only when the sessions are over, so the two checks below need no polling. One
    // session waits in a handler and the other is idle.
    server->module->stop();
    EXPECT_TRUE(unwound);
    EXPECT_EQ(modulesAlive, 0);
}

TEST_F(SessionTest, RequestRunningWhenTheSessionEndsGetsTheInvalidSessionPage) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    b.event("{\"type\":\"ready\"}");
    vtest::HttpReply slowReply;
    std::thread t([&] { slowReply = b.event("{\"type\":\"slow\"}"); });
    // The reload must come while the handler runs; sent earlier, it could end the session before
    // the event had started.
    ASSERT_TRUE(vtest::eventually([&] { return slowRunning == 1; }));
    // A second client with the same cookie, as b is busy in the other thread.
    Browser reload(server->port());
    reload.cookie = b.cookie;
    reload.openPage();
    // Released only after the reload; otherwise the event could finish in a live session and get
    // its normal reply.
    slowGo = true;
    t.join();
    EXPECT_EQ(slowReply.status, 410);
    EXPECT_EQ(slowReply.header("Set-Cookie"), "") << "the reply must not clear the cookie the reload set";
}

TEST_F(SessionTest, RetriedRequestJoinsTheRunningEventAndRunsItOnce) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    b.event("{\"type\":\"ready\"}");
    // "ready" has been counted already, so the check at the end uses the difference.
    const int before = handled;
    vtest::HttpReply first, retry, early;
    // "ready" was the session's first event, so this is number 2; the retry below repeats both the
    // number and the body.
    std::thread t1([&] { first = b.event("{\"type\":\"slow\"}", 2); });
    ASSERT_TRUE(vtest::eventually([&] { return slowRunning == 1; }));
    Browser again(server->port());
    again.cookie = b.cookie;
    again.token = b.token;
    std::thread t2([&] { retry = again.event("{\"type\":\"slow\"}", 2); });
    Browser jumper(server->port());
    jumper.cookie = b.cookie;
    jumper.token = b.token;
    early = jumper.event("null", 3);  // the next action before the reply: out of order
    slowGo = true;
    t1.join();
    t2.join();
    EXPECT_EQ(first.status, 200);
    // The operation carries the count of handled events, so a second run would have produced a
    // different body.
    EXPECT_EQ(retry.body, first.body);
    EXPECT_EQ(early.status, 409);
    // One run for three requests: neither the retry nor the early event reached handle().
    EXPECT_EQ(handled - before, 1);
}

// The reply kept for a retried request is the last one, in a buffer of its size: a large reply
// once (an opened screen) must not weigh on the session for the rest of its life.
TEST_F(SessionTest, TheReplyKeptForARetryIsTheLastOneAndNoLarger) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    // Makes sure that the first reply really is large; with a small one the test would prove
    // nothing.
    ASSERT_GT(b.event("{\"type\":\"big\"}").body.size(), 100000u);
    const vtest::HttpReply small = b.event("null");
    ASSERT_EQ(small.status, 200);
    // b.seq is the number of the event just sent, so this asks for the same event again, not for a
    // new one.
    EXPECT_EQ(b.event("null", b.seq).body, small.body);  // a retry gets the same reply again
    const auto op = Json::parse(b.event("{\"type\":\"held\"}").body)["ops"][0];
    EXPECT_EQ(op["op"], "held");
    // What is measured is the reply to "null", a few bytes of JSON. A buffer reused from the "big"
    // reply would still count more than 100000.
    EXPECT_LT(op["bytes"].get<std::size_t>(), 1024u) << "a small reply was kept in the large one's buffer";
}

TEST_F(SessionTest, SendFileHasTheBrowserDownloadACopy) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    const auto op = Json::parse(b.event("{\"type\":\"send\"}").body)["ops"][0];
    EXPECT_EQ(op["op"], "download");
    EXPECT_EQ(op["name"], "Lista de passageiros.csv");
    // The handler has already deleted the file it sent, so this content can come only from the
    // session's copy.
    const auto file = b.get(op["url"].get<std::string>());
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "nome;rg\nJOÃO;123\n");
    EXPECT_EQ(file.header("Content-Type"), "text/csv; charset=utf-8");
    // The name is given twice: in plain form, and percent-encoded as UTF-8 with each space as %20.
    EXPECT_EQ(file.header("Content-Disposition"),
              "attachment; filename=\"Lista de passageiros.csv\"; filename*=UTF-8''Lista%20de%20passageiros.csv");
}

TEST_F(SessionTest, HandlerErrorBecomesAnAlertAndTheSessionGoesOn) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    const auto r = b.event("{\"type\":\"fail\"}");
    EXPECT_EQ(r.status, 200);
    const auto op = Json::parse(r.body)["ops"][0];
    EXPECT_EQ(op["op"], "alert");
    // Found at position 0, so the text begins with the message as it was thrown; the ticket after
    // it differs from run to run and is left out. The angle brackets stay unescaped, as this is
    // JSON and not a page.
    EXPECT_EQ(op["text"].get<std::string>().rfind("Atenção! Falhou <aqui> (ocorrência ", 0), 0u) << op["text"];
    // The exception ended the handler only: the session's loop still takes events.
    EXPECT_EQ(b.event("null").status, 200);
    EXPECT_EQ(server->module->sessionCount(), 1u);
}

TEST_F(SessionTest, AFailedActionIsLoggedWithTheTicketTheUserSawAndNoSecret) {
    // An array and not a pointer to a literal, since mkstemp writes the chosen name over the X's.
    char path[] = "/tmp/vialuna-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    server::setLogDescriptor(fd);
    std::string alert, cookie, token;
    {
        // The inner block destroys the server before the log is read; without that, the line for
        // the end of the session might not be written yet.
        auto server = makeServer();
        Browser b(server->port());
        b.openPage();
        cookie = b.cookie;
        token = b.token;
        alert = Json::parse(b.event("{\"type\":\"fail\"}").body)["ops"][0]["text"].get<std::string>();
    }
    // The descriptor holds for the whole process, so it goes back to standard error before fd is
    // closed; later tests would otherwise log to a closed descriptor.
    server::setLogDescriptor(2);
    std::ifstream in(path);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    close(fd);
    std::remove(path);
    const std::size_t at = alert.find("ocorrência ");
    ASSERT_NE(at, std::string::npos) << alert;
    // size() counts bytes, and the ê takes two in UTF-8, as it does in alert, so the cut falls
    // exactly on the ticket's eight characters.
    const std::string ticket = alert.substr(at + std::string("ocorrência ").size(), 8);
    std::istringstream lines(log);
    std::string line, errorLine;
    int starts = 0, ends = 0;
    while (std::getline(lines, line)) {
        if (line.find("[" + ticket + "]") != std::string::npos) errorLine = line;
        // The comparison adds 1 for a line that holds the text and 0 for any other.
        starts += line.find("sessão iniciada") != std::string::npos;
        ends += line.find("sessão encerrada") != std::string::npos;
    }
    ASSERT_FALSE(errorLine.empty()) << log;
    // Time, level, ticket, the session's number, the event and the message, on one line.
    EXPECT_THAT(errorLine, ::testing::MatchesRegex(
                               "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ ERRO \\[" + ticket +
                               "\\] sessão [0-9]+: evento fail.*Atenção! Falhou <aqui>"));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    // The session's id is the browser's credential: it never reaches the log.
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(log.find(cookie), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
}

TEST_F(SessionTest, FatalErrorEndsTheSessionWithTheErrorPage) {
    vtest::TestServer server([](TUniServerModule& m) {
        // The module is built at the first event, so "ready" is the request that meets this error.
        // No session can go on without its module, hence an error page in place of the alert a
        // failing handler gets.
        m.hooks().createModule = []() -> std::unique_ptr<server::SessionModule> {
            throw db::Error(0, "Banco de dados <fora> do ar");
        };
    });
    Browser b(server.port());
    b.openPage();
    const std::string cookie = b.cookie;
    const auto r = b.event("{\"type\":\"ready\"}");
    ASSERT_EQ(r.status, 200);
    // The last operation, as leaving the page must follow anything else in the reply.
    const auto op = Json::parse(r.body)["ops"].back();
    EXPECT_EQ(op["op"], "leave");
    const std::string url = op["url"];
    EXPECT_EQ(url.rfind("/error/", 0), 0u);
    // Max-Age=0 makes the browser drop the cookie of the session that has just ended.
    EXPECT_NE(r.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    const auto page = b.get(url);
    // The program's own message, escaped, with the ticket of its log line.
    EXPECT_THAT(page.body,
                ::testing::MatchesRegex(
                    "<html>\n<body bgcolor=\"#dfe8f6\">\n"
                    "<p style=\"text-align:center;color:#A05050\">Um problema ocorreu na aplicação:</p>\n"
                    "<p style=\"text-align:center;color:#0000A0\">Banco de dados &lt;fora&gt; do ar \\(ocorrência [0-9A-F]{8}\\)</p>\n"
                    "<p style=\"text-align:center;color:#A05050\"><a href=\"/\">Reiniciar NORDELIS</a></p>\n"
                    "</body>\n</html>"));
    // The error page was served although its session is gone: it does not depend on one.
    EXPECT_EQ(server.module->sessionCount(), 0u);
}

TEST_F(SessionTest, TerminateShowsTheEndPageAndClearsTheCookie) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    // Kept before the reply clears the cookie, then put back below to show that the old
    // credentials no longer open anything.
    const std::string cookie = b.cookie, token = b.token;
    const auto r = b.event("{\"type\":\"terminate\"}");
    EXPECT_EQ(opNames(r), (std::vector<std::string>{"bye", "leave"}));
    EXPECT_EQ(Json::parse(r.body)["ops"][1]["url"], "/ended");
    EXPECT_EQ(r.header("Set-Cookie"), "UNI_GUI_SESSION_ID=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    // Polled, as the module is freed on the session's thread, which may still be finishing when
    // the reply arrives.
    EXPECT_TRUE(vtest::eventually([&] { return modulesAlive == 0; }));
    EXPECT_EQ(server->module->sessionCount(), 0u);
    b.cookie = cookie;
    b.token = token;
    EXPECT_EQ(b.event("null").status, 410);
}

TEST_F(SessionTest, ModuleRefusingTheNextEventEndsTheSessionWithTheEndPage) {
    auto server = makeServer();
    Browser b(server->port());
    b.openPage();
    const std::string cookie = b.cookie, token = b.token;
    // Refused while a handler waits: the waiting stack unwinds, the refused event never runs.
    b.event("{\"type\":\"wait\"}");
    const int before = handled;
    // Set only now: a refusal from the start would have hit "wait" itself, and no handler would be
    // waiting.
    refuseEvents = true;
    const auto r = b.event("{\"type\":\"where\"}");
    EXPECT_EQ(opNames(r), (std::vector<std::string>{"leave"}));
    EXPECT_EQ(Json::parse(r.body)["ops"][0]["url"], "/ended");
    EXPECT_EQ(r.header("Set-Cookie"), "UNI_GUI_SESSION_ID=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    // handle() counts an event before it looks at the type, so an unchanged count proves that
    // "where" was never dispatched.
    EXPECT_EQ(handled, before);
    EXPECT_TRUE(vtest::eventually([&] { return modulesAlive == 0; }));
    // Read without polling, since the waiting handler's stack unwinds before the module is
    // destroyed.
    EXPECT_TRUE(unwound);
    b.cookie = cookie;
    b.token = token;
    EXPECT_EQ(b.event("null").status, 410);
}

TEST_F(SessionTest, LoadedIdleSessionIsKeptByItsTimeoutHandler) {
    auto server = makeServer(std::chrono::milliseconds(150), true);
    Browser b(server->port());
    b.openPage();
    b.event("{\"type\":\"ready\"}");
    b.event("{\"type\":\"open\"}");  // idle inside a nested wait, too
    // A second call can come only from a session that outlived the first time-out, so two prove
    // that the extension worked and that the time runs again afterwards.
    EXPECT_TRUE(vtest::eventually([&] { return timeoutCalls >= 2; }));
    EXPECT_EQ(server->module->sessionCount(), 1u);
    // The handler that has waited since "open" must still be there to finish with "after".
    EXPECT_EQ(opNames(b.event("{\"type\":\"close\"}")), (std::vector<std::string>{"closing", "after"}));
}

TEST_F(SessionTest, TimeoutEndsSessionsNotExtendedOrNeverLoaded) {
    // With extend false the handler leaves the extension at 0, so the first time-out is final.
    auto server = makeServer(std::chrono::milliseconds(150), false);
    Browser loaded(server->port()), neverLoaded(server->port());
    loaded.openPage();
    loaded.event("{\"type\":\"ready\"}");
    neverLoaded.openPage();
    EXPECT_EQ(server->module->sessionCount(), 2u);
    EXPECT_TRUE(vtest::eventually([&] { return server->module->sessionCount() == 0; }));
    // The other session never had an event, so it has no module to ask.
    EXPECT_EQ(timeoutCalls, 1);  // only the loaded one asked its handler
    EXPECT_EQ(loaded.event("null").status, 410);
    EXPECT_TRUE(vtest::eventually([&] { return modulesAlive == 0; }));
}

TEST_F(SessionTest, AbandonedSessionsEndWhileKeptAliveOnesStay) {
    // The ordinary time-out is ten minutes, so only the 400 ms limit for abandoned pages can end a
    // session within this test.
    auto server = makeServer(std::chrono::minutes(10), true, std::chrono::milliseconds(400));
    Browser kept(server->port()), abandoned(server->port());
    kept.openPage();
    kept.event("{\"type\":\"ready\"}");
    abandoned.openPage();
    abandoned.event("{\"type\":\"ready\"}");
    // The kept page sends its keep-alives until the other session has been ended.
    const auto keptAlive = [&] {
        return kept.http
                   .request("POST", "/session/keepalive",
                            {{"Cookie", "UNI_GUI_SESSION_ID=" + kept.cookie}, {"X-Vialuna-Token", kept.token}})
                   .status == 204;
    };
    // The keep-alive stands first so that each poll sends one. With the count first, && would skip
    // it while both sessions live, and the kept one would be abandoned too.
    EXPECT_TRUE(vtest::eventually([&] { return keptAlive() && server->module->sessionCount() == 1u; }));
    EXPECT_EQ(abandoned.event("null").status, 410);
    // Being kept alive must leave the session able to run events, not merely counted.
    EXPECT_EQ(kept.event("null").status, 200);
}
