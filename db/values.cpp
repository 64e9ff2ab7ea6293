/*
 * Converts dates, times and exact decimals to and from text, in ISO form and in the Brazilian form
 * that users type and read. A date is a count of days from 1899-12-30, a date-time a count of
 * microseconds from that same day, and a decimal a 64-bit integer of units with its number of
 * decimal places. Calendar fields go through daysFromCivil and civilFromDays, and the decimal
 * parsers settle which separator means what before handing the text to readDecimal. The ISO and
 * number parsers return nothing for malformed text; the parsers of typed dates and times return
 * nothing for a blank entry and throw InvalidValue for a wrong one.
 */
#include "db/values.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "config/clock.h"

namespace db {
namespace {

// Indexed by a number of decimal places: kPow10[2] is 100. It ends at 10^18, the largest power of
// ten that a signed 64-bit integer holds.
constexpr std::int64_t kPow10[] = {1LL,
                                   10LL,
                                   100LL,
                                   1000LL,
                                   10000LL,
                                   100000LL,
                                   1000000LL,
                                   10000000LL,
                                   100000000LL,
                                   1000000000LL,
                                   10000000000LL,
                                   100000000000LL,
                                   1000000000000LL,
                                   10000000000000LL,
                                   100000000000000LL,
                                   1000000000000000LL,
                                   10000000000000000LL,
                                   100000000000000000LL,
                                   1000000000000000000LL};
// The last index of kPow10; the two must change together, since the scale checks below are what
// keep the lookups inside the table.
constexpr int kMaxScale = 18;

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of the counted year.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted by 399 first to land in the
    // 400-year era below it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of a year that starts on 1 March. (153 * month + 2) / 5 gives the days before a month
    // counted from March = 0: for April, 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01.
    // For 1970-01-01 itself: era 4, year 369 of it, day 306, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same eras and the same year starting in March; a change
// to one must be matched in the other.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days gathered so far, so that dividing by 365 gives the year of the era,
    // 0 to 399, even on the last day of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted in the year before, so they get their calendar year back
    // here.
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Day zero of Date::serial, itself -25569 in days from 1970; 1970-01-01 therefore has serial
// 25569.
constexpr std::int64_t kSerialEpoch = daysFromCivil(1899, 12, 30);

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be within 1 to 12, as it indexes the table directly.
int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Writes the last two digits of a non-negative number, zero-padded: 7 gives "07" and 105 gives
// "05".
void put2(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

void put4(std::string& out, int v) {
    put2(out, v / 100);
    put2(out, v % 100);
}

// Reads exactly `n` digits at `pos`; -1 when they are not there.
int digitsAt(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return -1;
    // The callers here ask for at most six digits, so an int cannot overflow.
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Strips spaces and tabs at both ends; a line break stays and makes the parsers refuse the text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// True when the text holds nothing but the given characters, as an input mask left unfilled
// ("__/__/____") does. Empty text counts as blank too.
bool blankEntry(std::string_view s, std::string_view marks) {
    for (char c : s)
        if (marks.find(c) == std::string_view::npos) return false;
    return true;
}

// Reads a signed number with `point` as the decimal separator and `group` (may be 0) skipped
// in the whole part; nothing when malformed or beyond 18 significant digits.
std::optional<Decimal> readDecimal(std::string_view s, char point, char group) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::int64_t units = 0;
    int scale = 0, significant = 0;
    bool fraction = false, any = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            any = true;
            // Counted before the zero test below, so that zeros right after the point still set
            // the scale: "0.05" becomes units 5, scale 2.
            if (fraction) ++scale;
            // Leading zeros do not use up the 18 significant digits.
            if (units == 0 && c == '0') continue;
            // Eighteen digits stay below 10^18, so units cannot overflow and the negation at the
            // end is exact.
            if (++significant > 18) return std::nullopt;
            units = units * 10 + (c - '0');
        } else if (c == point && !fraction) {
            fraction = true;
        } else if (group && c == group && !fraction) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    // Needs at least one digit, so "-" or "," alone is refused, while "5," is accepted as 5.
    // Trailing zeros keep their places: "1.50" has scale 2.
    if (!any || scale > kMaxScale) return std::nullopt;
    return Decimal{negative ? -units : units, scale};
}

}  // namespace

std::optional<Date> Date::make(int year, int month, int day) {
    // The month is tested before daysInMonth is called, because that function indexes its table
    // with it. The bounds on the year keep it to the four digits that put4 writes.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return Date{static_cast<std::int32_t>(daysFromCivil(year, static_cast<unsigned>(month),
                                                        static_cast<unsigned>(day)) -
                                          kSerialEpoch)};
}

