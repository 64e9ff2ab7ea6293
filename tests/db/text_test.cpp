// Letter case and accents by GLib's tables: capitals keep their accents, and text folded as the
// database's collation weighs it, checked against the database itself character by character
// and search by search.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/text.h"
#include "tests/support/fresh_database.h"

namespace {

// One character of the basic plane in UTF-8.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string hex(std::string_view bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

TEST(Text, CapitalsKeepTheirAccents) {
    const std::pair<const char*, const char*> cases[] = {
        {"joão da silva", "JOÃO DA SILVA"},
        {"ângela ávila d'ávila", "ÂNGELA ÁVILA D'ÁVILA"},
        {"conceição müller ñandú", "CONCEIÇÃO MÜLLER ÑANDÚ"},
        {"łódź ÿvette", "ŁÓDŹ ŸVETTE"},
        {"straße", "STRASSE"},
        {"JOÃO 123 - ok!", "JOÃO 123 - OK!"},
        {"", ""},
    };
    EXPECT_EQ(db::upperCase(std::string_view{}), "");
    for (const auto& [typed, capitals] : cases) {
        EXPECT_EQ(db::upperCase(typed), capitals) << typed;
        if (std::string(typed) != "straße") EXPECT_EQ(db::lowerCase(capitals), db::lowerCase(typed)) << typed;
    }
    EXPECT_EQ(db::lowerCase("ÂNGELA ÁVILA"), "ângela ávila");
    // Bytes that are not UTF-8 stay as they are; only a to z change.
    EXPECT_EQ(db::upperCase("jo\xE3o"), "JO\xE3O");
    EXPECT_EQ(db::lowerCase("JO\xC3O"), "jo\xC3o");
    // Letter case alone: accents still count.
    EXPECT_EQ(db::caseFolded("JOÃO"), db::caseFolded("joão"));
    EXPECT_NE(db::caseFolded("JOÃO"), db::caseFolded("JOAO"));
}

TEST(Text, CollationFoldsCaseAndAccentsAndTrailingBlanks) {
    EXPECT_EQ(db::collationText("Maria João da Conceição"), "MARIA JOAO DA CONCEICAO");
    EXPECT_EQ(db::collationText("ÁÀÂÃÄÅ áàâãäå Çç Ññ Ÿÿ"), "AAAAAA AAAAAA CC NN YY");
    // Letters of their own weigh as their capitals; ß as S.
    EXPECT_EQ(db::collationText("æøłđß"), "ÆØŁĐS");
    // Beyond the basic plane, every character alike; a stray byte as the replacement character.
    EXPECT_EQ(db::collationWeights("😀🚌"), (std::u32string{0xFFFD, 0xFFFD}));
    EXPECT_EQ(db::collationWeights("A\xC3"), (std::u32string{U'A', 0xFFFD}));
    EXPECT_EQ(db::collationKey("ádmin   "), db::collationKey("ADMIN"));
    EXPECT_NE(db::collationKey(" ADMIN"), db::collationKey("ADMIN"));
    EXPECT_EQ(db::collationWeights("A "), (std::u32string{U'A', U' '}));
    EXPECT_TRUE(db::collationKey("").empty());
}

class TextInTheDatabase : public ::testing::Test {
protected:
    vtest::FreshDatabase fresh{"text"};
    db::Connection conn{fresh.settings()};

    std::string literal(const std::string& text) {
        return "convert(X'" + hex(text) + "' using utf8mb4) collate utf8mb4_general_ci";
    }
    std::string one(const std::string& sql) {
        const std::vector<db::Row> rows = conn.query(sql);
        return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
    }
};

TEST_F(TextInTheDatabase, EveryLetterOfTheLatinGreekAndCyrillicAlphabetsWeighsAsInTheDatabase) {
    // ASCII, Latin-1, Latin Extended-A, the Vietnamese letters, the Greek and Russian alphabets.
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x21, 0x17F}, {0x1E00, 0x1EF9}, {0x386, 0x3CE}, {0x400, 0x45F}};
    for (const auto& [from, to] : ranges) {
        std::string text;
        for (char32_t c = from; c <= to; ++c) text += utf8(c);
        const std::string weights = one("select hex(weight_string(" + literal(text) + "))");
        const std::u32string ours = db::collationWeights(text);
        ASSERT_EQ(weights.size(), 4 * ours.size()) << std::hex << static_cast<unsigned>(from);
        for (std::size_t i = 0; i < ours.size(); ++i) {
            char mine[8];
            std::snprintf(mine, sizeof mine, "%04X", static_cast<unsigned>(ours[i]));
            EXPECT_EQ(weights.substr(4 * i, 4), mine) << "U+" << std::hex << static_cast<unsigned>(from + i);
        }
    }
}

TEST_F(TextInTheDatabase, ASearchFindsWhatTheDatabasesLikeFinds) {
    const std::pair<const char*, const char*> cases[] = {
        {"MARIA DA CONCEIÇÃO", "conceicao"}, {"MARIA DA CONCEIÇÃO", "CONCEIÇÃO"}, {"MARIA DA CONCEIÇÃO", "da c"},
        {"JOÃO PEDRO", "joao"},              {"JOÃO PEDRO", "JOÂO"},              {"JOÃO PEDRO", "joão  pedro"},
        {"JOSÉ", "JOSE "},                   {"CAFÉ GRÃO ", "cafe grao "},        {"STRAßE", "strase"},
        {"ÆGIR", "aegir"},                   {"ŁUKASZ", "lukasz"},                {"ÑANDU", "nandu"},
        {"ZOË", "zoe"},                      {"MG-12.345.678 SSP-MG", "ssp-mg"}, {"OTÁVIO", "tavi"},
    };
    for (const auto& [nome, busca] : cases) {
        const bool database = one("select " + literal(nome) + " like concat('%', " + literal(busca) + ", '%')") == "1";
        const bool ours = db::collationText(nome).find(db::collationText(busca)) != std::string::npos;
        EXPECT_EQ(ours, database) << nome << " / " << busca;
    }
}

}  // namespace
