// The vialuna program itself: start-up (folders, title, port) and a clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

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

}  // namespace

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
