#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/values.h"

namespace db {

// One value on its way to the server: a parameter, or a field of a row being written.
struct Datum {
    enum class Kind : std::uint8_t { Null, Integer, Decimal, DecimalText, Double, Date, DateTime, Time, Text, Blob };
    Kind kind = Kind::Null;
    std::int8_t scale = 0;  // Decimal
    std::int64_t num = 0;   // Integer; Decimal units; Date serial; DateTime/Time micros; Double bits
    std::string bytes;      // Text, Blob, DecimalText (digits with "." as the point)

    static Datum null() { return {}; }
    static Datum integer(std::int64_t v);
    static Datum decimal(const Decimal& v);
    static Datum decimalText(std::string digits);
    static Datum real(double v);
    static Datum date(Date v);
    static Datum dateTime(DateTime v);
    static Datum time(DateTime v);
    static Datum text(std::string v);
    static Datum blob(std::string v);

    bool isNull() const { return kind == Kind::Null; }
    double asDouble() const;  // Double kind only
    bool operator==(const Datum& other) const;
};

// A named parameter of a statement, set before the statement runs.
class Param {
public:
    explicit Param(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    // Whether a value (NULL included) was given; a statement refuses to run otherwise.
    bool assigned() const { return assigned_; }
    const Datum& value() const { return value_; }

    Param& setInteger(std::int64_t v) { return set(Datum::integer(v)); }
    Param& setString(std::string v) { return set(Datum::text(std::move(v))); }
    Param& setDecimal(const Decimal& v) { return set(Datum::decimal(v)); }
    Param& setDouble(double v) { return set(Datum::real(v)); }
    Param& setDate(Date v) { return set(Datum::date(v)); }
    Param& setDateTime(DateTime v) { return set(Datum::dateTime(v)); }
    Param& setTime(DateTime v) { return set(Datum::time(v)); }
    Param& setBytes(std::string v) { return set(Datum::blob(std::move(v))); }
    Param& setNull() { return set(Datum::null()); }
    Param& set(Datum v);
    void clear();

private:
    std::string name_;
    Datum value_;
    bool assigned_ = false;
};

// The parameters of a statement, found by name without regard to case.
class Params {
public:
    Param* find(std::string_view name);
    const Param* find(std::string_view name) const;
    // Throws UsageError naming the parameter when the statement has none of that name.
    Param& byName(std::string_view name);
    const Param& byName(std::string_view name) const;
    Param& add(std::string name);  // the existing one when the name is taken
    // Makes the list exactly `names`, keeping the values of the names that stay.
    void reshape(const std::vector<std::string>& names);

    std::size_t size() const { return list_.size(); }
    Param& operator[](std::size_t i) { return list_[i]; }
    const Param& operator[](std::size_t i) const { return list_[i]; }

private:
    std::vector<Param> list_;
};

// A statement as the server receives it: each `:name` outside quoted literals, backquoted names
// and comments becomes a `?` bound to that parameter.
struct ParsedSql {
    std::string sql;                   // the text with `?` markers
    std::vector<std::string> markers;  // the parameter name behind each `?`, in order
    std::vector<std::string> names;    // distinct names as first written, in order

    bool empty() const;
};
// Throws UsageError when the text has a bare `?` (use `:name`).
ParsedSql parseSql(std::string_view text);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// A LIKE pattern that finds `text` anywhere, its own "%", "_" and "\" matched literally.
std::string likeContains(std::string_view text);

// The three-character pieces of a typed text to look up in a table of a column's pieces (none
// when it is shorter), at most six spread over it: each narrows the rows read, and costs a
// lookup. Characters as a general_ci collation counts them (one UTF-8 character, one letter).
std::vector<std::string> textPieces(std::string_view typed);

}  // namespace db
