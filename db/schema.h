#pragma once
#include <string>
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

// A column, key or table as a schema text writes it.
struct ColumnSpec {
    std::string name;
    std::string definition;  // the text after the name, as written
    std::string type;        // "VARCHAR(255)"
    bool nullable = true;
    bool autoIncrement = false;
    std::string comment;     // without quotes
};

struct IndexSpec {
    std::string name;  // "PRIMARY" for the primary key
    bool unique = false;
    std::vector<std::string> columns;
};

struct TableSpec {
    std::string name;
    std::string createSql;
    std::vector<ColumnSpec> columns;
    std::vector<IndexSpec> indexes;

    const ColumnSpec* column(const std::string& name) const;
};

// The tables of a schema text ("CREATE TABLE IF NOT EXISTS name (" on a line of its own
// start, then one column or key a line), in the order written; read by schema_upgrade.cpp.
std::vector<TableSpec> parseTables(const std::string& text);
// The tables of schema.sql, parsed once.
const std::vector<TableSpec>& schemaTables();

// A database name made only of letters, digits and "_", so that it can stand in a statement.
bool isPlainName(const std::string& name);
// Throws, naming the database, when it is not such a name.
void requirePlainName(const std::string& name);

// The statements of a schema text: each ends with ";" at the end of a line and carries no ";"
// inside its strings or comments; lines starting with "--" are left out. A line "BEGIN" opens a
// block (a trigger's body) that only a line starting "END;" closes.
std::vector<std::string> splitStatements(const std::string& text);

}  // namespace db
