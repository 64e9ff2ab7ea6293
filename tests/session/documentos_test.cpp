// A passenger's papers as plain rules: the age on the trip's day at the edges of the 16th
// birthday, the mark of a child without authorisation, a name with a surname, the issuing body a
// client's SSP stands for, what a document lacks, and which documents go without a CPF.
#include <gtest/gtest.h>

#include "session/documentos.h"

namespace {

namespace doc = session::documentos;

// The result of make is dereferenced without a check, so this helper is only for literal dates
// known to exist in the calendar.
db::Date dataDe(int y, int m, int d) { return *db::Date::make(y, m, d); }

TEST(Documentos, AgeOnTheTripsDayAtTheSixteenthBirthday) {
    const db::Date saida = dataDe(2025, 7, 10);
    struct Case {
        const char* what;
        db::Date nascimento;
        bool menor;
    };
    for (const Case& c : std::vector<Case>{
             {"16 the day before the departure", dataDe(2009, 7, 9), false},
             {"16 on the departure", dataDe(2009, 7, 10), false},
             {"16 the day after the departure", dataDe(2009, 7, 11), true},
             {"16 a year later", dataDe(2010, 7, 10), true},
             {"a baby", dataDe(2025, 1, 2), true},
             {"an adult", dataDe(1980, 12, 31), false},
         }) {
        SCOPED_TRACE(c.what);
        // The yes/no rule and the count of years are checked side by side, so the default limit of
        // menorDe cannot drift from 16 unnoticed.
        EXPECT_EQ(doc::menorDe(c.nascimento, saida), c.menor);
        EXPECT_EQ(doc::idade(c.nascimento, saida) < 16, c.menor);
    }
    // The years differ by 16 here, but the birthday is still a day away, so the count is 15.
    EXPECT_EQ(doc::idade(dataDe(2009, 7, 11), saida), 15);
    EXPECT_EQ(doc::idade(dataDe(2009, 7, 10), saida), 16);
    // Born on 29 February: of age on the 29th, and from 1 March in a common year.
    EXPECT_TRUE(doc::menorDe(dataDe(2008, 2, 29), dataDe(2024, 2, 28)));
    EXPECT_FALSE(doc::menorDe(dataDe(2008, 2, 29), dataDe(2024, 2, 29)));
    // The last argument replaces the default limit: one day short of the 18th birthday is still
    // under 18.
    EXPECT_TRUE(doc::menorDe(dataDe(2007, 2, 28), dataDe(2025, 2, 27), 18));
    EXPECT_TRUE(doc::menorDe(dataDe(2008, 2, 29), dataDe(2026, 2, 28), 18));
    // 2026 has no 29 February, so the 18th year is completed on 1 March and not on 28 February.
    EXPECT_FALSE(doc::menorDe(dataDe(2008, 2, 29), dataDe(2026, 3, 1), 18));
    // No birth date is no child.
    EXPECT_FALSE(doc::menorDe(std::nullopt, saida));
    // The zero date counts as absent, just as nullopt does, and must not be read as a very old
    // birth.
    EXPECT_FALSE(doc::menorDe(db::Date::zero(), saida));
    // The boarding list's own limit (18) is the same count.
    EXPECT_TRUE(doc::menorDe(dataDe(2007, 7, 11), saida, 18));
    EXPECT_FALSE(doc::menorDe(dataDe(2007, 7, 10), saida, 18));
}

TEST(Documentos, AChildWithoutAuthorisationIsMarkedPending) {
    const db::Date saida = dataDe(2025, 7, 10);
    EXPECT_EQ(doc::marcaMenor(dataDe(2015, 1, 1), saida, false), "menor — autorização pendente");
    EXPECT_EQ(doc::marcaMenor(dataDe(2015, 1, 1), saida, true), "menor");
    // From the 16th birthday on there is no mark, so the missing authorisation no longer matters.
    EXPECT_EQ(doc::marcaMenor(dataDe(2009, 7, 10), saida, false), "");
    EXPECT_EQ(doc::marcaMenor(std::nullopt, saida, false), "");
    EXPECT_TRUE(doc::autorizacaoPendente(dataDe(2009, 7, 11), saida, false));
    EXPECT_FALSE(doc::autorizacaoPendente(dataDe(2009, 7, 11), saida, true));
    EXPECT_FALSE(doc::autorizacaoPendente(dataDe(2009, 7, 10), saida, false));
}

TEST(Documentos, ANameNeedsASurnameBesidesItsParticles) {
    struct Case {
        const char* nome;
        bool sobrenome;
    };
    // Spaces separate the words, and extra ones are ignored. A particle or a lone dash after the
    // first name is no surname, a hyphen inside one word does not make two names, and a particle
    // joined by an apostrophe (D'ÁVILA) does count.
    for (const Case& c : std::vector<Case>{
             {"JOÃO DA SILVA", true},
             {"MARIA SOUZA", true},
             {"  ana   lima  ", true},
             {"ZÉ", false},
             {"JOÃO DA", false},
             {"MARIA DE", false},
             {"PEDRO -", false},
             {"", false},
             {"JEAN-PIERRE", false},
             {"ANA D'ÁVILA", true},
         })
        EXPECT_EQ(doc::temSobrenome(c.nome), c.sobrenome) << c.nome;
}

TEST(Documentos, WhatADocumentLacks) {
    using V = std::vector<std::string>;
    EXPECT_EQ(doc::faltas("JOÃO DA SILVA", "12.345.678-9", "SSP/SP"), V{});
    EXPECT_EQ(doc::faltas("JOÃO", "12.345.678-9", "SSP/SP"), V{"sem sobrenome"});
    // A number made of blanks is as missing as an empty one.
    EXPECT_EQ(doc::faltas("JOÃO SILVA", " ", "SSP/SP"), V{"sem número do documento"});
    EXPECT_EQ(doc::faltas("JOÃO SILVA", "123", ""), V{"sem órgão emissor"});
    // The order is fixed: name, number, issuing body. The outer parentheses keep the macro from
    // splitting the list at its commas.
    EXPECT_EQ(doc::faltas("JOÃO", "", ""), (V{"sem sobrenome", "sem número do documento", "sem órgão emissor"}));
}

TEST(Documentos, TheIssuingBodyOfAClientsSsp) {
    EXPECT_EQ(doc::orgaoDoSsp("SP"), "SSP/SP");
    // A bare state code is trimmed, put in capitals and given the SSP/ prefix.
    EXPECT_EQ(doc::orgaoDoSsp(" rj "), "SSP/RJ");
    EXPECT_EQ(doc::orgaoDoSsp("SSP/MG"), "SSP/MG");
    // Text that already names a body gets no second prefix, and its own separator is kept.
    EXPECT_EQ(doc::orgaoDoSsp("ssp-sp"), "SSP-SP");
    EXPECT_EQ(doc::orgaoDoSsp("DETRAN/PR"), "DETRAN/PR");
    EXPECT_EQ(doc::orgaoDoSsp(""), "");
}

TEST(Documentos, OnlyAnRgOrACnhAsksForTheCpf) {
    EXPECT_EQ(doc::tipos(), (std::vector<std::string>{"RG", "CNH", "Passaporte", "Certidão de nascimento", "RNE/CRNM"}));
    EXPECT_TRUE(doc::exigeCpf("RG"));
    EXPECT_TRUE(doc::exigeCpf("CNH"));
    // A document with no type chosen is treated like an RG and still asks for the CPF.
    EXPECT_TRUE(doc::exigeCpf(""));
    EXPECT_FALSE(doc::exigeCpf("Passaporte"));
    EXPECT_FALSE(doc::exigeCpf("Certidão de nascimento"));
    EXPECT_FALSE(doc::exigeCpf("RNE/CRNM"));
    EXPECT_TRUE(doc::cpfVazio(""));
    // An input mask without digits is an empty CPF; a single digit, as in the last case, makes it
    // filled.
    EXPECT_TRUE(doc::cpfVazio("___.___.___-__"));
    EXPECT_TRUE(doc::cpfVazio("   .   .   -  "));
    EXPECT_FALSE(doc::cpfVazio("1__.___.___-__"));
}

}  // namespace
