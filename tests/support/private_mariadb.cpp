/*
 * Builds a throwaway MariaDB server as a child process, with its data, socket, logs and temporary
 * files under one folder named after the test and the process id. The constructor fills that
 * folder, sets the connection settings, then calls start(), which forks the server and polls
 * answers() until a connection works. The signal methods all act on pid_, where -1 means there is
 * no child to signal.
 */
#include "tests/support/private_mariadb.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "db/connection.h"
#include "db/schema.h"

namespace fs = std::filesystem;

namespace vtest {
namespace {

// The redirection goes last, so a command that already sends its output to a file sends its errors
// there too, and the returned text is then empty.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

}  // namespace

PrivateMariaDb::PrivateMariaDb(const std::string& name, std::vector<std::string> options)
    : dir_(fs::temp_directory_path() / ("vialuna-mariadb-" + name + "-" + std::to_string(::getpid()))),
      options_(std::move(options)) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    // Its own temporary folder: a server cleans the leftover temporary tables of its folder when
    // it starts, which in the shared /tmp would be the live ones of the other tests' server.
    fs::create_directories(dir_ / "tmp");
    const std::string asRoot = ::geteuid() == 0 ? " --user=root" : "";
    run("mariadb-install-db --no-defaults" + asRoot + " --datadir=" + (dir_ / "data").string() +
        " --auth-root-authentication-method=normal --skip-test-db > " + (dir_ / "install.log").string());
    // start() passes this socket path to the server and answers() connects through it, so it must
    // be set before either runs.
    settings_.socket = (dir_ / "mysqld.sock").string();
    settings_.user = "root";
    settings_.name = "vialuna_" + name;
    settings_.poolSize = 4;
    if (!start()) return;
    try {
        db::createDatabase(settings_);
        up_ = true;
    } catch (const std::exception&) {
        up_ = false;
    }
}

PrivateMariaDb::~PrivateMariaDb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

bool PrivateMariaDb::answers() const {
    try {
        config::Database s = settings_;
        // No database is selected, because on the first start it does not exist until the
        // constructor creates it.
        s.name.clear();
        s.timeoutSeconds = 2;
        db::Connection c(s, false);
        return c.alive();
    } catch (const std::exception&) {
        return false;
    }
}

bool PrivateMariaDb::start() {
    std::vector<std::string> args = {"mariadbd", "--no-defaults"};
    if (::geteuid() == 0) args.push_back("--user=root");
    for (const std::string& a :
         {"--datadir=" + (dir_ / "data").string(), "--socket=" + settings_.socket,
          "--pid-file=" + (dir_ / "mysqld.pid").string(), "--log-error=" + (dir_ / "error.log").string(),
          "--tmpdir=" + (dir_ / "tmp").string(), std::string("--skip-networking"),
          std::string("--innodb-buffer-pool-size=32M"), std::string("--character-set-server=utf8mb4"),
          std::string("--collation-server=utf8mb4_general_ci")})
        args.push_back(a);
    // The caller's options come last so that they win over the same option given above.
    args.insert(args.end(), options_.begin(), options_.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the exec.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execvp("mariadbd", argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (answers()) return true;
        // A server that exits early ends the wait at once instead of after 60 seconds; on a
        // timeout pid_ stays set, so the destructor still kills the child.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void PrivateMariaDb::kill9() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The child has been reaped, so its number must not be signalled again; start() sets a new
    // one.
    pid_ = -1;
}

void PrivateMariaDb::freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PrivateMariaDb::thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::string PrivateMariaDb::log() const {
    std::ifstream in(dir_ / "error.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace vtest
