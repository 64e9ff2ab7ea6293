#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace db {
class Dataset;
class Field;
}  // namespace db

// The passenger list of a package as a semicolon-separated file for a spreadsheet ("Gerar
// planilha" of the packages screen).
namespace packages {

// The whole action of the "Gerar planilha" button: the passengers (`qexcel`) of the package in
// the current row of `pacotes` (the screen's `qpacote`; code 0 when it has no row) go to the
// file <program folder>/relatorio/<package name in lower case>.csv, which is sent to the
// browser; the user is told how it went. Leaves `_pacote_selecionado` on that package.
void exportPassengerList(db::Dataset& pacotes);
// The same for a package given by its code and name.
void exportPassengerList(std::int32_t codigo, const std::string& pacote);

// The file's name for a package name: "A" to "Z" become small letters (accented capitals
// stay), "/", "\" and control characters become "_", a leading "." becomes "_", at most 250
// bytes; then ".csv". An empty name gives "planilha.csv".
std::string passengerListFileName(std::string_view pacote);

// The file's text for the rows of an open `qexcel`, from its first row to its end: the header
// line of its field names, then one line per row, every value followed by ";", lines ending in
// CR LF, in Windows-1252.
std::string passengerListText(db::Dataset& qexcel);

// One value as the file writes it (still UTF-8): decimals "#,##0.00", dates dd/mm/yyyy
// (30/12/1899 when empty), a line break turned into a space; quoted when it holds ";" or a
// double quote, and with a leading apostrophe when a spreadsheet would take it as a formula.
std::string passengerListValue(const db::Field& field);
std::string passengerListCell(std::string text);

// UTF-8 to Windows-1252; a character that code page lacks (or a byte that is not UTF-8)
// becomes "?".
std::string windows1252(std::string_view utf8);

}  // namespace packages
