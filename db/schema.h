#pragma once
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"

namespace db {

// The text of schema.sql, built into the program.
const std::string& schemaSql();

// Creates the database named in the settings when missing, then the tables that are missing.
// Safe to repeat: nothing is dropped or changed, so an interrupted set-up can simply run again.
void createDatabase(const config::Database& settings);

// Drops the database named in the settings (throwaway test databases).
void dropDatabase(const config::Database& settings);

// Drops the database named in the settings and every database whose name is that name
// followed by "_" and more (the per-test databases of a test run).
void dropDatabaseFamily(const config::Database& settings);

// The tables of schema.sql with their columns, in the order written there.
const std::vector<std::pair<std::string, std::vector<std::string>>>& schemaTables();

// A database name made only of letters, digits and "_", so that it can stand in a statement.
bool isPlainName(const std::string& name);
// Throws, naming the database, when it is not such a name.
void requirePlainName(const std::string& name);

// The statements of a schema text: each ends with ";" at the end of a line and carries no ";"
// inside its strings or comments; lines starting with "--" are left out. A line "BEGIN" opens a
// block (a trigger's body) that only a line starting "END;" closes.
std::vector<std::string> splitStatements(const std::string& text);

}  // namespace db
