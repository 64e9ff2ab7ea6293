// The amount in words: every branch of Mini, every group and joiner of Extenso, the range, and the
// rounding that must give back the exact cents of every DECIMAL(15,2) value read as a double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/connection.h"
#include "reports/extenso.h"
#include "tests/support/fresh_database.h"

namespace {

const std::string kInvalido = "VALOR INVÁLIDO!!!";

// The text of N reais and c cents as a DECIMAL(15,2) column gives it: "1234.57".
std::string decimalText(std::int64_t reais, int centavos) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02d", static_cast<long long>(reais), centavos);
    return buf;
}

// The ValorF the amount should give, built from the integers: "001.234.567.890,12".
std::string expectedValorF(std::int64_t reais, int centavos) {
    char d[24];
    std::snprintf(d, sizeof d, "%012lld", static_cast<long long>(reais));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3s.%.3s.%.3s.%.3s,%02d", d, d + 3, d + 6, d + 9, centavos);
    return buf;
}

// A database row's value as the program sees it: the column's text read into a double.
double asRowDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

struct MiniCase {
    const char* grupo;
    const char* palavras;
};

TEST(Mini, WordsOfEveryKindOfGroup) {
    const MiniCase cases[] = {
        {"000", ""},
        {"001", "UM"},
        {"003", "TRES"},
        {"010", "DEZ"},
        {"014", "CATORZE"},
        {"020", "VINTE"},
        {"021", "VINTE E UM"},
        {"030", "TRINTA"},
        {"050", "CINQÜENTA"},
        {"055", "CINQÜENTA E CINCO"},
        {"099", "NOVENTA E NOVE"},
        {"100", "CEM"},
        {"101", "CENTO E UM"},
        {"110", "CENTO E DEZ"},
        {"115", "CENTO E QUINZE"},
        {"120", "CENTO E VINTE"},
        {"121", "CENTO E VINTE E UM"},
        {"190", "CENTO E NOVENTA"},
        {"200", "DUZENTOS"},
        {"213", "DUZENTOS E TREZE"},
        {"350", "TREZENTOS E CINQÜENTA"},
        {"400", "QUATROCENTOS"},
        {"567", "QUINHENTOS E SESSENTA E SETE"},
        {"600", "SEISCENTOS"},
        {"719", "SETECENTOS E DEZENOVE"},
        {"880", "OITOCENTOS E OITENTA"},
        {"999", "NOVECENTOS E NOVENTA E NOVE"},
    };
    for (const auto& c : cases) EXPECT_EQ(Mini(c.grupo), c.palavras) << c.grupo;
}

TEST(Mini, NamesEveryWordOfTheTable) {
    // Every number 1..20, every tens word and every hundreds word, spelt as the contract prints them.
    const char* unidades[] = {"UM", "DOIS", "TRES", "QUATRO", "CINCO", "SEIS", "SETE", "OITO", "NOVE",
                              "DEZ", "ONZE", "DOZE", "TREZE", "CATORZE", "QUINZE", "DEZESSEIS",
                              "DEZESSETE", "DEZOITO", "DEZENOVE", "VINTE"};
    const char* dezenas[] = {"VINTE", "TRINTA", "QUARENTA", "CINQÜENTA", "SESSENTA", "SETENTA",
                             "OITENTA", "NOVENTA"};
    const char* centenas[] = {"CENTO", "DUZENTOS", "TREZENTOS", "QUATROCENTOS", "QUINHENTOS",
                              "SEISCENTOS", "SETECENTOS", "OITOCENTOS", "NOVECENTOS"};
    char g[4];
    for (int n = 1; n <= 20; ++n) {
        std::snprintf(g, sizeof g, "%03d", n);
        EXPECT_EQ(Mini(g), unidades[n - 1]);
    }
    for (int d = 2; d <= 9; ++d) {
        std::snprintf(g, sizeof g, "0%d0", d);
        EXPECT_EQ(Mini(g), dezenas[d - 2]);
    }
    EXPECT_EQ(Mini("100"), "CEM");
    for (int c = 1; c <= 9; ++c) {
        std::snprintf(g, sizeof g, "%d01", c);
        EXPECT_EQ(Mini(g), std::string(centenas[c - 1]) + " E UM");
    }
}