Date Date::today() { return DateTime::now().date(); }

void Date::split(int& year, int& month, int& day) const { civilFromDays(serial + kSerialEpoch, year, month, day); }

std::string Date::iso() const {
    int y, m, d;
    split(y, m, d);
    std::string out;
    out.reserve(10);
    put4(out, y);
    out += '-';
    put2(out, m);
    out += '-';
    put2(out, d);
    return out;
}

std::string Date::text() const {
    int y, m, d;
    split(y, m, d);
    std::string out;
    out.reserve(10);
    put2(out, d);
    out += '/';
    put2(out, m);
    out += '/';
    put4(out, y);
    return out;
}

// The parts are simply added, without a range check: hour 24 would land on midnight of the next
// day. The casts widen to 64 bits before multiplying, as the microseconds of one day already
// exceed an int.
DateTime DateTime::make(Date date, int hour, int minute, int second, int micro) {
    return DateTime{static_cast<std::int64_t>(date.serial) * kMicrosPerDay +
                    ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1'000'000LL + micro};
}

DateTime DateTime::now() {
    const config::clock::Local t = config::clock::now();
    // Dereferenced without a test, so this relies on the clock giving a real calendar date.
    return make(*Date::make(t.year, t.month, t.day), t.hour, t.minute, t.second, t.micro);
}

Date DateTime::date() const {
    std::int64_t days = micros / kMicrosPerDay;
    // Rounds down rather than towards zero, so that a moment before day zero belongs to the day it
    // falls in: -1 microsecond is day -1, at 23:59:59.999999.
    if (micros < 0 && micros % kMicrosPerDay != 0) --days;
    return Date{static_cast<std::int32_t>(days)};
}

std::int64_t DateTime::microsOfDay() const {
    // Because date() rounds down, this lies between 0 and one day less a microsecond, also for
    // negative values; splitTime depends on that for its digits.
    return micros - static_cast<std::int64_t>(date().serial) * kMicrosPerDay;
}

void DateTime::splitTime(int& hour, int& minute, int& second, int& micro) const {
    std::int64_t t = microsOfDay();
    micro = static_cast<int>(t % 1'000'000);
    t /= 1'000'000;
    second = static_cast<int>(t % 60);
    t /= 60;
    minute = static_cast<int>(t % 60);
    hour = static_cast<int>(t / 60);
}

std::string DateTime::timeIso() const {
    int h, mi, s, us;
    splitTime(h, mi, s, us);
    std::string out;
    put2(out, h);
    out += ':';
    put2(out, mi);
    out += ':';
    put2(out, s);
    // The fraction is written only when there is one, and then with all six digits: 500
    // microseconds gives ".000500".
    if (us) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%06d", us);
        out += buf;
    }
    return out;
}

std::string DateTime::iso() const { return date().iso() + ' ' + timeIso(); }

// For display: seconds are written even when zero, and microseconds are dropped, not rounded.
std::string DateTime::text() const {
    int h, mi, s, us;
    splitTime(h, mi, s, us);
    std::string out = date().text() + ' ';
    put2(out, h);
    out += ':';
    put2(out, mi);
    out += ':';
    put2(out, s);
    return out;
}

std::optional<Decimal> Decimal::parse(std::string_view text) { return readDecimal(trim(text), '.', 0); }

