// The pieces of text the documents print: rates, dates, money, the price in figures and words,
// the month names and the place-and-date line.
#include <gtest/gtest.h>

#include "reports/textos.h"

namespace {

using reports::linhaLocalData;
using reports::textoData;
using reports::textoDinheiro;
using reports::textoTaxa;
using reports::textoValorPago;

// Compares the document texts with literal expected strings; no state is shared between the tests.
// Amounts are an integer count of units with a decimal scale, so 1500 at scale 3 is 1.5 and no
// floating-point rounding enters. A missing rate, date or price is passed as std::nullopt, because
// a document still prints when the field behind it is NULL.
db::Decimal dec(std::int64_t units, int scale) { return db::Decimal{units, scale}; }

TEST(Textos, RatesArePlainNumbersWithoutTrailingZeros) {
    const struct {
        std::optional<db::Decimal> taxa;
        const char* texto;
    } cases[] = {
        {dec(2000, 3), "2"},    {dec(1000, 3), "1"},     {dec(1500, 3), "1,5"},   {dec(2250, 3), "2,25"},
        {dec(125, 3), "0,125"}, {dec(0, 3), "0"},        {dec(10000, 3), "10"},   {dec(1234500, 3), "1234,5"},
        {dec(25, 1), "2,5"},    {std::nullopt, ""},
    };
    // One line checks every row, so the failure message carries the rate itself to tell which row
    // broke.
    for (const auto& c : cases) EXPECT_EQ(textoTaxa(c.taxa), c.texto) << (c.taxa ? c.taxa->text() : "NULL");
}

TEST(Textos, DatesAreDayMonthYearAndNothingForNoDate) {
    EXPECT_EQ(textoData(db::Date::make(2020, 3, 5)), "05/03/2020");
    EXPECT_EQ(textoData(db::Date::make(1999, 12, 31)), "31/12/1999");
    EXPECT_EQ(textoData(std::nullopt), "");
    // The zero date is a value, not a nullopt, yet it must print as no date.
    EXPECT_EQ(textoData(db::Date::zero()), "");
}

TEST(Textos, MoneyHasTheCurrencyGroupsAndTwoPlaces) {
    EXPECT_EQ(textoDinheiro(dec(123456, 2)), "R$ 1.234,56");
    EXPECT_EQ(textoDinheiro(dec(150000, 2)), "R$ 1.500,00");
    EXPECT_EQ(textoDinheiro(dec(5, 2)), "R$ 0,05");
    EXPECT_EQ(textoDinheiro(dec(123456789012345, 2)), "R$ 1.234.567.890.123,45");
    EXPECT_EQ(textoDinheiro(std::nullopt), "");
}

TEST(Textos, ThePriceInFiguresAndWords) {
    EXPECT_EQ(textoValorPago(dec(150000, 2)), "R$ 1.500,00 (UM MIL, QUINHENTOS REAIS). ");
    // Zero and a missing price give the same text: the figures stay and the words between the
    // parentheses are empty. textoDinheiro differs, returning nothing at all for a missing amount.
    EXPECT_EQ(textoValorPago(dec(0, 2)), "R$ 0,00 (). ");
    EXPECT_EQ(textoValorPago(std::nullopt), "R$ 0,00 (). ");
    EXPECT_EQ(textoValorPago(dec(235075, 2)),
              "R$ 2.350,75 (DOIS MIL, TREZENTOS E CINQÜENTA REAIS E SETENTA E CINCO CENTAVOS). ");
    EXPECT_EQ(textoValorPago(dec(100, 2)), "R$ 1,00 (UM REAL). ");
}

TEST(Textos, MonthNames) {
    const char* const nomes[] = {"Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
                                 "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(db::monthName(m), nomes[m - 1]);
    // Months outside 1 to 12 give an empty name, on both sides of the range.
    EXPECT_EQ(db::monthName(0), "");
    EXPECT_EQ(db::monthName(13), "");
}

TEST(Textos, PlaceAndDateLine) {
    EXPECT_EQ(linhaLocalData("São Paulo", "SP", db::Date::make(2020, 3, 5), "Março"), "São Paulo - SP, 5 de Março de 2020.");
    EXPECT_EQ(linhaLocalData("Recife", "PE", db::Date::make(2021, 12, 25), "Dezembro"),
              "Recife - PE, 25 de Dezembro de 2021.");
    // No contract date: the day and the year print nothing, as the month does.
    EXPECT_EQ(linhaLocalData("Recife", "PE", std::nullopt, ""), "Recife - PE,  de  de .");
    EXPECT_EQ(linhaLocalData("Recife", "PE", db::Date::zero(), ""), "Recife - PE,  de  de .");
}

}  // namespace