TEST(Mini, RefusesAnythingButThreeDigits) {
    for (const char* g : {"", "1", "12", "1000", "12a", " 12", "-12", "1.2"})
        EXPECT_THROW(Mini(g), std::invalid_argument) << '"' << g << '"';
}

struct ExtensoCase {
    double valor;
    const char* palavras;
};

TEST(Extenso, WordsOfAmounts) {
    const ExtensoCase cases[] = {
        {0, ""},
        {0.01, "UM CENTAVOS"},
        {0.29, "VINTE E NOVE CENTAVOS"},
        {0.50, "CINQÜENTA CENTAVOS"},
        {0.99, "NOVENTA E NOVE CENTAVOS"},
        {1, "UM REAL"},
        {1.01, "UM REAL E UM CENTAVOS"},
        {1.10, "UM REAL E DEZ CENTAVOS"},
        {2, "DOIS REAIS"},
        {20, "VINTE REAIS"},
        {21, "VINTE E UM REAIS"},
        {99, "NOVENTA E NOVE REAIS"},
        {100, "CEM REAIS"},
        {101, "CENTO E UM REAIS"},
        {115, "CENTO E QUINZE REAIS"},
        {120, "CENTO E VINTE REAIS"},
        {200, "DUZENTOS REAIS"},
        {999, "NOVECENTOS E NOVENTA E NOVE REAIS"},
        {1000, "UM MIL REAIS"},
        {1001, "UM MIL, UM REAIS"},
        {1100, "UM MIL, CEM REAIS"},
        {1500, "UM MIL, QUINHENTOS REAIS"},
        {1234.57, "UM MIL, DUZENTOS E TRINTA E QUATRO REAIS E CINQÜENTA E SETE CENTAVOS"},
        {2350.75, "DOIS MIL, TREZENTOS E CINQÜENTA REAIS E SETENTA E CINCO CENTAVOS"},
        {100000, "CEM MIL REAIS"},
        {101000, "CENTO E UM MIL REAIS"},
        {1000000, "UM MILHAO REAIS"},
        {1000000.01, "UM MILHAO REAIS E UM CENTAVOS"},
        {1000001, "UM MILHAO, UM REAIS"},
        {1001000, "UM MILHAO, UM MIL REAIS"},
        {2000000, "DOIS MILHOES REAIS"},
        {3000000.05, "TRES MILHOES REAIS E CINCO CENTAVOS"},
        {1234567.89,
         "UM MILHAO, DUZENTOS E TRINTA E QUATRO MIL, QUINHENTOS E SESSENTA E SETE REAIS E OITENTA E "
         "NOVE CENTAVOS"},
        {1000000000, "UM BILHAO REAIS"},
        {1000000001, "UM BILHAO, UM REAIS"},
        {1000001000, "UM BILHAO, UM MIL REAIS"},
        {1001000000, "UM BILHAO, UM MILHAO REAIS"},
        {2000000000, "DOIS BILHOES REAIS"},
        {14000000000.14, "CATORZE BILHOES REAIS E CATORZE CENTAVOS"},
        {999999999999.99,
         "NOVECENTOS E NOVENTA E NOVE BILHOES, NOVECENTOS E NOVENTA E NOVE MILHOES, NOVECENTOS E NOVENTA E "
         "NOVE MIL, NOVECENTOS E NOVENTA E NOVE REAIS E NOVENTA E NOVE CENTAVOS"},
        // Out of range.
        {1000000000000, "VALOR INVÁLIDO!!!"},
        {-1, "VALOR INVÁLIDO!!!"},
        {-0.01, "VALOR INVÁLIDO!!!"},
        {1e300, "VALOR INVÁLIDO!!!"},
        {999999999999.995, "VALOR INVÁLIDO!!!"},
        {std::nextafter(999999999999.99, 1e13), "VALOR INVÁLIDO!!!"},
        {std::numeric_limits<double>::infinity(), "VALOR INVÁLIDO!!!"},
        {-std::numeric_limits<double>::infinity(), "VALOR INVÁLIDO!!!"},
        {std::numeric_limits<double>::quiet_NaN(), "VALOR INVÁLIDO!!!"},
        // Not whole cents: the nearest cent, halves away from zero as the amount reads in decimal.
        {-0.0, ""},
        {1e-300, ""},
        {0.004, ""},
        {0.005, "UM CENTAVOS"},
        {0.125, "TREZE CENTAVOS"},
        {1.005, "UM REAL E UM CENTAVOS"},
        {2.675, "DOIS REAIS E SESSENTA E OITO CENTAVOS"},
        // The currency word follows the rounded amount, so it agrees with the words before it.
        {0.999, "UM REAL"},
        {1.999, "DOIS REAIS"},
        {999.999, "UM MIL REAIS"},
    };
    for (const auto& c : cases) EXPECT_EQ(Extenso(c.valor), c.palavras) << std::to_string(c.valor);
}

