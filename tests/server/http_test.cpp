// The server over real HTTP: the application page, static files, the refusals, the cookie and
// token rules, sequence numbers, cache files and the request limits.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "server/session.h"
#include "tests/server/http_client.h"
#include "tests/server/test_server.h"

namespace fs = std::filesystem;
using vtest::Browser;
using vtest::HttpClient;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string and no error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Searched for byte for byte in the server's pages, so the spelling here has to stay exactly as
// the server sends it.
const char* kInvalidText = "Sessão inválida ou a Sessão atigiu seu tempo limite...";

// Counts the events the sessions run and echoes them; "cache" writes a cache file.
struct Probe {
    std::atomic<int> handled{0};
    void install(TUniServerModule& m) {
        // The hook keeps a pointer to this Probe, which therefore has to outlive the module it is
        // installed in.
        m.hooks().dispatch = [this](server::Session& s, const server::Event& e) {
            // Counted before the type is looked at, so each event that reaches the hook counts,
            // whatever it does. The tests read this number to show that a refused or repeated
            // request ran nothing.
            ++handled;
            // An event may be JSON null, which has no members to ask for; it gets an empty type
            // and ends in the echo branch.
            const std::string type = e.event.is_object() ? e.event.value("type", "") : "";
            if (type == "cache") {
                const auto file = s.newCacheFile("pdf");
                // The temporary stream is closed at the end of this statement, so the file is
                // complete before its address goes out in the answer.
                std::ofstream(file.path) << "%PDF-1.4 teste";
                s.addOp({{"op", "cacheUrl"}, {"url", file.url}});
            } else if (type == "ask") {
                s.allowUpload("up1", 0);  // an upload control opened its dialog
            } else if (type == "upload") {
                std::error_code ec;
                // The uploaded bytes come either in memory or as a file on disk; an empty path
                // means memory.
                const auto size = e.file.empty() ? e.data.size() : std::filesystem::file_size(e.file, ec);
                s.addOp({{"op", "uploaded"}, {"size", size}, {"name", e.event["name"]}});
            } else {
                s.addOp({{"op", "echo"}, {"n", handled.load()}});
            }
        };
    }
};

class HttpTest : public ::testing::Test {
protected:
    // Declared before the server on purpose of lifetime: members are destroyed in reverse order,
    // so the hook's pointer stays valid until the server is gone.
    Probe probe;
    vtest::TestServer server{[this](TUniServerModule& m) {
        probe.install(m);
        // Short limits let the last test see connections cut off within seconds. A test that
        // pauses for longer than this between requests loses its kept connection, and request()
        // then opens another.
        m.settings().http.idle = std::chrono::seconds(2);
        m.settings().http.firstHeader = std::chrono::seconds(2);
    }};
};

}  // namespace

