#pragma once
// A few rows in each of the ten tables (and an open seat hold), and what a restore must bring back: the row count and
// the checksum of every table.
#include <map>
#include <string>

#include "config/settings.h"

namespace vtest {

// Rows in all ten tables: accented text, NULLs, the bus model with code 0, a picture's bytes.
void fillTenTables(const config::Database& db);

struct TableFigures {
    long long rows = 0;
    std::string checksum;
    bool operator==(const TableFigures&) const = default;
};
// Row count and CHECKSUM TABLE of each of the ten tables, by name.
std::map<std::string, TableFigures> tableFigures(const config::Database& db);

}  // namespace vtest
