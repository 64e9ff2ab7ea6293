#pragma once
// The vialuna program itself in a child process, serving a test's database on a port of its own
// from a throwaway folder whose files/ is the build's static files folder; killed and its folder
// removed at the end.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"

namespace vtest {

class ProgramProcess {
public:
    struct Options {
        unsigned poolSize = 12;
        // Runs on the folder before the program starts (leftovers to be cleaned, say).
        std::function<void(const std::filesystem::path& app)> prepare;
        // Further settings for the program's environment (name, value).
        std::vector<std::pair<std::string, std::string>> environment;
    };
    explicit ProgramProcess(const config::Database& db) : ProgramProcess(db, Options{}) {}
    ProgramProcess(const config::Database& db, Options options);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Whether it answered on its port within 20 s of starting (the port the system gave it).
    bool up() const { return up_; }
    unsigned port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& appFolder() const { return app_; }
    // Sends the signal and waits for the end: the exit status, 128 + the signal that ended it,
    // or -1 when it did not end within 20 s.
    int stop(int signal);
    // What it wrote to its standard output and error.
    std::string log() const;

private:
    std::filesystem::path app_;
    unsigned port_ = 0;
    pid_t pid_ = -1;
    bool up_ = false;
    bool exited_ = false;
    int status_ = 0;
};

}  // namespace vtest
