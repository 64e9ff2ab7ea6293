/*
 * Prepares statements for the server: text with named markers becomes text with `?`, and the
 * values to bind are kept by name. parseSql returns the names twice, once for each marker in
 * binding order and once without repeats, the form Params::reshape takes to carry values over to a
 * changed statement. Each value is a Datum, which packs numbers and times into one integer and
 * text into a string, with the kind telling how to read them. Two further helpers turn typed text
 * into search patterns.
 */
#include "db/statement.h"

#include <algorithm>
#include <cstring>

namespace db {

Datum Datum::integer(std::int64_t v) {
    Datum d;
    d.kind = Kind::Integer;
    d.num = v;
    return d;
}

Datum Datum::decimal(const Decimal& v) {
    Datum d;
    d.kind = Kind::Decimal;
    d.num = v.units;
    d.scale = static_cast<std::int8_t>(v.scale);
    return d;
}

Datum Datum::decimalText(std::string digits) {
    Datum d;
    d.kind = Kind::DecimalText;
    d.bytes = std::move(digits);
    return d;
}

Datum Datum::real(double v) {
    Datum d;
    d.kind = Kind::Double;
    // Copies the bits, not the number, into the integer field; asDouble copies them back.
    std::memcpy(&d.num, &v, sizeof v);
    return d;
}

Datum Datum::date(Date v) {
    Datum d;
    d.kind = Kind::Date;
    d.num = v.serial;
    return d;
}

Datum Datum::dateTime(DateTime v) {
    Datum d;
    d.kind = Kind::DateTime;
    d.num = v.micros;
    return d;
}

Datum Datum::time(DateTime v) {
    Datum d;
    d.kind = Kind::Time;
    d.num = v.micros;
    return d;
}

Datum Datum::text(std::string v) {
    Datum d;
    d.kind = Kind::Text;
    d.bytes = std::move(v);
    return d;
}

Datum Datum::blob(std::string v) {
    Datum d;
    d.kind = Kind::Blob;
    d.bytes = std::move(v);
    return d;
}

double Datum::asDouble() const {
    double v;
    std::memcpy(&v, &num, sizeof v);
    return v;
}

// Compares what is stored, not what it amounts to: units 15 at scale 1 differ from units 150 at
// scale 2, 0.0 differs from -0.0, and two NULLs are equal, unlike in SQL.
bool Datum::operator==(const Datum& other) const {
    return kind == other.kind && scale == other.scale && num == other.num && bytes == other.bytes;
}

Param& Param::set(Datum v) {
    value_ = std::move(v);
    assigned_ = true;
    return *this;
}

// Unlike setNull, which counts as a given value, this returns the parameter to unassigned.
void Param::clear() {
    value_ = Datum{};
    assigned_ = false;
}

// Folds ASCII letters only, whatever the locale; "É" and "é" stay different.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// "50%" becomes "%50\%%". This relies on backslash being LIKE's escape character.
std::string likeContains(std::string_view text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

// The pointer leads into the vector, so a later add or reshape can leave it dangling.
Param* Params::find(std::string_view name) {
    for (Param& p : list_)
        if (equalsIgnoreCase(p.name(), name)) return &p;
    return nullptr;
}

const Param* Params::find(std::string_view name) const { return const_cast<Params*>(this)->find(name); }

Param& Params::byName(std::string_view name) {
    if (Param* p = find(name)) return *p;
    throw UsageError("O comando não tem o parâmetro \"" + std::string(name) + "\".");
}

const Param& Params::byName(std::string_view name) const { return const_cast<Params*>(this)->byName(name); }

Param& Params::add(std::string name) {
    if (Param* p = find(name)) return *p;
    list_.emplace_back(std::move(name));
    return list_.back();
}

// With a=1 and b=2, the names "B" and "c" give b=2, in its old spelling, and an unassigned c.
// Values are copied, not moved, so that a name given twice finds its value both times.
void Params::reshape(const std::vector<std::string>& names) {
    std::vector<Param> next;
    next.reserve(names.size());
    for (const std::string& n : names) {
        if (const Param* old = find(n)) {
            next.push_back(*old);
        } else {
            next.emplace_back(n);
        }
    }
    list_ = std::move(next);
}

// Comments are kept in `sql`, so a text holding only a comment is not empty.
bool ParsedSql::empty() const { return sql.find_first_not_of(" \t\r\n") == std::string::npos; }

namespace {

bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool namePart(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

}  // namespace

// One pass, with quotes and comments tested before markers so that a ":" inside them is left
// alone. "a = :Id or b = :id" gives "a = ? or b = ?", markers "id", "id" and the single name "Id".
ParsedSql parseSql(std::string_view text) {
    ParsedSql out;
    out.sql.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        // Quoted literals and backquoted names: copied as they stand, up to the matching quote
        // (a doubled quote or a backslash escape stays inside).
        if (c == '\'' || c == '"' || c == '`') {
            std::size_t j = i + 1;
            while (j < n) {
                // Backslash is an ordinary character inside backquotes, so there it must not hide
                // the closing one.
                if (text[j] == '\\' && c != '`' && j + 1 < n) {
                    j += 2;
                } else if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) j += 2;
                    else break;
                } else {
                    ++j;
                }
            }
            // An unclosed quote runs to the end of the text.
            const std::size_t end = j < n ? j + 1 : n;
            out.sql.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        // Two dashes open a comment only before whitespace or the end, so "5--:x" still holds a
        // marker.
        const bool dashComment = c == '-' && i + 1 < n && text[i + 1] == '-' &&
                                 (i + 2 == n || text[i + 2] == ' ' || text[i + 2] == '\t' ||
                                  text[i + 2] == '\n' || text[i + 2] == '\r');
        if (dashComment || c == '#') {
            std::size_t end = text.find('\n', i);
            if (end == std::string_view::npos) end = n;
            out.sql.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            std::size_t end = text.find("*/", i + 2);
            end = end == std::string_view::npos ? n : end + 2;
            out.sql.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        // Both colons are copied together; otherwise the second in "a::b" would start a marker.
        if (c == ':' && i + 1 < n && text[i + 1] == ':') {
            out.sql += "::";
            i += 2;
            continue;
        }
        // A name cannot start with a digit, so "12:30" and ":=" pass through unchanged.
        if (c == ':' && i + 1 < n && nameStart(text[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && namePart(text[j])) ++j;
            const std::string_view name = text.substr(i + 1, j - i - 1);
            out.markers.push_back(lower(name));
            bool seen = false;
            for (const std::string& s : out.names) seen = seen || equalsIgnoreCase(s, name);
            if (!seen) out.names.emplace_back(name);
            out.sql += '?';
            i = j;
            continue;
        }
        if (c == '?')
            throw UsageError("O comando tem um \"?\" fora de aspas; use parâmetros com nome (:nome).");
        out.sql += c;
        ++i;
    }
    return out;
}

std::vector<std::string> textPieces(std::string_view typed) {
    std::vector<std::string_view> chars;  // UTF-8 characters, as the name's collation counts them
    for (std::size_t i = 0; i < typed.size();) {
        const auto c = static_cast<unsigned char>(typed[i]);
        // The lead byte gives the character's length, cut to what is left when the text ends
        // inside a character.
        const std::size_t n = std::min<std::size_t>(c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1, typed.size() - i);
        chars.push_back(typed.substr(i, n));
        i += n;
    }
    std::vector<std::string> all;
    // Adding to `i` rather than subtracting from the unsigned size keeps texts under three
    // characters from wrapping round.
    for (std::size_t i = 0; i + 3 <= chars.size(); ++i) {
        std::string piece = std::string(chars[i]) + std::string(chars[i + 1]) + std::string(chars[i + 2]);
        if (std::find(all.begin(), all.end(), piece) == all.end()) all.push_back(std::move(piece));
    }
    constexpr std::size_t kMost = 6;
    if (all.size() <= kMost) return all;
    std::vector<std::string> spread;
    // Even steps from first piece to last: eleven pieces give indexes 0, 2, 4, 6, 8 and 10. With
    // more than six pieces the step exceeds one, so no index repeats.
    for (std::size_t k = 0; k < kMost; ++k) spread.push_back(all[k * (all.size() - 1) / (kMost - 1)]);
    return spread;
}

}  // namespace db
