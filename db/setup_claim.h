#pragma once
#include <atomic>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>

#include "config/settings.h"

namespace db {

class Connection;

// vialuna --setup at work on a database: one at a time, on one server or across the nodes of a
// Galera cluster. A lock of the server (GET_LOCK, LOCK TABLES) holds on one node only, so the
// claim is a committed row, `trava` 'vialuna --setup', naming the set-up that holds it and
// renewed by it every two seconds (database time). Another set-up waits while that row is
// renewed, saying so once on `waiting`, and takes it over when it is released or falls silent
// for a minute (a set-up killed half-way). Creating the database and `trava` when missing comes
// first, one line each on `out`, as the upgrade prints its changes.
class SetupClaim {
public:
    SetupClaim(const config::Database& settings, std::ostream& out, std::ostream& waiting);
    ~SetupClaim();
    SetupClaim(const SetupClaim&) = delete;
    SetupClaim& operator=(const SetupClaim&) = delete;

    // Who holds it: "máquina X, pid N".
    const std::string& owner() const { return owner_; }

    // How long a silent claim keeps others waiting.
    static constexpr int kSilenceSeconds = 60;

private:
    void renewals();

    config::Database settings_;
    std::string owner_;
    std::unique_ptr<Connection> conn_;
    std::atomic<bool> stop_{false};
    std::thread renewing_;
};

}  // namespace db
