/*
 * Runs the program as a forked child in a throwaway folder and learns its port from its own
 * output. The constructor prepares the folder, forks, polls the log for the listening line and
 * then requests a file until a 200 arrives, which is what sets up_. The constructor, stop() and
 * the destructor share pid_, exited_ and status_: a child can be reaped only once, so exited_
 * records that waitpid has returned it, and after that the pid is neither signalled nor waited
 * for.
 */
#include "tests/server/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "server/random.h"
#include "tests/server/http_client.h"
#include "tests/server/test_server.h"

namespace fs = std::filesystem;

namespace vtest {
namespace {

// The port of "Servidor em http://localhost:N/", or 0 while the program has not printed it.
unsigned listeningPort(const std::string& log) {
    static const std::string mark = "Servidor em http://localhost:";
    const auto at = log.find(mark);
    if (at == std::string::npos) return 0;
    const auto end = log.find('/', at + mark.size());
    // The log may be read while the line is half written; without the closing slash, "80" of 8080
    // would pass for the port.
    if (end == std::string::npos) return 0;
    try {
        return static_cast<unsigned>(std::stoul(log.substr(at + mark.size(), end - at - mark.size())));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

ProgramProcess::ProgramProcess(const config::Database& db, Options options)
    : app_(fs::temp_directory_path() / ("vialuna-program-" + server::randomHex(6))) {
    fs::create_directories(app_);
    fs::create_directory_symlink(VIALUNA_TEST_FILES_DIR, app_ / "files");
    if (options.prepare) options.prepare(app_);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setenv("VIALUNA_APP_DIR", app_.c_str(), 1);
        // The system's choice, read back from the line the program prints once it listens: a
        // port found free here and handed on could be taken by anyone in between.
        ::setenv("VIALUNA_PORT", "0", 1);
        ::setenv("VIALUNA_DB_NAME", db.name.c_str(), 1);
        ::setenv("VIALUNA_DB_HOST", db.host.c_str(), 1);
        ::setenv("VIALUNA_DB_PORT", std::to_string(db.port).c_str(), 1);
        ::setenv("VIALUNA_DB_SOCKET", db.socket.c_str(), 1);
        ::setenv("VIALUNA_DB_USER", db.user.c_str(), 1);
        ::setenv("VIALUNA_DB_PASSWORD", db.password.c_str(), 1);
        for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("VIALUNA_DB_POOL_SIZE", std::to_string(options.poolSize).c_str(), 1);
        const int log = ::open((app_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execl(VIALUNA_TEST_BINARY, VIALUNA_TEST_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // pid_ stays -1 here, and kill(-1) would signal every process the user may reach, so stop()
    // and the destructor test pid_ first.
    if (pid_ < 0) return;
    eventually(
        [&] {
            port_ = listeningPort(log());
            // A child that dies before printing its port ends the wait at once; its status stays
            // for stop().
            if (port_ == 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
            return port_ != 0 || exited_;
        },
        20000);
    if (port_ == 0) return;
    HttpClient http(port_);
    up_ = eventually(
        [&] {
            try {
                return http.request("GET", "/files/logo.jpg").status == 200;
            } catch (const std::exception&) {
                return false;
            }
        },
        20000);
}

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    // remove_all deletes the files link without following it, and the error code keeps the
    // destructor from throwing.
    fs::remove_all(app_, ec);
}

int ProgramProcess::stop(int signal) {
    if (pid_ <= 0) return -1;
    if (!exited_) {
        ::kill(pid_, signal);
        exited_ = eventually([&] { return ::waitpid(pid_, &status_, WNOHANG) == pid_; }, 20000);
    }
    if (!exited_) return -1;
    // An exit status of 3 gives 3; death by SIGKILL (9) gives 137.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::string ProgramProcess::log() const {
    std::ifstream in(app_ / "server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vtest
