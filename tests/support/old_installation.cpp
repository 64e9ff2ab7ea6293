/*
 * Builds a database by replaying an SQL file statement by statement, and drops it when the object
 * goes. One connection stays open between those two points, and the methods that read columns and
 * rows use it too, so it must exist before them and be closed before the drop.
 */
#include "tests/support/old_installation.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "db/schema.h"

namespace vtest {
namespace {

// The statements of the file: comment lines left out, each ending with ";" at the end of a line.
std::vector<std::string> statements(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> out;
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("--", 0) == 0) continue;
        current += line + "\n";
        // Blanks and a carriage return after the semicolon are skipped, so Windows line ends split
        // alike. A semicolon in mid-line ends nothing, and text after the last closing semicolon
        // is not returned.
        const auto last = line.find_last_not_of(" \t\r");
        if (last != std::string::npos && line[last] == ';') {
            out.push_back(current);
            current.clear();
        }
    }
    return out;
}

}  // namespace

OldInstallation::OldInstallation(const std::string& suffix) : settings_(config::fromEnvironment().db) {
    // The process id keeps test processes running at the same time apart.
    settings_.name += "_" + suffix + "_" + std::to_string(::getpid());
    db::dropDatabase(settings_);
    {
        // The database does not exist at this point, so this connection cannot start inside it.
        // The block closes it before the lasting one opens.
        db::Connection server(settings_, false);
        server.execute("CREATE DATABASE `" + settings_.name + "` CHARACTER SET latin1");
    }
    conn_ = std::make_unique<db::Connection>(settings_);
    for (const std::string& sql : statements(VIALUNA_OLD_INSTALLATION_SQL)) conn_->execute(sql);
}

OldInstallation::~OldInstallation() {
    conn_.reset();
    try {
        db::dropDatabase(settings_);
    } catch (const std::exception&) {
        // ./test drops every leftover database of the run at the end.
    }
}

config::Settings OldInstallation::allSettings() const {
    config::Settings s = config::fromEnvironment();
    s.db = settings_;
    return s;
}

std::map<std::string, std::vector<std::string>> OldInstallation::columns() {
    std::map<std::string, std::vector<std::string>> out;
    // Ordering by position makes push_back keep the columns in table order.
    for (const db::Row& r : conn_->query("SELECT table_name, column_name FROM information_schema.columns "
                                         "WHERE table_schema = DATABASE() ORDER BY table_name, ordinal_position"))
        out[*r[0]].push_back(*r[1]);
    return out;
}

std::vector<db::Row> OldInstallation::rows(const std::string& table, const std::vector<std::string>& columns) {
    std::string list;
    // Two columns give `codigo`, `nome`. An empty list would leave a SELECT without columns, which
    // the server rejects.
    for (const std::string& c : columns) list += (list.empty() ? "`" : ", `") + c + "`";
    std::vector<db::Row> out = conn_->query("SELECT " + list + " FROM `" + table + "`");
    // SQL promises no order without ORDER BY, so sorting here is what makes two lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace vtest
