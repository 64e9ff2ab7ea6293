#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "config/settings.h"

namespace db {

// The table where --setup keeps the seat rows it took out of modeloonibus_contrato because
// another contract held the same seat first. The program itself never reads it.
inline constexpr const char* kSeatConflictTable = "modeloonibus_contrato_conflito";

// Brings the database named in the settings up to schema.sql in place, keeping every row:
// creates the database and the missing tables, converts tables to InnoDB, adds missing columns,
// widens columns that are narrower than the schema's (never narrows one), lets NULL in where the
// schema does, adds the surrogate keys and the missing indexes. Before the seat's unique key goes
// on, every seat held by more than one contract keeps its earliest assignment and the others move
// to kSeatConflictTable. Writes one line per change made (each moved row included) to `out`;
// running it again changes and writes nothing. Returns the number of changes.
std::size_t upgradeSchema(const config::Database& settings, std::ostream& out);

// What keeps the program from serving this database safely (a missing database, table, column,
// key or index, a column too narrow, a table not on InnoDB), one short Portuguese item each;
// empty when upgradeSchema has nothing left to do for the program's tables.
std::vector<std::string> servableProblems(const config::Database& settings);

// The one-line refusal for the items above, naming `vialuna --setup`; empty when there are none.
std::string refusalToServe(const config::Database& settings, const std::vector<std::string>& problems);

}  // namespace db
