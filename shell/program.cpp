/*
 * Runs external client programs as child processes and prepares what they need to reach the
 * database. PasswordFile hands over the password in a temporary option file, while serverOptions
 * builds the arguments for server and account without it. ChildProgram starts the program on the
 * given descriptors and gathers its standard error in a nameless file; waitUntil or kill then sees
 * it end, and errors() returns the tail of what it said. The destructors clean up: the option file
 * is deleted, and a child still running is killed and reaped.
 */
#include "shell/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "db/pool.h"

extern char** environ;

namespace shell {

namespace {

// An option file value in double quotes, with the escapes the client programs undo.
std::string quotedOption(const std::string& value) {
    // Works one character at a time, so added backslashes are not escaped again: a"b\c becomes
    // "a\"b\\c". A raw line break would end the option's line in the file.
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// A file only this process sees, for what the program writes on standard error.
int anonymousFile() {
    const std::string dir = std::filesystem::temp_directory_path().string();
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Not every file system supports O_TMPFILE. The fallback makes a named file and unlinks it at
    // once; the open descriptor keeps it usable.
    std::string name = dir + "/vialuna-err-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "arquivo temporário");
    ::unlink(name.c_str());
    return fd;
}

// Exit status 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, as shells report it; anything
// else gives -1.
int decode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

PasswordFile::PasswordFile(const std::string& password) {
    std::string name = std::filesystem::temp_directory_path().string() + "/vialuna-my-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "arquivo de opções");
    path_ = name;
    const std::string text = "[client]\npassword=" + quotedOption(password) + "\n";
    // A short write counts as failure too, so no program is given a cut-off password.
    const bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Saved before close and unlink, which may change errno. The file is unlinked by hand below
    // because a constructor that throws never runs its destructor.
    const int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path_.c_str());
        throw std::system_error(err, std::generic_category(), "arquivo de opções");
    }
}

// The object must therefore outlive the program's reading of the file.
PasswordFile::~PasswordFile() { ::unlink(path_.c_str()); }

std::vector<std::string> serverOptions(const config::Database& db) {
    std::vector<std::string> o;
    if (!db.host.empty()) {
        // Of a list of hosts (a cluster's nodes), the one this process's connections use.
        const std::vector<config::Endpoint> hosts = config::endpoints(db);
        // The remainder keeps the index inside the list: host number 4 of 3 hosts gives index 1.
        const config::Endpoint& e = hosts.at(db::Pool::forSettings(db)->currentHost() % hosts.size());
        // Named outright because MySQL's client programs otherwise take the host "localhost" to
        // mean the local socket and ignore the port.
        o.push_back("--protocol=TCP");
        o.push_back("--host=" + e.host);
        o.push_back("--port=" + std::to_string(e.port));
    } else {
        o.push_back("--protocol=SOCKET");
        if (!db.socket.empty()) o.push_back("--socket=" + db.socket);
    }
    o.push_back("--user=" + db.user);
    return o;
}

ChildProgram::ChildProgram(const std::vector<std::string>& argv, int in, int out) {
    if (argv.empty()) throw std::invalid_argument("ChildProgram: sem programa");
    errFd_ = anonymousFile();
    // Holds pointers into argv's strings, not copies; argv outlives the spawn call. The null
    // pointer marks the end of the list.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative in or out means /dev/null: the program reads end of file at once, or its output
    // is dropped.
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added, so the copies onto 0, 1 and 2 must come before
    // everything from 3 up is closed.
    posix_spawn_file_actions_adddup2(&actions, errFd_, 2);
    // Nothing else of the server (sockets, files) reaches the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The server blocks its stop signals and ignores SIGPIPE; the program starts with neither.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int rc = ::posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number instead of setting errno. The error file is closed
    // here, as the destructor will not run.
    if (rc != 0) {
        ::close(errFd_);
        errFd_ = -1;
        pid_ = -1;
        throw std::system_error(rc, std::generic_category(), argv[0]);
    }
    // Gives -1 where the kernel lacks pidfd_open; waitUntil then sleeps in short steps instead.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProgram::~ChildProgram() {
    if (!ended_ && pid_ > 0) kill();
    if (pidfd_ >= 0) ::close(pidfd_);
    if (errFd_ >= 0) ::close(errFd_);
}

// Returns true once the program has ended and false if the deadline comes first, leaving it
// running so that the caller can wait again or kill it. The state is checked before the clock, so
// even a past deadline notices a program that has already ended.
bool ChildProgram::waitUntil(Clock::time_point deadline) {
    while (!ended_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            exitCode_ = decode(status);
            break;
        }
        // With any error but an interruption there is no child left to wait for; exitCode_ is not
        // set here.
        if (r < 0 && errno != EINTR) {
            ended_ = true;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Capped so that it fits poll's int: with 90 s left it waits up to 60 s, then loops for
        // the rest.
        const int step = static_cast<int>(std::min<long long>(left, 60000));
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, step);
        } else {
            // Kernels without pidfd: look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(step, 20)));
        }
    }
    return true;
}

void ChildProgram::kill() {
    // Once reaped, the process number may belong to another process, so an ended child must not be
    // signalled.
    if (ended_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

std::string ChildProgram::errors() const {
    if (errFd_ < 0) return {};
    struct stat st {};
    if (::fstat(errFd_, &st) != 0) return {};
    // Only the last 4096 bytes are returned: of 5000, reading starts at 904. pread leaves the file
    // offset alone, which the program shares for its writing.
    const off_t from = st.st_size > 4096 ? st.st_size - 4096 : 0;
    std::string text(static_cast<std::size_t>(st.st_size - from), '\0');
    const ssize_t n = ::pread(errFd_, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace shell
