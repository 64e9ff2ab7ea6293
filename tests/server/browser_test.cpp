// The application page in headless Chromium: the client script runs under the page's security
// policy, tells the session the page loaded, and applies the reply.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "server/random.h"
#include "server/session.h"
#include "tests/server/test_server.h"

namespace fs = std::filesystem;

namespace {

// Runs the application page in a real browser process and judges it from the outside, by the two
// streams that process writes. The test starts a server whose login hook counts its calls and
// queues an alert, load() lets Chromium fetch and run the page, and the checks then read `dom`
// (standard output) and `log` (standard error). Policy violations and uncaught script errors show
// up in the log alone.
struct Chromium {
    std::string dom, log;
};

// Loads `url` in headless Chromium and returns the page's DOM after its scripts ran.
Chromium load(const std::string& url) {
    const fs::path dir = fs::temp_directory_path() / ("vialuna-chromium-" + server::randomHex(6));
    fs::create_directories(dir);
    const std::string cmd = "timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage "
                            "--disable-background-networking --no-first-run --enable-logging=stderr --v=0 "
                            "--user-data-dir=" + (dir / "profile").string() +
                            " --virtual-time-budget=5000 --dump-dom '" + url + "' >" + (dir / "dom").string() +
                            " 2>" + (dir / "log").string();
    // The exit code is ignored because the checks read the output: if Chromium fails or `timeout`
    // ends it after 60 seconds, the strings are short or empty and the searches for expected text
    // fail.
    const int rc = std::system(cmd.c_str());
    (void)rc;
    Chromium out;
    std::stringstream dom, log;
    dom << std::ifstream(dir / "dom").rdbuf();
    log << std::ifstream(dir / "log").rdbuf();
    out.dom = dom.str();
    out.log = log.str();
    fs::remove_all(dir);
    return out;
}

}  // namespace

TEST(Browser, PageLoadsUnderItsPolicyAndTalksToItsSession) {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
    std::atomic<int> shown{0};
    vtest::TestServer server([&](TUniServerModule& m) {
        m.hooks().loginForm = [&] {
            ++shown;
            // Inserted as text, the angle brackets come back from the DOM dump as &lt; and &gt;,
            // which the test looks for; taken as markup they would have become an element.
            server::Session::current().addOp({{"op", "alert"}, {"text", "Primeira tela <mostrada>"}});
        };
    });
    const auto page = load(server.pageUrl());
    EXPECT_EQ(shown, 1) << page.log;
    EXPECT_EQ(page.dom.find("vialuna-loading"), std::string::npos) << "the loading text stayed";
    EXPECT_NE(page.dom.find("Primeira tela &lt;mostrada&gt;"), std::string::npos) << page.dom.substr(page.dom.size() - 2000);
    EXPECT_EQ(page.log.find("Content Security Policy"), std::string::npos) << page.log;
    EXPECT_EQ(page.log.find("Uncaught"), std::string::npos) << page.log;
    EXPECT_EQ(server.module->sessionCount(), 1u);
}