std::optional<Decimal> Decimal::parseBrazilian(std::string_view text) {
    text = trim(text);
    // A comma settles the matter: it is the decimal point and dots are skipped, so "1.234,56"
    // gives units 123456, scale 2.
    if (text.find(',') != std::string_view::npos) return readDecimal(text, ',', '.');
    // Without a comma, dots are thousands separators only when every group after one has three
    // digits ("1.234.567"); otherwise a single dot is the decimal point ("1.5").
    std::size_t dots = 0;
    bool groups = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '.') continue;
        ++dots;
        std::size_t j = i + 1, n = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++n;
        if (n != 3) groups = false;
    }
    if (dots == 0) return readDecimal(text, ',', 0);
    // A lone dot followed by three digits is a thousands separator as well: "1.234" reads as 1234,
    // not as one and a fraction.
    if (groups) return readDecimal(text, ',', '.');
    if (dots == 1) return readDecimal(text, '.', 0);
    // Several dots that do not all mark groups of three, as in "1.2.3", have no reading.
    return std::nullopt;
}

// Stricter than parseBrazilian: the shape is checked here first, because readDecimal skips a group
// separator wherever it stands in the whole part. With ',' as the point, "1.234,5" passes, while
// "12.34" and "1234.567" are refused.
std::optional<Decimal> Decimal::parseTyped(std::string_view text, char point) {
    text = trim(text);
    const char group = point == ',' ? '.' : ',';
    std::size_t i = 0;
    // Only a minus is stepped over. A leading "+", which readDecimal would take, leaves no digits
    // in the first group and is refused.
    if (i < text.size() && text[i] == '-') ++i;
    // The whole part: plain digits, or groups of three after a first group of one to three.
    std::size_t first = 0;
    while (i + first < text.size() && text[i + first] >= '0' && text[i + first] <= '9') ++first;
    if (first == 0) return std::nullopt;
    std::size_t at = i + first;
    if (at < text.size() && text[at] == group) {
        // Once groups are used, the first one holds one to three digits.
        if (first > 3) return std::nullopt;
        while (at < text.size() && text[at] == group) {
            std::size_t n = 0;
            while (at + 1 + n < text.size() && text[at + 1 + n] >= '0' && text[at + 1 + n] <= '9') ++n;
            if (n != 3) return std::nullopt;
            // Moves past the separator and its three digits, to the next separator, the decimal
            // point or the end.
            at += 1 + n;
        }
    }
    if (at < text.size()) {
        // Whatever follows the whole part must be the decimal point and then digits alone; a point
        // with nothing after it ("12,") passes.
        if (text[at] != point) return std::nullopt;
        for (std::size_t j = at + 1; j < text.size(); ++j)
            if (text[j] < '0' || text[j] > '9') return std::nullopt;
    }
    return readDecimal(text, point, group);
}

Decimal Decimal::fromDouble(double value, int scale) {
    if (scale < 0 || scale > kMaxScale || !std::isfinite(value))
        throw InvalidValue("Valor numérico inválido.");
    // Halves round away from zero: 2.5 at scale 0 becomes 3, and -2.5 becomes -3.
    const double scaled = std::round(value * static_cast<double>(kPow10[scale]));
    // Tested while still a double, since converting one beyond the range of a 64-bit integer is
    // undefined. The limit sits a little under that range's end, about 9.22e18.
    if (std::fabs(scaled) >= 9.2e18) throw InvalidValue("Valor numérico fora da faixa permitida.");
    return Decimal{static_cast<std::int64_t>(scaled), scale};
}

Decimal Decimal::rescaled(int newScale) const {
    if (newScale < 0 || newScale > kMaxScale) throw InvalidValue("Número de casas decimais inválido.");
    if (newScale == scale) return *this;
    if (newScale > scale) {
        const std::int64_t f = kPow10[newScale - scale];
        // Compares with the limits divided by the factor, so the overflow is caught before the
        // multiplication could cause it.
        if (units > std::numeric_limits<std::int64_t>::max() / f ||
            units < std::numeric_limits<std::int64_t>::min() / f)
            throw InvalidValue("Valor numérico fora da faixa permitida.");
        return Decimal{units * f, newScale};
    }
    const std::int64_t f = kPow10[scale - newScale];
    std::int64_t q = units / f;
    const std::int64_t r = units % f;
    // Halves go away from zero, as in fromDouble: 1.25 (units 125, scale 2) brought to scale 1 has
    // q = 12 and r = 5, which gives 1.3, and -1.25 gives -1.3. The remainder is below 10^18, so
    // doubling it cannot overflow.
    if (r * 2 >= f) ++q;
    else if (r * 2 <= -f) --q;
    return Decimal{q, newScale};
}