TEST_F(HttpTest, ApplicationPageCarriesTitleIconStylesAndClient) {
    Browser b(server.port());
    const auto r = b.openPage();
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    const std::string& html = r.body;
    EXPECT_NE(html.find("<title>Contratos de Pacotes de Viagem</title>"), std::string::npos);
    EXPECT_NE(html.find("<link rel=\"icon\" type=\"image/x-icon\" href=\"" + server.module->assetsPrefix() + "vialuna.ico\">"),
              std::string::npos);
    EXPECT_NE(html.find("<body bgcolor=\"#FFFFFF\">"), std::string::npos);
    EXPECT_NE(html.find(">Conectando aplicação...</div>"), std::string::npos);

    // No style inline but an empty sheet (the page is sent again on every load); the own rules in
    // their order, then Bootstrap without what the program never names, in one cached file.
    const auto styleOpen = html.find("<style nonce=\"");
    const auto styleStart = html.find(">", styleOpen) + 1;
    const auto styleEnd = html.find("</style>");
    // Checked only after the offsets were computed, but before any of them is used to cut text:
    // with no style tag, substr() below could throw.
    ASSERT_NE(styleOpen, std::string::npos);
    EXPECT_EQ(html.find("<style", styleOpen + 1), std::string::npos);
    // Finding nothing but newlines between the tags is what makes the sheet count as empty.
    EXPECT_EQ(html.substr(styleStart, styleEnd - styleStart).find_first_not_of("\n"), std::string::npos);
    const std::string assets = server.module->assetsPrefix();
    const auto sheet = html.find("<link rel=\"stylesheet\" href=\"" + assets + "css/vialuna.css\">");
    ASSERT_NE(sheet, std::string::npos);
    const std::string css = b.get(assets + "css/vialuna.css").body;
    const std::string bootstrap = readFile(VIALUNA_TEST_BOOTSTRAP_CSS);
    // Makes sure the reference stylesheet was really read; a missing file would come back empty
    // and make the size limit below meaningless.
    ASSERT_GT(bootstrap.size(), 100000u);
    const auto bootstrapAt = css.find("Bootstrap v4.0.0");
    ASSERT_NE(bootstrapAt, std::string::npos);
    // The served file, own rules included, must stay under a quarter of the full library: for a
    // reference of 140000 bytes, under 35000.
    EXPECT_LT(css.size(), bootstrap.size() / 4);
    // Kept: what the screens and the client name, made at run time ('alert-' + kind) included.
    for (const char* kept : {".btn-primary{", ".alert-warning{", ".alert-danger{", ".text-center{", ".h2,", ".mt-5{"})
        EXPECT_NE(css.find(kept), std::string::npos) << kept;
    // Given without a brace, so longer names that begin the same way, such as .carousel-item, have
    // to be gone too.
    for (const char* gone : {".carousel", ".navbar-expand-lg", ".custom-range", ".jumbotron"})
        EXPECT_EQ(css.find(gone), std::string::npos) << gone;
    // Matched as exact text, spacing included, and listed in the order the sheet must have.
    // Changing a rule in the served stylesheet means changing it here as well.
    const char* own[] = {
        ".x-form-text{border-radius: 5px; border-style: solid; border-color: #F8C89D !important; border-width: 1px;}",
        ".header-custom{border-radius: 0 0 5px 5px;}",
        ".BotaoCinza{background: #6c757d !important; color: #ffffff !important; border-color: #6c757d;}",
        ".BotaoVermelho{background: #d9534f !important; color:#fff !important; border-color: #d9534f;}",
        ".BotaoVerde{background: #5cb85c !important; color:#fff !important; border-color: #5cb85c;}",
        ".BotaoAzul{background: #17a2b8 !important; color: #fff !important; border-color: #17a2b8;}",
        ".BotaoAzulEscuro{background:#337ab7 !important; color:#fff !important; border-color:#337ab7;}",
        ".BotaoAmarelo{background: #FFFF00 !important; color:#fff !important; border-color: #FFFF00;}",
        ".BotaoLaranja{background: #FFA500 !important; color:#fff !important; border-color: #FFA500;}",
        ".BotaoEscuro{background: #343a40 !important; color: #fff !important; border-color: #343a40;}",
    };
    std::size_t last = 0;
    for (const char* rule : own) {
        const auto at = css.find(rule);
        ASSERT_NE(at, std::string::npos) << rule;
        // `last` is where the previous rule was found. Offsets 0, 120, 90 would fail at the third.
        // Order matters because, between CSS rules of equal weight, the later one wins.
        EXPECT_GE(at, last) << rule;
        EXPECT_LT(at, bootstrapAt) << rule;
        last = at;
    }
    // Font Awesome is linked after it; the client script is a file; all under the versioned
    // address of the files folder.
    const auto fa = html.find("<link rel=\"stylesheet\" href=\"" + assets + "font-awesome-4.7.0/css/font-awesome.min.css\">");
    EXPECT_NE(fa, std::string::npos);
    EXPECT_GT(fa, sheet);
    EXPECT_NE(html.find("<script src=\"" + assets + "js/vialuna.js\" defer></script>"), std::string::npos);

    // A strict policy: scripts only from the server, the inline sheet by its nonce.
    const std::string csp = r.header("Content-Security-Policy");
    // The opening text up to the quote is 14 characters long, so the nonce starts there; 32
    // characters are taken. It must be the same one that the policy header names, or a browser
    // would ignore the sheet.
    const std::string nonce = html.substr(styleOpen + 14, 32);
    // The semicolon is part of the check: it shows that no further source follows 'self' in the
    // script rule.
    EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
    EXPECT_NE(csp.find("'nonce-" + nonce + "'"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

TEST_F(HttpTest, StaticFilesWithTheirTypes) {
    // One connection serves the whole table, GET and HEAD in turn, so a reply whose announced
    // length did not fit its body would also upset the replies after it.
    HttpClient c(server.port());
    struct Case {
        const char* target;
        const char* type;
    };
    const Case cases[] = {
        {"/files/font-awesome-4.7.0/fonts/fontawesome-webfont.woff2", "application/font"},
        {"/files/font-awesome-4.7.0/fonts/fontawesome-webfont.woff", "application/font"},
        {"/files/font-awesome-4.7.0/fonts/fontawesome-webfont.ttf", "application/font"},
        {"/files/font-awesome-4.7.0/fonts/fontawesome-webfont.eot", "application/vnd.ms-fontobject"},
        {"/files/font-awesome-4.7.0/fonts/fontawesome-webfont.svg", "image/svg+xml"},
        {"/files/font-awesome-4.7.0/css/font-awesome.min.css", "text/css; charset=utf-8"},
        {"/files/logo.jpg", "image/jpeg"},
        {"/files/vialuna.jpeg", "image/jpeg"},
        {"/files/frente%20onibus.jpg", "image/jpeg"},
        {"/files/traseira%20onibus.jpg", "image/jpeg"},
        {"/files/vialuna.ico", "image/x-icon"},
        {"/favicon.ico", "image/x-icon"},
        {"/files/js/vialuna.js", "text/javascript; charset=utf-8"},
    };
    for (const auto& k : cases) {
        const auto r = c.request("GET", k.target);
        EXPECT_EQ(r.status, 200) << k.target;
        EXPECT_EQ(r.header("Content-Type"), k.type) << k.target;
        EXPECT_FALSE(r.body.empty()) << k.target;
        const auto head = c.request("HEAD", k.target);
        EXPECT_EQ(head.status, 200) << k.target;
        // HEAD has to announce the length that GET delivers, although no body comes with it.
        EXPECT_EQ(head.header("Content-Length"), std::to_string(r.body.size())) << k.target;
    }
    // The font file as published, and a revalidation answered without the body.
    const auto woff2 = c.request("GET", "/files/font-awesome-4.7.0/fonts/fontawesome-webfont.woff2");
    EXPECT_EQ(woff2.body, readFile(fs::path(VIALUNA_TEST_FILES_DIR) / "font-awesome-4.7.0/fonts/fontawesome-webfont.woff2"));
    // The inner request finishes first and supplies the ETag that the outer one sends back; an
    // unchanged file is then answered with 304.
    EXPECT_EQ(c.request("GET", "/files/logo.jpg", {{"If-None-Match", c.request("GET", "/files/logo.jpg").header("ETag")}}).status, 304);
    // The pictures are JPEGs, the icon holds six images: 48, 32, 16 pixels at 8 and 32 bits.
    EXPECT_EQ(c.request("GET", "/files/logo.jpg").body.substr(0, 3), "\xFF\xD8\xFF");
    const std::string ico = c.request("GET", "/files/vialuna.ico").body;
    // An icon file is a 6-byte header followed by one 16-byte entry for each image, here 6 + 6 *
    // 16 = 102 bytes. The check keeps the cuts below inside the data.
    ASSERT_GT(ico.size(), 6u + 6 * 16);
    // The length is given because the text begins with a zero byte, where a plain C string would
    // already end.
    EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\6\0", 6));
    const int sizes[] = {48, 48, 32, 32, 16, 16}, bits[] = {8, 32, 8, 32, 8, 32};
    for (int i = 0; i < 6; ++i) {
        // Entry i starts at 6 + i * 16, so entry 2 is at 38. Its byte 0 is the width and byte 6
        // the low byte of the bits per pixel, compared with the two arrays by position.
        const std::string e = ico.substr(6 + i * 16, 16);
        EXPECT_EQ(static_cast<unsigned char>(e[0]), sizes[i]);
        EXPECT_EQ(static_cast<unsigned char>(e[6]), bits[i]);
    }
}

TEST_F(HttpTest, PathsLeavingTheFolderAreRefused) {
    // The same escape written in several ways: plain dots, percent-encoded dots and slashes,
    // backslashes, an empty path segment and a zero byte. request() puts the target on the wire as
    // it stands, so the server sees each form unaltered.
    const char* targets[] = {
        "/files/../CMakeCache.txt",
        "/files/%2e%2e/%2e%2e/etc/passwd",
        "/files/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd",
        "/files/font-awesome-4.7.0/../../cache",
        "/files/..%5c..%5cetc%5cpasswd",
        "/files//etc/passwd",
        "/files/%2fetc/passwd",
        "/files/logo.jpg%00.css",
        "/files/../../../../../../etc/passwd",
    };
    for (const char* target : targets) {
        // A new client for each target, so that what a refusal does to its connection has no
        // effect on the next case.
        HttpClient c(server.port());
        const auto r = c.request("GET", target);
        EXPECT_TRUE(r.status == 403 || r.status == 400) << target << " " << r.status;
        // "root:" is how a passwd file usually begins; looking for it checks the content as well
        // as the status.
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << target;
    }
    HttpClient c(server.port());
    EXPECT_EQ(c.request("GET", "/files/nao-existe.css").status, 404);
    // A folder is answered like a missing file, with no listing of what it holds.
    EXPECT_EQ(c.request("GET", "/files/font-awesome-4.7.0").status, 404);
    EXPECT_EQ(c.request("POST", "/files/logo.jpg").status, 405);
}

TEST_F(HttpTest, SessionCookieIsRandomHttpOnlyAndStrict) {
    Browser b(server.port());
    const auto r = b.openPage();
    const std::string set = r.header("Set-Cookie");
    // b.cookie was cut from this very header, so the comparison is really about the attributes and
    // about nothing else being added. The lines below check the value itself.
    EXPECT_EQ(set, "UNI_GUI_SESSION_ID=" + b.cookie + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(b.cookie.size(), 32u);
    EXPECT_EQ(b.cookie.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(b.token.size(), 32u);
    // A browser sends the cookie by itself with its requests; the token adds proof only if it
    // can't be told from the cookie.
    EXPECT_NE(b.token, b.cookie);
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
}

TEST_F(HttpTest, ReloadEndsTheOldSessionTwoBrowsersHoldTwo) {
    Browser first(server.port()), second(server.port());
    first.openPage();
    second.openPage();
    EXPECT_NE(first.cookie, second.cookie);
    EXPECT_EQ(server.module->sessionCount(), 2u);
    EXPECT_EQ(first.event("{\"type\":\"ready\"}").status, 200);

    // The first browser reloads: its old session ends before the new one starts.
    const std::string oldCookie = first.cookie, oldToken = first.token;
    first.openPage();
    EXPECT_NE(first.cookie, oldCookie);
    // Still two: one session ended and one began. Three would mean that the reload left the old
    // one alive.
    EXPECT_EQ(server.module->sessionCount(), 2u);

    // The old page's requests now get the invalid-session page, without touching the new cookie.
    Browser stale(server.port());
    // The state of an old tab after the reload: the cookie jar is shared, so it already sends the
    // new cookie, but its page still holds the old token.
    stale.cookie = first.cookie;
    stale.token = oldToken;
    // The old page has sent its first event, so its next one goes out as 2.
    stale.seq = 1;
    const auto gone = stale.event("null");
    EXPECT_EQ(gone.status, 410);
    EXPECT_NE(gone.body.find(kInvalidText), std::string::npos);
    // Clearing the cookie here would cut off the new page, which uses the same jar.
    EXPECT_EQ(gone.header("Set-Cookie"), "");
    // Now the ended session's own cookie and token. The event is refused in the same way and still
    // leaves the cookie alone; clearing it is left to the page requested below.
    stale.cookie = oldCookie;
    const auto dead = stale.event("null");
    EXPECT_EQ(dead.status, 410);
    EXPECT_EQ(dead.header("Set-Cookie"), "");
    // The page the client then goes to clears a cookie that names no live session, only such a one.
    EXPECT_EQ(stale.get("/invalid-session").header("Set-Cookie"),
              "UNI_GUI_SESSION_ID=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_EQ(first.get("/invalid-session").header("Set-Cookie"), "");

    // Both live sessions still answer.
    EXPECT_EQ(first.event("{\"type\":\"ready\"}").status, 200);
    EXPECT_EQ(second.event("{\"type\":\"ready\"}").status, 200);
}

TEST_F(HttpTest, EventsNeedTheSessionToken) {
    Browser b(server.port());
    b.openPage();
    // A missing token gives 403, while a wrong one gives 410 further down. The refusal doesn't use
    // up number 1, which the last event of this test sends again with success.
    const auto noToken = b.event("{\"type\":\"x\"}", 1, false);
    EXPECT_EQ(noToken.status, 403);
    EXPECT_NE(noToken.body.find("falta o token"), std::string::npos);
    Browser forged(server.port());
    forged.cookie = b.cookie;
    // The right cookie with a token of the right length but the wrong value, so only the
    // comparison with the session's token can refuse it.
    forged.token = std::string(32, 'a');
    EXPECT_EQ(forged.event("{\"type\":\"x\"}", 1).status, 410);
    EXPECT_EQ(probe.handled, 0);
    // The keep-alive request is held to the same rule.
    HttpClient c(server.port());
    EXPECT_EQ(c.request("POST", "/session/keepalive", {{"Cookie", "UNI_GUI_SESSION_ID=" + b.cookie}}).status, 403);
    EXPECT_EQ(c.request("POST", "/session/keepalive",
                        {{"Cookie", "UNI_GUI_SESSION_ID=" + b.cookie}, {"X-Vialuna-Token", b.token}})
                  .status,
              204);
    // With the token the event runs.
    const auto ok = b.event("{\"type\":\"x\"}", 1);
    EXPECT_EQ(ok.status, 200);
    // Exactly one: the two refused events and the keep-alive requests never reached the hook.
    EXPECT_EQ(probe.handled, 1);
}

TEST_F(HttpTest, RepeatedSequenceNumberIsAnsweredOnce) {
    Browser b(server.port());
    b.openPage();
    const auto r1 = b.event("{\"type\":\"x\"}", 1);
    ASSERT_EQ(r1.status, 200);
    // The same number again stands for a client that lost the answer and retries. A second run
    // would have echoed n as 2, so the equal body and the unchanged count both show that the first
    // answer was given again.
    const auto again = b.event("{\"type\":\"x\"}", 1);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, r1.body);
    EXPECT_EQ(probe.handled, 1);
    // Object keys come out in alphabetical order, so n stands before op although the hook names op
    // first.
    EXPECT_EQ(r1.body, "{\"ops\":[{\"n\":1,\"op\":\"echo\"}],\"seq\":1}");

    const auto r2 = b.event("{\"type\":\"x\"}", 2);
    EXPECT_NE(r2.body, r1.body);
    EXPECT_EQ(probe.handled, 2);
    // Out of order: an old number, a skipped one.
    for (long long s : {1LL, 4LL, 0LL, -3LL}) {
        const auto r = b.event("{\"type\":\"x\"}", s);
        // Number 2 was the last to run, so 3 would be next. Number 1 is no longer the latest and
        // gets no stored answer; 4 leaves a gap.
        EXPECT_TRUE(r.status == 409 || r.status == 400) << s;
    }
    EXPECT_EQ(probe.handled, 2);
}

TEST_F(HttpTest, MalformedEventsAreRefused) {
    Browser b(server.port());
    b.openPage();
    HttpClient c(server.port());
    // Cookie and token are valid, which leaves the body as the only ground for a refusal.
    const std::vector<std::pair<std::string, std::string>> h{{"Cookie", "UNI_GUI_SESSION_ID=" + b.cookie},
                                                             {"X-Vialuna-Token", b.token}};
    // From no JSON at all to JSON of the wrong shape: a list at the top, the number as a string,
    // values as a list, an event that is a plain number. Each must be turned down before the hook
    // runs.
    for (const char* body : {"", "nada", "[]", "{\"seq\":\"1\"}", "{\"seq\":1,\"values\":[]}", "{\"seq\":1,\"event\":3}"}) {
        const auto r = c.request("POST", "/session/event", h, body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_NE(r.body.find("Requisição inválida"), std::string::npos) << body;
    }
    EXPECT_EQ(probe.handled, 0);
}

TEST_F(HttpTest, InvalidSessionPage) {
    Browser b(server.port());
    b.cookie = std::string(32, '0');
    b.token = std::string(32, '1');
    const auto r = b.event("null");
    EXPECT_EQ(r.status, 410);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    // The whole page is compared here, so the checks below can use r.body as their reference.
    EXPECT_EQ(r.body,
              "<html>\n<body bgcolor=\"#dfe8f6\">\n"
              "<p style=\"text-align:center;color:#0000A0\">Sessão inválida ou a Sessão atigiu seu tempo limite...</p>\n"
              "<p style=\"text-align:center;color:#A05050\"><a href=\"/\">Reiniciar ZORADOZO ZU ZIRAVOZ OD OZODIZ</a></p>\n"
              "</body>\n</html>");
    HttpClient c(server.port());
    const auto page = c.request("GET", "/invalid-session");
    // The same page has two statuses: 410 as the answer to an event, 200 when a browser goes to
    // its address.
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, r.body);
    const auto end = c.request("GET", "/ended");
    EXPECT_NE(end.body.find("<b>ZORADOZO ZU ZIRAVOZ OD OZODIZ encerrado com sucesso!</b>"), std::string::npos);
    EXPECT_NE(end.body.find("<img src=\"/files/logo.jpg\" alt=\"Logo\" width=\"100%\"/>"), std::string::npos);
    // An error address that names nothing known falls back to the same page.
    EXPECT_EQ(c.request("GET", "/error/" + std::string(32, 'f')).body, r.body);
}

TEST_F(HttpTest, CacheFilesOnlyForTheirSessionAndGoneWithIt) {
    Browser owner(server.port()), other(server.port());
    owner.openPage();
    other.openPage();
    const auto r = owner.event("{\"type\":\"cache\"}");
    // The hook adds a single operation for this event, so the address is in the first one.
    const auto url = server::Json::parse(r.body)["ops"][0]["url"].get<std::string>();
    const auto r2 = owner.event("{\"type\":\"cache\"}");
    // Two files of one session get two addresses.
    EXPECT_NE(server::Json::parse(r2.body)["ops"][0]["url"].get<std::string>(), url);
    ASSERT_EQ(url.rfind("/cache/", 0), 0u);

    const auto mine = owner.get(url);
    EXPECT_EQ(mine.status, 200);
    EXPECT_EQ(mine.header("Content-Type"), "application/pdf");
    EXPECT_EQ(mine.body, "%PDF-1.4 teste");
    // The ó is two bytes in UTF-8, C3 and B3, and each becomes an underscore in the plain file
    // name: "Relat__rio". The second form, filename*, carries the full name percent-encoded.
    const auto named = owner.get(url + "?download=Relat%C3%B3rio%20final.pdf");
    EXPECT_EQ(named.header("Content-Disposition"),
              "attachment; filename=\"Relat__rio final.pdf\"; filename*=UTF-8''Relat%C3%B3rio%20final.pdf");
    // The other browser has a live session of its own, and to it the file simply doesn't exist. A
    // client with no session at all gets the invalid-session page instead, as checked next.
    EXPECT_EQ(other.get(url).status, 404);
    Browser stranger(server.port());
    EXPECT_NE(stranger.get(url).body.find(kInvalidText), std::string::npos);
    EXPECT_EQ(owner.get("/cache/..%2f..%2fCMakeCache.txt").status, 404);

    // Reloading ends the session, and its folder goes with it.
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(server.cacheDir())) folders += e.is_directory();
    // Two sessions are alive, but only the owner wrote files, both into one folder; a session
    // without cache files has none.
    EXPECT_EQ(folders, 1u);
    owner.openPage();
    // Polled, because the folder may disappear slightly after the reply to the reload. Empty means
    // that nothing is left of either session.
    EXPECT_TRUE(vtest::eventually([&] { return fs::is_empty(server.cacheDir()); }));
    // The owner's new session does not inherit the old one's addresses.
    EXPECT_EQ(owner.get(url).status, 404);
}

TEST_F(HttpTest, UploadsUpToSixteenMebibytes) {
    // Signed in at the first event, with an upload dialog open.
    vtest::TestServer server{[this](TUniServerModule& m) {
        // This server hides the fixture's one of the same name but counts into the same probe; no
        // request of this test goes to the other.
        probe.install(m);
        m.hooks().loginForm = [] {};
    }};
    Browser b(server.port());
    b.openPage();
    b.event("{\"type\":\"ready\"}");
    // Makes the hook allow uploads for up1, the control that the upload address names.
    b.event("{\"type\":\"ask\"}");
    // Uploads share the numbering of the events but don't pass through event(), so the number is
    // given by hand. The two events above took 1 and 2, hence 3 for the first upload.
    const auto upload = [&](std::size_t size, long long seq) {
        return b.http.request("POST", "/session/upload?seq=" + std::to_string(seq) + "&control=up1&name=foto%20%C3%B4nibus.jpg",
                              {{"Cookie", "UNI_GUI_SESSION_ID=" + b.cookie}, {"X-Vialuna-Token", b.token}},
                              std::string(size, 'x'));
    };
    // Exactly the limit, 16777216 bytes, is accepted; the raw request below announces one byte
    // more.
    const auto ok = upload(16 * 1024 * 1024, 3);
    ASSERT_EQ(ok.status, 200);
    const auto op = server::Json::parse(ok.body)["ops"][0];
    EXPECT_EQ(op["size"], 16 * 1024 * 1024);
    // The name arrives decoded: %20 as a space and %C3%B4 as ô.
    EXPECT_EQ(op["name"], "foto ônibus.jpg");
    // Too large: refused from the announced length, before any of it is read.
    const std::string cookies = "Cookie: UNI_GUI_SESSION_ID=" + b.cookie + "\r\nX-Vialuna-Token: " + b.token + "\r\n";
    // raw() is used because request() would send a whole body. Here only the header goes out, so a
    // 413 can come from nothing but the announced length.
    HttpClient raw(server.port());
    EXPECT_NE(raw.raw("POST /session/upload?seq=4&control=up1&name=a HTTP/1.1\r\nHost: x\r\n" + cookies +
                      "Content-Length: " + std::to_string(16 * 1024 * 1024 + 1) + "\r\n\r\n")
                  .find(" 413 "),
              std::string::npos);
    // An ordinary request may not carry that much.
    EXPECT_NE(raw.raw("POST /session/event HTTP/1.1\r\nHost: x\r\n" + cookies + "Content-Length: " +
                      std::to_string(2 * 1024 * 1024) + "\r\n\r\n")
                  .find(" 413 "),
              std::string::npos);
    // The ask and the accepted upload. The first event was spent on signing in and did not reach
    // the hook, nor did the two refused requests.
    EXPECT_EQ(probe.handled, 2);
}

namespace {

// The answers in what a server sent back to pipelined requests, read by their Content-Length
// (none for HEAD); `heads` says which requests were HEAD.
std::vector<vtest::HttpReply> pipelinedAnswers(std::string_view wire, const std::vector<bool>& heads) {
    // Answers come in the order of the requests, so out.size() is the index of the request now
    // being answered. HEAD has to be known from outside, since its answer may announce a length
    // with no bytes behind it.
    std::vector<vtest::HttpReply> out;
    while (!wire.empty() && out.size() < heads.size()) {
        const auto end = wire.find("\r\n\r\n");
        // Anything that isn't a complete header ends the reading, so the caller sees too few
        // answers and no exception.
        if (end == std::string_view::npos || wire.substr(0, 9) != "HTTP/1.1 ") break;
        vtest::HttpReply r;
        r.status = std::stoi(std::string(wire.substr(9, 3)));
        // Keeps the CRLF of the last header line, so each line, the last included, ends in one and
        // the search in the loop finds it. The status line is dropped next.
        std::string_view lines = wire.substr(0, end + 2);
        lines.remove_prefix(lines.find("\r\n") + 2);
        while (!lines.empty()) {
            const auto eol = lines.find("\r\n");
            const std::string_view line = lines.substr(0, eol);
            const auto colon = line.find(": ");
            r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
            lines.remove_prefix(eol + 2);
        }
        wire.remove_prefix(end + 4);
        const std::string length = r.header("Content-Length");
        const std::size_t n = heads[out.size()] || length.empty() ? 0 : std::stoul(length);
        r.body = std::string(wire.substr(0, n));
        // A view can't be shortened by more than it holds. A body cut off on the way is returned
        // short, for the caller's comparison to catch.
        wire.remove_prefix(std::min(n, wire.size()));
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

// An HTTP/1.0 client that asks to keep the connection is told it is kept (ab -k waits for that),
// and one that does not ask has it closed after the answer; HTTP/1.1 keeps it unless told to
// close. Files answered from memory, pages and refusals alike; HEAD gets the header alone.
TEST_F(HttpTest, KeepAliveIsAnsweredForHttp10AndHttp11) {
    const std::string file = readFile(fs::path(VIALUNA_TEST_FILES_DIR) / "js" / "vialuna.js");
    struct Step {
        const char* line;      // the request line's method and HTTP version, with its headers
        const char* connection;  // the answer's Connection header
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // sent at once; the ones after a closing answer go unanswered
        // In the first case three requests are sent and the second one's answer closes the
        // connection, so 2 answers are expected.
        std::size_t answered;
    };
    const Case cases[] = {
        {"1.0 keep-alive, then 1.0", {{"GET T HTTP/1.0\r\nConnection: keep-alive", "keep-alive"}, {"GET T HTTP/1.0", "close"}, {"GET T HTTP/1.0", ""}}, 2},
        {"1.0 Keep-Alive as ab writes it, gzip", {{"GET T HTTP/1.0\r\nConnection: Keep-Alive\r\nAccept-Encoding: gzip", "keep-alive"}, {"GET T HTTP/1.0\r\nConnection: Keep-Alive", "keep-alive"}, {"GET T HTTP/1.0", "close"}}, 3},
        {"1.0 HEAD keep-alive, then GET", {{"HEAD T HTTP/1.0\r\nConnection: keep-alive", "keep-alive"}, {"GET T HTTP/1.0", "close"}}, 2},
        {"1.0 without keep-alive", {{"GET T HTTP/1.0", "close"}, {"GET T HTTP/1.1", ""}}, 1},
        {"1.1, then close", {{"GET T HTTP/1.1", ""}, {"GET T HTTP/1.1\r\nConnection: close", "close"}, {"GET T HTTP/1.1", ""}}, 2},
        {"1.1 HEAD, then close", {{"HEAD T HTTP/1.1", ""}, {"GET T HTTP/1.1\r\nConnection: close", "close"}}, 2},
    };
    struct Target {
        const char* path;
        int status;
    };
    // One target of each kind: a file, a refusal and a page. Each goes through all the cases,
    // since the connection rules must not depend on what is answered.
    const Target targets[] = {{"/files/js/vialuna.js", 200}, {"/files/nao-existe.js", 404}, {"/ended", 200}};
    for (const Target& t : targets)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(t.path) + ": " + c.name);
            std::string wire;
            std::vector<bool> heads;
            for (const Step& s : c.steps) {
                std::string line = s.line;
                // The T stands for the path: "GET T HTTP/1.0" becomes "GET /ended HTTP/1.0". The
                // spaces belong to the search, so the T of GET is not taken for it.
                line.replace(line.find(" T "), 3, " " + std::string(t.path) + " ");
                // A step's line may hold headers but has no CRLF at its end, so the Host line and
                // the closing blank line can follow.
                wire += line + "\r\nHost: 127.0.0.1\r\n\r\n";
                heads.push_back(line.rfind("HEAD", 0) == 0);
            }
            HttpClient raw(server.port());
            // Every case has a step that makes the server close, so raw() returns at that close
            // and needn't wait out its timeout.
            const auto answers = pipelinedAnswers(raw.raw(wire), heads);
            ASSERT_EQ(answers.size(), c.answered);
            for (std::size_t i = 0; i < answers.size(); ++i) {
                const auto& a = answers[i];
                EXPECT_EQ(a.status, t.status) << i;
                // An empty expectation means that the header is absent: HTTP/1.1 keeps the
                // connection without saying so.
                EXPECT_EQ(a.header("Connection"), c.steps[i].connection) << i;
                // A compressed body can't be compared with the file on disk, so only the
                // uncompressed answers are.
                const bool gz = a.header("Content-Encoding") == "gzip";
                if (heads[i]) EXPECT_TRUE(a.body.empty()) << i;
                else if (t.status == 200 && std::string(t.path).rfind("/files/", 0) == 0 && !gz) EXPECT_EQ(a.body, file) << i;
                // On a kept connection the length is how the client finds the end of the answer;
                // HEAD has to give it too.
                if (t.status == 200) EXPECT_FALSE(a.header("Content-Length").empty()) << i;
            }
        }
}

TEST_F(HttpTest, KeepAliveAndLimitsOnSlowOrMalformedClients) {
    HttpClient c(server.port());
    // request() reconnects by itself, so the statuses alone would not reveal a dropped connection;
    // the check after the loop shows that it is still open.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.request("GET", "/files/logo.jpg").status, 200);
    EXPECT_FALSE(c.closedByServer());
    // An idle connection is closed after the idle time (2 s here).
    EXPECT_TRUE(vtest::eventually([&] { return c.closedByServer(); }, 6000));

    HttpClient raw(server.port());
    // Not a request line at all, yet it gets an answer before the connection ends.
    EXPECT_NE(raw.raw("GARBAGE\r\n\r\n").find("400"), std::string::npos);
    EXPECT_NE(raw.raw("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n").find(" 431 "),
              std::string::npos);
    // A client that never finishes its header is cut off.
    const auto start = std::chrono::steady_clock::now();
    // The blank line that ends a header is never sent. The client alone would wait 8 seconds, so
    // being back in under 6 shows that the server closed the connection, its limit for the first
    // header being 2 seconds here.
    const std::string slow = raw.raw("GET / HTTP/1.1\r\nHost: x\r\n", 8000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(slow.find("200"), std::string::npos);
    // Other requests meanwhile are served.
    HttpClient other(server.port());
    EXPECT_EQ(other.request("GET", "/files/logo.jpg").status, 200);
}
