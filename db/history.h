#pragma once
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace db {

class Connection;

// The history of changes (history.sql): the table `historico` and the triggers on the sale,
// package, user and client tables that write it in the same transaction as each change.
// Creates what is missing and replaces a trigger whose text is not the program's; writes one
// line per change to `out` when given. Returns the number of changes.
std::size_t ensureHistory(Connection& conn, std::ostream* out);

// What of the history is missing or out of date, one short Portuguese item each.
std::vector<std::string> historyProblems(Connection& conn);

}  // namespace db
