/*
 * Turns a server refusal of text into a message the user can act on. throwIfTextNotStorable picks
 * the two error codes it knows, then cuts the column and the offending character out of the
 * server's English message with refusedColumn and refusedCharacter. Either helper returns an empty
 * string when the wording is not what it expects, and the final message then falls back to a
 * general phrase.
 */
#include "db/text_errors.h"

#include <string>

#include "db/dataset.h"

namespace db {
namespace {

constexpr unsigned kIncorrectStringValue = 1366;
constexpr unsigned kIllegalMixOfCollations = 1267;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The first character of the value the server quotes ("Incorrect string value: '\xC5\x81...'"),
// which is the one the column refused.
std::string refusedCharacter(const std::string& message) {
    const std::string opening = "value: '";
    std::size_t pos = message.find(opening);
    if (pos == std::string::npos) return {};
    pos += opening.size();
    std::string bytes;
    // Eight bytes are enough, since a UTF-8 character takes at most four.
    while (pos < message.size() && message[pos] != '\'' && bytes.size() < 8) {
        // "\xC5" is four characters of the message but one byte of the value; unescaped characters
        // are taken as they are.
        if (message.compare(pos, 2, "\\x") == 0 && pos + 3 < message.size() && hexDigit(message[pos + 2]) >= 0 &&
            hexDigit(message[pos + 3]) >= 0) {
            bytes += static_cast<char>(hexDigit(message[pos + 2]) * 16 + hexDigit(message[pos + 3]));
            pos += 4;
        } else {
            bytes += message[pos++];
        }
    }
    if (bytes.empty()) return {};
    const unsigned char lead = static_cast<unsigned char>(bytes[0]);
    // The lead byte gives the sequence length: 0xC5 means two bytes. A continuation byte cannot
    // lead, so it gives 0 and no character is reported.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || bytes.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return {};
    return bytes.substr(0, length);
}

// The column the message names: "for column `db`.`table`.`name` at row 1" (MariaDB) or
// "for column 'name' at row 1" (MySQL).
std::string refusedColumn(const std::string& message) {
    const std::size_t at = message.find("for column ");
    if (at == std::string::npos) return {};
    const std::size_t end = message.find(" at row", at);
    // 11 is the length of "for column ".
    std::string names = message.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
    const std::size_t dot = names.rfind("`.`");
    // Skipping two of the three matched characters keeps the name's opening backquote, so both
    // message forms lose their quotes in the same way below.
    if (dot != std::string::npos) names = names.substr(dot + 2);
    if (names.size() >= 2 && (names.front() == '`' || names.front() == '\'')) names = names.substr(1, names.size() - 2);
    return names;
}

}  // namespace

void throwIfTextNotStorable(const Error& error, Dataset* dataset) {
    // This message names no column, so the text stays general.
    if (error.code() == kIllegalMixOfCollations)
        throw InvalidValue("Atenção! O texto informado tem um caractere que o banco de dados não guarda; "
                           "retire-o e tente de novo.");
    if (error.code() != kIncorrectStringValue) return;
    const std::string message = error.what();
    // The server uses code 1366 for other types too, such as "Incorrect integer value"; those are
    // left to the caller.
    if (message.find("Incorrect string value") == std::string::npos) return;
    std::string field = refusedColumn(message);
    if (dataset && !field.empty())
        if (const Field* f = dataset->findField(field)) field = f->title();
    const std::string character = refusedCharacter(message);
    throw InvalidValue("Atenção! O campo " + (field.empty() ? std::string("informado") : field) +
                       " tem um caractere que o banco de dados não guarda" +
                       (character.empty() ? std::string() : " (\"" + character + "\")") + "; troque-o e tente de novo.");
}

}  // namespace db
