// The vialuna program itself: start-up (folders, title, port) and a clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "server/random.h"
#include "tests/server/http_client.h"
#include "tests/server/test_server.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

namespace {

unsigned freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(Program, StartsWithItsFoldersAndTitleAndStopsCleanlyOnSigterm) {
    vtest::FreshDatabase db("server_process");
    const fs::path app = fs::temp_directory_path() / ("vialuna-process-" + server::randomHex(6));
    fs::create_directories(app / "cache" / "old-session");
    std::ofstream(app / "cache" / "old-session" / "stale.pdf") << "x";
    fs::create_directory_symlink(VIALUNA_TEST_FILES_DIR, app / "files");
    const unsigned port = freePort();

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("VIALUNA_APP_DIR", app.c_str(), 1);
        ::setenv("VIALUNA_PORT", std::to_string(port).c_str(), 1);
        ::setenv("VIALUNA_DB_NAME", db.settings().name.c_str(), 1);
        const int devnull = ::open("/dev/null", 1);
        ::dup2(devnull, 1);
        ::execl(VIALUNA_TEST_BINARY, VIALUNA_TEST_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    vtest::HttpClient http(port);
    const bool up = vtest::eventually(
        [&] {
            try {
                return http.request("GET", "/files/logo.jpg").status == 200;
            } catch (const std::exception&) {
                return false;
            }
        },
        20000);
    EXPECT_TRUE(up);
    if (up) {
        EXPECT_TRUE(fs::is_directory(app / "temp"));
        EXPECT_TRUE(fs::is_directory(app / "cache"));
        EXPECT_FALSE(fs::exists(app / "cache" / "old-session"));
        const std::string cmdline = readAll("/proc/" + std::to_string(pid) + "/cmdline");
        EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), "KAMBRIX CONTROLE DE PACOTES");
        EXPECT_EQ(readAll("/proc/" + std::to_string(pid) + "/comm"), "KAMBRIX CONTROL\n");
        vtest::Browser b(port);
        b.openPage();
        EXPECT_EQ(b.event("{\"type\":\"ready\"}").status, 200);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    const bool exited = vtest::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 15000);
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fs::remove_all(app);
}
