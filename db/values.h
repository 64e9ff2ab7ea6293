#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/errors.h"

namespace db {

// A calendar day, counted from 1899-12-30 (serial 0), the day that stands for "no date".
struct Date {
    std::int32_t serial = 0;

    // The day, or nothing when y/m/d is not a real day of years 1 to 9999.
    static std::optional<Date> make(int year, int month, int day);
    static Date zero() { return Date{}; }
    static Date today();  // the agency's date (config/clock.h)

    void split(int& year, int& month, int& day) const;
    std::string iso() const;   // yyyy-mm-dd
    std::string text() const;  // dd/mm/yyyy

    auto operator<=>(const Date&) const = default;
};

// A moment with microseconds, counted from 1899-12-30 00:00:00. A time of day alone is a
// DateTime on the zero date.
struct DateTime {
    std::int64_t micros = 0;

    static constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;
    static DateTime make(Date date, int hour = 0, int minute = 0, int second = 0, int micro = 0);
    static DateTime now();  // the agency's wall clock (config/clock.h)

    Date date() const;
    std::int64_t microsOfDay() const;
    void splitTime(int& hour, int& minute, int& second, int& micro) const;
    std::string iso() const;      // yyyy-mm-dd hh:mm:ss[.ffffff]
    std::string text() const;     // dd/mm/yyyy hh:mm:ss
    std::string timeIso() const;  // hh:mm:ss[.ffffff] of the time of day

    auto operator<=>(const DateTime&) const = default;
};

// An exact decimal number: units scaled by 10^scale (1234,56 is {123456, 2}). Money never
// passes through a double.
struct Decimal {
    std::int64_t units = 0;
    int scale = 0;

    // Reads "-1234.56" (the database's form); nothing when it is not a number or does not fit.
    static std::optional<Decimal> parse(std::string_view text);
    // Reads a number typed in the Brazilian way ("1.234,56", "1234,56", "-3"); a lone "."
    // followed by other than three digits is taken as the decimal point.
    static std::optional<Decimal> parseBrazilian(std::string_view text);
    // Reads a number exactly as a person types one in the Brazilian way and nothing else: an
    // optional minus, digits ("1234") or digits in groups of three after the first one to three
    // ("1.234.567"), then optionally `point` and the places ("1.234,56", "1234,5", "12,").
    // Blanks around it are ignored; anything else ("1e3", "12a3", "1.5", "1,2,3") is no number.
    static std::optional<Decimal> parseTyped(std::string_view text, char point = ',');
    static Decimal fromInteger(std::int64_t value) { return Decimal{value, 0}; }
    // Rounded half away from zero to `scale` places.
    static Decimal fromDouble(double value, int scale);

    // The same number with `scale` places, rounded half away from zero; throws InvalidValue
    // when it no longer fits.
    Decimal rescaled(int scale) const;
    double toDouble() const;
    std::string text(char point = '.') const;  // "-1234.56"; all `scale` places

    std::strong_ordering operator<=>(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return (*this <=> other) == 0; }
};

// Display formats of the Brazilian conventions: group separator ".", decimal comma.
// Number patterns in the style "#,##0.00" (grouping when the pattern has ",", as many
// places as "0"s after the "."); date patterns with dd, d, mm, m, yyyy, yy, hh, nn, ss.
std::string formatNumber(const Decimal& value, std::string_view pattern);
std::string formatDateTime(const DateTime& value, std::string_view pattern);
// The month's name with its capital ("Março"); empty outside 1 to 12.
std::string monthName(int month);

// Reads a date typed as dd/mm/yyyy (also d/m/yyyy and dd/mm/yy, 2-digit years in 1930-2029).
// Returns nothing for an empty entry ("", "  /  /    ", "__/__/____"); throws InvalidValue with
// a Portuguese message for anything else that is not a real day.
std::optional<Date> parseDateText(std::string_view text);
// Reads "hh:mm" or "hh:mm:ss"; nothing when empty; throws InvalidValue otherwise.
std::optional<DateTime> parseTimeText(std::string_view text);
// Reads "dd/mm/yyyy hh:mm[:ss]" or a bare date; nothing when empty; throws InvalidValue.
std::optional<DateTime> parseDateTimeText(std::string_view text);

// Fast readers for the database's own text forms; nothing when malformed.
std::optional<std::int64_t> parseInt64(std::string_view text);
std::optional<Date> parseIsoDate(std::string_view text);          // yyyy-mm-dd
std::optional<DateTime> parseIsoDateTime(std::string_view text);  // yyyy-mm-dd[ hh:mm:ss[.f]]
std::optional<DateTime> parseIsoTime(std::string_view text);      // [-]hhh:mm:ss[.f]

// Number of characters (code points) of a UTF-8 text.
std::size_t utf8Length(std::string_view text);

}  // namespace db
