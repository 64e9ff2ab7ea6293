#pragma once
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace db {

class Connection;

// The rows of `cliente` and `pacote` counted by the database itself (table `contagem`, kept by
// triggers in the writing transaction), so that a search without a text counts a few rows
// instead of the whole table, and sees exactly what a count(*) in its place would.

// The statement giving the count of `table`'s rows: only those whose ativo = 'S', or all; with
// `named`, only those whose column of that name holds more than blanks (the rows without are
// counted from the column's index).
std::string keptCountSql(std::string_view table, bool onlyActive, std::string_view named = {});

// Folds the oldest `most` rows of `contagem` into one a group, in a transaction of its own that
// waits for no one but the writers of those rows (READ COMMITTED, no gap locked), and for them
// two seconds at most (then db::Error 1205, and nothing changed). Does nothing while the table
// holds few rows. Returns the rows folded.
std::size_t foldCounts(Connection& conn, std::size_t most = 5000);

// Compares the kept counts with the tables, in one snapshot, and counts again, exactly, any that
// differ (new triggers, rows written with the triggers off): the table's writers wait meanwhile.
// One line on `out` for each table counted again; returns their number.
std::size_t ensureCounts(Connection& conn, std::ostream* out);

// The seats of each package kept by the database (table `lugares_pacote`, kept by triggers in the
// writing transaction like `contagem`): the one definition of a package's sold seats (vendidos,
// the passengers of its contracts whose status is not "C") and held seats (andamento, the sum of
// its `reserva` rows) that every reader uses. A statement joins keptSeatsJoin() of the package's
// code (an expression of its own, "pacote.codigo") and reads the columns kKeptSeats names; the
// join is read per package from the index (MariaDB's lateral derived table), a few entries each.
// A statement of one package names it in `onlyPackage` too (a parameter, ":pacote"): MariaDB
// does not split the derived table for a single row, and would sum every package's.
inline constexpr const char* kKeptSeats =
    "cast(coalesce(lugares.lugar_vendidos, 0) as signed) as vendidos, "
    "cast(coalesce(lugares.lugar_andamento, 0) as signed) as andamento";
std::string keptSeatsJoin(std::string_view packageCode, std::string_view onlyPackage = {});

// Folds the rows of `lugares_pacote` into one a package, as foldCounts does, taking only the
// packages that have more than one row (some `most` rows of them), once they hold 64 rows beyond one a package.
std::size_t foldSeatCounts(Connection& conn, std::size_t most = 5000);

// Compares the kept seats with the contracts, their passengers and the holds, in one snapshot,
// and counts them again, exactly, when any package differs (new triggers, rows written with the
// triggers off): their writers wait meanwhile. One line on `out` when it counted; returns 1 then.
std::size_t ensureSeatCounts(Connection& conn, std::ostream* out);

}  // namespace db