double Decimal::toDouble() const { return static_cast<double>(units) / static_cast<double>(kPow10[scale]); }

std::string Decimal::text(char point) const {
    const bool negative = units < 0;
    // The magnitude is taken in unsigned arithmetic because the lowest 64-bit value has no
    // positive counterpart in the signed type.
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::string digits = std::to_string(u);
    if (scale > 0) {
        // Pads so that a digit remains before the point: units 5 at scale 2 go from "5" to "005"
        // and then to "0.05".
        if (digits.size() <= static_cast<std::size_t>(scale))
            digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, point);
    }
    return negative ? "-" + digits : digits;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    if (scale == other.scale) return units <=> other.units;
    // Compare at the larger scale; on overflow the larger magnitude decides.
    const int s = scale > other.scale ? scale : other.scale;
    try {
        // Going to the larger scale never rounds, so the comparison is exact: 1.5 (units 15) and
        // 1.50 (units 150) both become 150 and are equal.
        return rescaled(s).units <=> other.rescaled(s).units;
    } catch (const InvalidValue&) {
        return toDouble() < other.toDouble() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
}

std::string monthName(int month) {
    static const char* const names[] = {"Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
                                        "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    // Months count from 1; any other number gives an empty string.
    return month >= 1 && month <= 12 ? names[month - 1] : std::string();
}

// In the pattern, '.' marks the decimal places and ',' asks for grouping, but the output is
// Brazilian: 1234.5 under "#,##0.00" gives "1.234,50". Text before the first and after the last
// '#' or '0' is copied as it is, with the minus sign placed after the prefix.
std::string formatNumber(const Decimal& value, std::string_view pattern) {
    const std::size_t first = pattern.find_first_of("#0");
    // A pattern without a digit place is returned unchanged, and the value does not appear.
    if (first == std::string_view::npos) return std::string(pattern);
    const std::size_t last = pattern.find_last_of("#0");
    const std::string_view prefix = pattern.substr(0, first);
    const std::string_view body = pattern.substr(first, last - first + 1);
    const std::string_view suffix = pattern.substr(last + 1);
    const std::size_t dot = body.find('.');
    const std::string_view whole = body.substr(0, dot);
    const bool grouping = whole.find(',') != std::string_view::npos;
    int minWhole = 0, minPlaces = 0, maxPlaces = 0;
    // '0' is a digit that must appear and '#' one that may. In the whole part only the zeros are
    // counted, as extra whole digits are never cut.
    for (char c : whole)
        if (c == '0') ++minWhole;
    if (dot != std::string_view::npos)
        for (char c : body.substr(dot + 1)) {
            if (c == '0') ++minPlaces, ++maxPlaces;
            else if (c == '#') ++maxPlaces;
        }
    // Rounds only when the value has more places than the pattern allows: 2.345 under "0.00"
    // becomes 2.35.
    Decimal v = value.scale > maxPlaces ? value.rescaled(maxPlaces) : value;
    std::string digits = Decimal{v.units < 0 ? -v.units : v.units, v.scale}.text('.');
    std::string intPart = digits, frac;
    if (const std::size_t p = digits.find('.'); p != std::string::npos) {
        intPart = digits.substr(0, p);
        frac = digits.substr(p + 1);
    }
    while (static_cast<int>(frac.size()) > minPlaces && !frac.empty() && frac.back() == '0') frac.pop_back();
    while (static_cast<int>(frac.size()) < minPlaces) frac += '0';
    // With no '0' in the whole part, a zero there is left out: 0.5 under "#.##" gives ",5".
    if (intPart == "0" && minWhole == 0) intPart.clear();
    while (static_cast<int>(intPart.size()) < minWhole) intPart.insert(0, 1, '0');
    std::string grouped;
    if (grouping) {
        const std::size_t n = intPart.size();
        for (std::size_t i = 0; i < n; ++i) {
            // A dot goes in wherever the number of digits still to come is a multiple of three,
            // except at the very start.
            if (i > 0 && (n - i) % 3 == 0) grouped += '.';
            grouped += intPart[i];
        }
    } else {
        grouped = intPart;
    }
    // The sign is read after rounding, so -0.001 under "0.00" gives "0,00" without a minus.
    const bool negative = v.units < 0;
    std::string out(prefix);
    if (negative) out += '-';
    out += grouped;
    if (!frac.empty()) out += ',' + frac;
    // Zero under a pattern such as "#" lost its only digit above; a 0 is put back so the result is
    // not empty.
    if (out.empty() || out == "-") out += '0';
    out += suffix;
    return out;
}

std::string formatDateTime(const DateTime& value, std::string_view pattern) {
    int y, mo, d, h, mi, s, us;
    value.date().split(y, mo, d);
    value.splitTime(h, mi, s, us);
    std::string out;
    // Set by an hour, so that the next run of 'm' means minutes; separators leave it set and that
    // run clears it. In "dd/mm/yyyy hh:mm" the first "mm" is the month and the second the minutes.
    bool afterHour = false;
    for (std::size_t i = 0; i < pattern.size();) {
        // Setting this bit turns an ASCII capital into its small letter, so "DD" and "dd" mean the
        // same.
        const char c = static_cast<char>(pattern[i] | 0x20);
        std::size_t n = 1;
        while (i + n < pattern.size() && static_cast<char>(pattern[i + n] | 0x20) == c) ++n;
        auto number = [&](int v, bool pad) {
            if (pad) put2(out, v);
            else out += std::to_string(v);
        };
        switch (c) {
        case 'y':
            // Three or more letters give the four-digit year, fewer its last two digits.
            if (n >= 3) put4(out, y);
            else put2(out, y % 100);
            break;
        case 'm':
            if (afterHour) number(mi, n >= 2);
            else number(mo, n >= 2);
            afterHour = false;
            break;
        case 'd': number(d, n >= 2); break;
        case 'h':
            number(h, n >= 2);
            afterHour = true;
            break;
        case 'n': number(mi, n >= 2); break;
        case 's': number(s, n >= 2); break;
        case '\'':
        case '"': {
            const std::size_t end = pattern.find(pattern[i], i + 1);
            // Quoted text is copied as it stands, and a quote left open runs to the end of the
            // pattern.
            const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out += pattern.substr(i + 1, stop - i - 1);
            // Covers the quotes as well, replacing the run length counted above.
            n = stop - i + 1;
            break;
        }
        default: out.append(n, pattern[i]); break;
        }
        i += n;
    }
    return out;
}

std::optional<Date> parseDateText(std::string_view text) {
    text = trim(text);
    // A blank entry means no date and is not an error; anything else that fails below throws.
    if (blankEntry(text, " _/")) return std::nullopt;
    const std::string shown(text);
    auto bad = [&]() { return InvalidValue("\"" + shown + "\" não é uma data válida (use dd/mm/aaaa)."); };
    int parts[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    int k = 0;
    for (char c : text) {
        if (c == '/') {
            // Tested before another digit is read, so k never indexes past the three parts.
            if (++k > 2) throw bad();
        } else if (c >= '0' && c <= '9') {
            if (++lengths[k] > 4) throw bad();
            parts[k] = parts[k] * 10 + (c - '0');
        } else {
            throw bad();
        }
    }
    // Day and month take one or two digits and the year exactly two or four, so "1/2/24" passes
    // and "1/2/024" does not.
    if (k != 2 || lengths[0] == 0 || lengths[0] > 2 || lengths[1] == 0 || lengths[1] > 2 ||
        (lengths[2] != 2 && lengths[2] != 4))
        throw bad();
    int year = parts[2];
    // Two-digit years below 30 fall in the 2000s and the others in the 1900s: 29 is 2029 and 30 is
    // 1930.
    if (lengths[2] == 2) year += year < 30 ? 2000 : 1900;
    auto date = Date::make(year, parts[1], parts[0]);
    if (!date) throw bad();
    return date;
}

std::optional<DateTime> parseTimeText(std::string_view text) {
    text = trim(text);
    if (blankEntry(text, " _:")) return std::nullopt;
    const std::string shown(text);
    auto bad = [&]() { return InvalidValue("\"" + shown + "\" não é uma hora válida (use hh:mm)."); };
    int parts[3] = {0, 0, 0}, lengths[3] = {0, 0, 0}, k = 0;
    for (char c : text) {
        if (c == ':') {
            if (++k > 2) throw bad();
        } else if (c >= '0' && c <= '9') {
            if (++lengths[k] > 2) throw bad();
            parts[k] = parts[k] * 10 + (c - '0');
        } else {
            throw bad();
        }
    }
    // Seconds may be left out ("14:30"), but a second colon must be followed by them.
    if (k < 1 || lengths[0] == 0 || lengths[1] == 0 || (k == 2 && lengths[2] == 0)) throw bad();
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) throw bad();
    return DateTime::make(Date::zero(), parts[0], parts[1], parts[2]);
}

std::optional<DateTime> parseDateTimeText(std::string_view text) {
    text = trim(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        auto d = parseDateText(text);
        // With no space, the text is read as a date alone, at midnight.
        if (!d) return std::nullopt;
        return DateTime::make(*d);
    }
    auto d = parseDateText(text.substr(0, space));
    auto t = parseTimeText(text.substr(space + 1));
    if (!d && !t) return std::nullopt;
    // A time without a date is refused, whereas a date whose time is blank stands for midnight.
    if (!d) throw InvalidValue("\"" + std::string(text) + "\" não é uma data válida (use dd/mm/aaaa hh:mm).");
    // Adding the two relies on parseTimeText giving a count that starts at day zero.
    return DateTime{DateTime::make(*d).micros + (t ? t->micros : 0)};
}

std::optional<std::int64_t> parseInt64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        i = 1;
    }
    // Nineteen digits at most, leading zeros included: the largest, 9999999999999999999, still
    // fits an unsigned 64-bit integer, so the loop cannot wrap.
    if (i == s.size() || s.size() - i > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (negative) {
        // The negative side reaches one further than the positive, so -9223372036854775808 is
        // accepted while the same digits without the sign are not.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - v);
    }
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// Reads the first ten characters and ignores what follows, which lets parseIsoDateTime pass its
// whole text. A zero date, "0000-00-00", gives nothing, because Date::make refuses year 0.
std::optional<Date> parseIsoDate(std::string_view s) {
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    const int y = digitsAt(s, 0, 4), m = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
    if (y < 0 || m < 0 || d < 0) return std::nullopt;
    return Date::make(y, m, d);
}

// Reads a span of time rather than a time of day: it may be negative and have up to three digits
// of hours, as a MySQL TIME can ("-838:59:59").
std::optional<DateTime> parseIsoTime(std::string_view s) {
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    const std::size_t c1 = s.find(':');
    if (c1 == std::string_view::npos || c1 == 0 || c1 > 3 || s.size() < c1 + 6 || s[c1 + 3] != ':')
        return std::nullopt;
    const int h = digitsAt(s, 0, c1), mi = digitsAt(s, c1 + 1, 2), sec = digitsAt(s, c1 + 4, 2);
    if (h < 0 || mi < 0 || sec < 0) return std::nullopt;
    int us = 0;
    if (s.size() > c1 + 6) {
        if (s[c1 + 6] != '.') return std::nullopt;
        const std::string_view frac = s.substr(c1 + 7);
        if (frac.empty() || frac.size() > 6) return std::nullopt;
        const int f = digitsAt(frac, 0, frac.size());
        if (f < 0) return std::nullopt;
        // Scales the fraction by the digits it lacks: ".5" is 5 * 10^5 = 500000 microseconds.
        us = f * static_cast<int>(kPow10[6 - frac.size()]);
    }
    const std::int64_t micros = ((static_cast<std::int64_t>(h) * 60 + mi) * 60 + sec) * 1'000'000LL + us;
    return DateTime{negative ? -micros : micros};
}

std::optional<DateTime> parseIsoDateTime(std::string_view s) {
    auto d = parseIsoDate(s);
    if (!d) return std::nullopt;
    if (s.size() == 10) return DateTime::make(*d);
    if (s[10] != ' ' && s[10] != 'T') return std::nullopt;
    auto t = parseIsoTime(s.substr(11));
    // Here the time must be one of the clock, so the negative or day-long spans that parseIsoTime
    // accepts are refused.
    if (!t || t->micros < 0 || t->micros >= DateTime::kMicrosPerDay) return std::nullopt;
    return DateTime{DateTime::make(*d).micros + t->micros};
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
// code points in valid text: "ção" has five bytes and length 3.
std::size_t utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace db
