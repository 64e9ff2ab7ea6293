#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/settings.h"

// Running the MariaDB/MySQL client programs (mysqldump, mysql) for the backup and the restore:
// started without a shell, their arguments a list, the password in a private option file.
namespace shell {

// A client option file holding `password`, readable by this user only (mode 0600), removed
// when the object goes. Its option must come first on the program's command line.
class PasswordFile {
public:
    explicit PasswordFile(const std::string& password);
    ~PasswordFile();
    PasswordFile(const PasswordFile&) = delete;
    PasswordFile& operator=(const PasswordFile&) = delete;

    const std::string& path() const { return path_; }
    std::string option() const { return "--defaults-extra-file=" + path_; }

private:
    std::string path_;
};

// The client options that reach the configured server as the configured account: host and
// port over TCP, or the Unix socket when no host is set.
std::vector<std::string> serverOptions(const config::Database& db);

// A program running as a child of this process. Its standard input and output are the given
// descriptors (-1: /dev/null); what it writes on standard error is kept for errors().
class ChildProgram {
public:
    using Clock = std::chrono::steady_clock;

    // Starts argv[0], found on PATH. Throws std::system_error (its code: why) when it cannot start.
    ChildProgram(const std::vector<std::string>& argv, int in, int out);
    // Kills the program when it still runs, and reaps it.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Waits for the program to end, until `deadline`; true when it has ended.
    bool waitUntil(Clock::time_point deadline);
    void wait() { waitUntil(Clock::time_point::max()); }
    // Ends it at once (SIGKILL) and reaps it.
    void kill();
    // Once ended: its exit code, or 128 + the signal that ended it.
    int exitCode() const { return exitCode_; }
    // The last lines it wrote on standard error (up to 4 KiB), trimmed.
    std::string errors() const;

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int errFd_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
};

}  // namespace shell
