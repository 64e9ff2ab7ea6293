// The vialuna program itself: start-up (folders, title, port, malloc's setting) and a clean stop
// on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server/http_client.h"
#include "tests/server/program_process.h"
#include "tests/server/test_server.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The GLIBC_TUNABLES a process was started with (its pid the one forked: started again, it is
// the same process). glibc ends each value it read with a NUL in the string itself, so the pieces
// after it that name a tunable are part of it.
std::string tunablesOf(pid_t pid) {
    const std::string env = readAll("/proc/" + std::to_string(pid) + "/environ");
    std::string tunables;
    bool inside = false;
    for (std::size_t at = 0; at < env.size();) {
        const std::size_t end = std::min(env.find('\0', at), env.size());
        const std::string entry = env.substr(at, end - at);
        if (entry.rfind("GLIBC_TUNABLES=", 0) == 0) {
            tunables = entry.substr(15);
            inside = true;
        } else if (inside && entry.rfind("glibc.", 0) == 0) {
            tunables += ":" + entry;
        } else {
            inside = false;
        }
        at = end + 1;
    }
    return tunables;
}

}  // namespace

// A thread per session: the server runs without glibc's per-thread caches of freed blocks, which
// kept memory in every session's thread for as long as the session lived. It is the same process
// (the pid a script noted), and a choice made in the environment stands.
TEST(Program, ServesWithoutPerThreadMallocCachesUnlessTheEnvironmentChose) {
    vtest::FreshDatabase db("server_tcache");
    // The program inherits this process's environment: the first case wants none there.
    const char* inherited = std::getenv("GLIBC_TUNABLES");
    const std::string kept = inherited ? inherited : "";
    ::unsetenv("GLIBC_TUNABLES");
    const struct {
        const char* given;  // GLIBC_TUNABLES at start; nullptr: not set
        const char* running;
    } cases[] = {
        {nullptr, "glibc.malloc.tcache_count=0"},
        {"glibc.malloc.arena_max=4", "glibc.malloc.arena_max=4:glibc.malloc.tcache_count=0"},
        {"glibc.malloc.tcache_count=7", "glibc.malloc.tcache_count=7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(unset)");
        vtest::ProgramProcess::Options options;
        if (c.given) options.environment.emplace_back("GLIBC_TUNABLES", c.given);
        vtest::ProgramProcess program(db.settings(), options);
        ASSERT_TRUE(program.up()) << program.log();
        EXPECT_EQ(tunablesOf(program.pid()), c.running);
        EXPECT_EQ(program.stop(SIGTERM), 0) << program.log();
    }
    if (inherited) ::setenv("GLIBC_TUNABLES", kept.c_str(), 1);
}

TEST(Program, StartsWithItsFoldersAndTitleAndStopsCleanlyOnSigterm) {
    vtest::FreshDatabase db("server_process");
    vtest::ProgramProcess program(db.settings(), {.prepare = [](const fs::path& app) {
                                      fs::create_directories(app / "cache" / "old-session");
                                      std::ofstream(app / "cache" / "old-session" / "stale.pdf") << "x";
                                  },
                                  .environment = {}});
    const fs::path& app = program.appFolder();
    EXPECT_TRUE(program.up()) << program.log();
    if (program.up()) {
        EXPECT_TRUE(fs::is_directory(app / "temp"));
        EXPECT_TRUE(fs::is_directory(app / "cache"));
        EXPECT_FALSE(fs::exists(app / "cache" / "old-session"));
        const std::string proc = "/proc/" + std::to_string(program.pid());
        const std::string cmdline = readAll(proc + "/cmdline");
        EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), "KAMBRIX CONTROLE DE PACOTES");
        EXPECT_EQ(readAll(proc + "/comm"), "KAMBRIX CONTROL\n");
        vtest::Browser b(program.port());
        b.openPage();
        EXPECT_EQ(b.event("{\"type\":\"ready\"}").status, 200);
    }
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.log();
}
