#pragma once
#include "db/errors.h"

namespace db {

class Dataset;

// Server errors 1366 and 1267: a text with a character that the column's character set cannot
// hold (a table kept in latin1 or another 8-bit set) was written, or compared with the column.
// Throws InvalidValue with a Portuguese message naming the field (its title in `dataset` when it
// has one, else the column) and the character; returns for any other error, for the caller to
// rethrow it. Nothing was written: under the strict sql_mode the server refuses the statement
// instead of storing "?".
void throwIfTextNotStorable(const Error& error, Dataset* dataset);

}  // namespace db
