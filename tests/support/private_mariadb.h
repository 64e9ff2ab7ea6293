#pragma once
// A MariaDB server of one test's own, on its own socket and data folder, that the test may kill,
// freeze and start again without touching the server every other test shares.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"

namespace vtest {

class PrivateMariaDb {
public:
    // Initialises a data folder under the temporary folder and starts the server; up() says
    // whether it answered. `options` go to the server's command line ("--default-time-zone=+00:00").
    explicit PrivateMariaDb(const std::string& name, std::vector<std::string> options = {});
    ~PrivateMariaDb();
    PrivateMariaDb(const PrivateMariaDb&) = delete;
    PrivateMariaDb& operator=(const PrivateMariaDb&) = delete;

    bool up() const { return up_; }
    // Connection settings of its database `name` (created with the whole schema), as root.
    const config::Database& settings() const { return settings_; }

    void kill9();    // the server dies at once, as in a crash
    void freeze();   // SIGSTOP: it stops answering but keeps its connections
    void thaw();     // SIGCONT
    // Starts it again on the same data (after kill9); true when it answers.
    bool start();
    // What the server wrote to its error log.
    std::string log() const;

private:
    bool answers() const;

    std::filesystem::path dir_;
    std::vector<std::string> options_;
    config::Database settings_;
    pid_t pid_ = -1;
    bool up_ = false;
};

}  // namespace vtest
