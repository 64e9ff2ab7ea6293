#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "db/connection.h"

namespace vtest {

// A database of its own holding an earlier installation's data as that system left it
// (tests/support/old_installation.sql: original column types, latin1, MyISAM, no keys beyond
// codigo, plain passwords, seats sold twice), dropped when the object goes.
class OldInstallation {
public:
    explicit OldInstallation(const std::string& suffix);
    ~OldInstallation();
    OldInstallation(const OldInstallation&) = delete;
    OldInstallation& operator=(const OldInstallation&) = delete;

    const config::Database& settings() const { return settings_; }
    config::Settings allSettings() const;

    // The columns of each table as they are now, in their order.
    std::map<std::string, std::vector<std::string>> columns();
    // The rows of `table`, only `columns`, as text, sorted: equal lists mean the same rows.
    std::vector<db::Row> rows(const std::string& table, const std::vector<std::string>& columns);

    db::Connection& connection() { return *conn_; }

private:
    config::Database settings_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace vtest
