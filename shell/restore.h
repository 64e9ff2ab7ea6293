#pragma once
#include <filesystem>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"

// Loading a backup archive (yyyymmdd.zip with its backup.sql) back into a database.
namespace shell {

struct RestoreJob {
    std::filesystem::path archive;
    config::Database db;                // where it goes; the database is created when missing
    bool force = false;                 // replace a database that already holds rows
    std::string clientProgram = "mysql";
};

// Checks the archive (its one entry "backup.sql", read back whole), refuses a database that
// holds rows unless forced, creates the database when missing, runs the dump through the client
// program and returns the row counts of the ten tables. Throws std::runtime_error with a
// Portuguese message, and changes nothing before the archive has passed its check.
std::vector<std::pair<std::string, long long>> restoreBackup(const RestoreJob& job);

// `vialuna --restore FILE.zip [--force]`: restores into the configured database and prints the
// row counts; returns the process's exit code.
int restore(const config::Settings& settings, int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace shell