TEST(Extenso, ValorFIsAlwaysEighteenCharacters) {
    EXPECT_EQ(reports::ValorF(0), "000.000.000.000,00");
    EXPECT_EQ(reports::ValorF(1500), "000.000.001.500,00");
    EXPECT_EQ(reports::ValorF(1234567.89), "000.001.234.567,89");
    EXPECT_EQ(reports::ValorF(999999999999.99), "999.999.999.999,99");
    EXPECT_THROW(reports::ValorF(-1), std::out_of_range);
    EXPECT_THROW(reports::ValorF(1e12), std::out_of_range);
}

// Every cent of several integer parts, small and up to the largest, read as a database row would be.
TEST(Extenso, EveryCentOfADecimalReadsBackExactly) {
    const std::int64_t inteiros[] = {0,         1,          2,           7,           20,
                                     999,       1000,       1234,        65536,       999999,
                                     1000000,   16777216,   123456789,   4294967295,  123456789012,
                                     549755813887, 687194767359, 999999999998, 999999999999};
    for (std::int64_t reais : inteiros) {
        const std::string inteiro = Extenso(static_cast<double>(reais));
        for (int centavos = 0; centavos < 100; ++centavos) {
            const std::string text = decimalText(reais, centavos);
            const double valor = asRowDouble(text);
            ASSERT_EQ(reports::ValorF(valor), expectedValorF(reais, centavos)) << text;

            char grupo[4];
            std::snprintf(grupo, sizeof grupo, "0%02d", centavos);
            std::string esperado = inteiro;
            if (centavos > 0)
                esperado += (reais > 0 ? " E " : "") + Mini(grupo) + " CENTAVOS";
            ASSERT_EQ(Extenso(valor), esperado) << text;
        }
    }
}

// A large random sample of the whole DECIMAL(15,2) range below the bound.
TEST(Extenso, RandomDecimalsReadBackExactly) {
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 1000000; ++i) {
        // Spread over every magnitude, not only the (far more numerous) large amounts.
        const int digitos = static_cast<int>(rng() % 13);
        std::int64_t limite = 1;
        for (int k = 0; k < digitos; ++k) limite *= 10;
        const std::int64_t reais = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(limite));
        const int centavos = static_cast<int>(rng() % 100);
        const std::string text = decimalText(reais, centavos);
        ASSERT_EQ(reports::ValorF(asRowDouble(text)), expectedValorF(reais, centavos)) << text;
    }
}

// The same through the server: DECIMAL(15,2) values sent back as text and as DOUBLE.
TEST(Extenso, DecimalColumnsFromTheServerReadBackExactly) {
    // A table of its own: the program's account has no right to temporary tables.
    vtest::FreshDatabase fresh("extenso");
    db::Connection conn{fresh.settings()};
    conn.execute("CREATE TABLE valores (valor DECIMAL(15,2) NOT NULL)");
    std::string insert = "INSERT INTO valores (valor) VALUES ";
    bool primeiro = true;
    for (std::int64_t reais : {0LL, 1LL, 1234LL, 98765432LL, 123456789012LL, 999999999999LL})
        for (int centavos = 0; centavos < 100; ++centavos) {
            insert += (primeiro ? "(" : ",(") + decimalText(reais, centavos) + ")";
            primeiro = false;
        }
    conn.execute(insert);
    const auto rows = conn.query("SELECT valor, CAST(valor AS DOUBLE) FROM valores");
    ASSERT_EQ(rows.size(), 600u);
    for (const auto& row : rows) {
        const std::string& text = *row[0];
        const auto ponto = text.find('.');
        const std::string esperado =
            expectedValorF(std::stoll(text.substr(0, ponto)), std::stoi(text.substr(ponto + 1)));
        EXPECT_EQ(reports::ValorF(asRowDouble(text)), esperado) << text;
        EXPECT_EQ(reports::ValorF(asRowDouble(*row[1])), esperado) << text << " as " << *row[1];
    }
}

}  // namespace
