// Dates, exact decimals and the Brazilian display formats and typed entries.
#include <gtest/gtest.h>

#include "db/values.h"

namespace {

using db::Date;
using db::DateTime;
using db::Decimal;

TEST(Dates, SerialZeroIsDecember30th1899) {
    EXPECT_EQ(Date::make(1899, 12, 30)->serial, 0);
    // 31 December 1899 is serial 1, so the first day of 1900 lands on 2.
    EXPECT_EQ(Date::make(1900, 1, 1)->serial, 2);
    EXPECT_EQ(Date::make(2024, 2, 29)->iso(), "2024-02-29");
    EXPECT_EQ(Date::make(2024, 3, 5)->text(), "05/03/2024");
    EXPECT_EQ(Date::zero().iso(), "1899-12-30");
    // A day that does not exist gives an empty result instead of rolling over to a neighbouring
    // one: 29 February outside a leap year, month 13, 31 April and year 0.
    for (auto bad : {std::array{2023, 2, 29}, std::array{2024, 13, 1}, std::array{2024, 4, 31}, std::array{0, 1, 1}})
        EXPECT_FALSE(Date::make(bad[0], bad[1], bad[2])) << bad[0] << "-" << bad[1] << "-" << bad[2];
}

TEST(Dates, IsoFormsOfTheServer) {
    EXPECT_EQ(db::parseIsoDate("1985-07-14")->text(), "14/07/1985");
    // The server's zero date reads as no date, which is different from Date::zero(), the real day
    // 30 December 1899.
    EXPECT_FALSE(db::parseIsoDate("0000-00-00"));
    EXPECT_EQ(db::parseIsoDateTime("2024-05-06 07:08:09")->text(), "06/05/2024 07:08:09");
    // The fraction counts as a decimal part, not as a number of microseconds: .25 is 250000 of
    // them, written back with six digits.
    EXPECT_EQ(db::parseIsoDateTime("2024-05-06 07:08:09.25")->iso(), "2024-05-06 07:08:09.250000");
    EXPECT_EQ(db::parseIsoTime("13:45:00")->timeIso(), "13:45:00");
    // One hour is 3600 seconds of 1,000,000 microseconds, a count too large for 32 bits; the sign
    // covers the whole time.
    EXPECT_EQ(db::parseIsoTime("-01:00:00")->micros, -3'600'000'000LL);
    EXPECT_FALSE(db::parseIsoTime("13:45"));
}

TEST(Decimals, ExactParsingAndRounding) {
    struct Case {
        const char* text;
        std::int64_t units;
        int scale;
    };
    // The value is units divided by ten to the scale, and the scale keeps the zeros as typed:
    // "0.000" has scale 3. The last case has 17 digits, more than a double holds exactly, so
    // parsing must stay in integers.
    for (const Case& c : {Case{"1234.56", 123456, 2}, Case{"-0.05", -5, 2}, Case{"0.000", 0, 3}, Case{"42", 42, 0},
                          Case{"+7.5", 75, 1}, Case{"999999999999999.99", 99999999999999999, 2}}) {
        auto d = Decimal::parse(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->units, c.units) << c.text;
        EXPECT_EQ(d->scale, c.scale) << c.text;
    }
    // The comma belongs to parseBrazilian only. The twenty-digit number exceeds the 64-bit
    // maximum, about 9.22e18, and must be refused rather than wrap.
    for (const char* bad : {"", "-", "1.2.3", "12a", "1,5", "12345678901234567890"}) EXPECT_FALSE(Decimal::parse(bad)) << bad;
    // Halves round away from zero, so the negative twin on the next line gives -2.35 and not
    // -2.34.
    EXPECT_EQ(Decimal::parse("2.345")->rescaled(2).text(), "2.35");
    EXPECT_EQ(Decimal::parse("-2.345")->rescaled(2).text(), "-2.35");
    EXPECT_EQ(Decimal::parse("2.5")->rescaled(3).text(), "2.500");
    EXPECT_EQ(Decimal::fromDouble(0.1 + 0.2, 2).text(), "0.30");
    // Comparison goes by value, not by stored units: 150 at scale 2 equals 15 at scale 1, and
    // below 149 at scale 2 is less than 15 at scale 1.
    EXPECT_EQ(*Decimal::parse("1.50"), *Decimal::parse("1.5"));
    EXPECT_LT(*Decimal::parse("1.49"), *Decimal::parse("1.5"));
}

TEST(Decimals, TypedTheBrazilianWay) {
    struct Case {
        const char* typed;
        const char* value;  // "" for refused
    };
    // A lone dot is a thousands separator when three digits follow ("1.234" is 1234) and a decimal
    // point otherwise ("1.5"). Surrounding spaces are dropped, and typed decimals keep their
    // zeros.
    for (const Case& c : {Case{"1.234,56", "1234.56"}, Case{"1234,56", "1234.56"}, Case{"-3", "-3"},
                          Case{"1.234", "1234"}, Case{"1.234.567", "1234567"}, Case{"1.5", "1.5"},
                          Case{" 10,0 ", "10.0"}, Case{"0,05", "0.05"}, Case{"1,2,3", ""}, Case{"abc", ""},
                          Case{"1.2.3", ""}, Case{"", ""}}) {
        auto d = Decimal::parseBrazilian(c.typed);
        if (*c.value == 0) {
            EXPECT_FALSE(d) << c.typed;
        } else {
            ASSERT_TRUE(d) << c.typed;
            EXPECT_EQ(d->text(), c.value) << c.typed;
        }
    }
}

TEST(Formats, NumbersWithTheBrazilianSeparators) {
    struct Case {
        const char* value;
        const char* pattern;
        const char* shown;
    };
    // In the pattern the comma groups and the dot marks decimals; the output swaps them. Rounding
    // comes before grouping, so 999.999 becomes 1.000,00 with a new separator. A "#" after the dot
    // drops a missing digit where "0" prints it.
    for (const Case& c : {Case{"1234.56", "#,##0.00", "1.234,56"}, Case{"0.5", "#,##0.00", "0,50"},
                          Case{"-1234567.891", "#,##0.00", "-1.234.567,89"}, Case{"12.345", "#,##0.00", "12,35"},
                          Case{"100", "#,##0.00", "100,00"}, Case{"999.999", "#,##0.00", "1.000,00"},
                          Case{"1234.5", "0.00", "1234,50"}, Case{"1234.5", "#,##0.##", "1.234,5"},
                          Case{"0", "#,##0", "0"}, Case{"7.1", "R$ #,##0.00", "R$ 7,10"}}) {
        EXPECT_EQ(db::formatNumber(*Decimal::parse(c.value), c.pattern), c.shown) << c.value << " " << c.pattern;
    }
}

TEST(Formats, DatesAndTimes) {
    const DateTime t = DateTime::make(*Date::make(2024, 3, 5), 9, 7, 3);
    EXPECT_EQ(db::formatDateTime(t, "dd/mm/yyyy"), "05/03/2024");
    EXPECT_EQ(db::formatDateTime(t, "dd/MM/yyyy"), "05/03/2024");
    EXPECT_EQ(db::formatDateTime(t, "d/m/yy"), "5/3/24");
    EXPECT_EQ(db::formatDateTime(t, "hh:nn"), "09:07");
    // Here "mm" follows the hours and means minutes; in a date pattern the same letters mean the
    // month.
    EXPECT_EQ(db::formatDateTime(t, "hh:mm:ss"), "09:07:03");
    EXPECT_EQ(db::formatDateTime(t, "dd/mm/yyyy 'às' hh:nn"), "05/03/2024 às 09:07");
}

TEST(TypedDates, ValidDaysBlankMasksAndPortugueseRefusals) {
    EXPECT_EQ(db::parseDateText("14/07/1985")->iso(), "1985-07-14");
    EXPECT_EQ(db::parseDateText("1/2/2020")->iso(), "2020-02-01");
    // Two-digit years split between centuries: 45 goes to 1945 while 12 goes to 2012.
    EXPECT_EQ(db::parseDateText("01/02/45")->iso(), "1945-02-01");
    EXPECT_EQ(db::parseDateText("01/02/12")->iso(), "2012-02-01");
    for (const char* empty : {"", "  /  /    ", "__/__/____", "   "}) EXPECT_FALSE(db::parseDateText(empty)) << empty;
    // A half-filled mask such as "12/05/____" is an error, unlike the blank ones above, which mean
    // no date.
    for (const char* bad : {"31/02/2020", "12/13/2020", "12/05/____", "2020-01-01", "aa/bb/cccc", "1/1/1", "01/01/02020"}) {
        // A plain EXPECT_THROW would not look at the message, which must be the Portuguese one.
        try {
            db::parseDateText(bad);
            ADD_FAILURE() << bad;
        } catch (const db::InvalidValue& e) {
            EXPECT_NE(std::string(e.what()).find("não é uma data válida"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(db::parseTimeText("08:30")->timeIso(), "08:30:00");
    EXPECT_THROW(db::parseTimeText("25:00"), db::InvalidValue);
    EXPECT_EQ(db::parseDateTimeText("05/03/2024 09:07")->iso(), "2024-03-05 09:07:00");
}

TEST(Texts, Utf8LengthCountsCharacters) {
    // "Ã" takes two bytes, so the text has five bytes but four characters.
    EXPECT_EQ(db::utf8Length("JOÃO"), 4u);
    EXPECT_EQ(db::utf8Length(""), 0u);
}

}  // namespace
