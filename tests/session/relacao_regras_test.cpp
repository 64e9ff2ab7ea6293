// The changes to a bus's passenger list since it was issued, as plain rules: who counts as the
// same person, what is a replacement, an addition or a removal, and the fifth of the issued list
// past which a new authorisation is needed.
#include <gtest/gtest.h>

#include "session/relacao.h"

namespace {

namespace rel = session::relacao;
using Pessoas = std::vector<rel::Pessoa>;

const Pessoas kEmitida = {
    {1, "MARIA DA SILVA", "12.345.678-9", 1}, {2, "JOÃO DA SILVA", "22.333.444-5", 2},
    {3, "JOHN SMITH", "X1234567", 3},         {4, "ANA PAULA SOUZA", "77.666.555-4", 4},
    {5, "PEDRO LIMA", "", 5},
};

TEST(RelacaoAlteracoes, ReplacedAddedAndRemovedSinceTheIssue) {
    struct Case {
        const char* what;
        Pessoas atual;
        int incluidos, substituidos, retirados;
    };
    Pessoas trocado = kEmitida;
    trocado[1] = {9, "CARLOS NUNES", "55.111.222-3", 2};
    Pessoas mais = kEmitida;
    mais.push_back({10, "RITA NUNES", "66.111.222-3", 6});
    Pessoas menos = kEmitida;
    menos.pop_back();
    Pessoas tudo = trocado;
    tudo.push_back({10, "RITA NUNES", "66.111.222-3", 6});
    tudo.erase(tudo.begin() + 3);
    // The same people, told apart from the rows the contract editor writes again.
    Pessoas mesmas = {
        {21, "maria  da silva", "123456789", 7},  // typed again: a new row, the name and number as before
        {2, "JOÃO DA SILVA", "22.333.444-6", 2},  // the number corrected: the same row
        {33, "JOHN SMITH", "X-1234567", 3},       // the number written another way
        {44, "ANA PAULA SOUSA", "77.666.555-4", 4},  // the name corrected, the same document
        {55, "PÉDRO LIMA", "", 9},                // accents and seat aside
    };
    for (const Case& c : std::vector<Case>{
             {"nothing changed", kEmitida, 0, 0, 0},
             {"one replaced", trocado, 0, 1, 0},
             {"one added", mais, 1, 0, 0},
             {"one removed", menos, 0, 0, 1},
             {"replace one, add one, remove one", tudo, 0, 2, 0},
             {"the same people written again", mesmas, 0, 0, 0},
             {"everybody new", {{70, "A B", "1", 1}, {71, "C D", "2", 2}}, 0, 2, 3},
             {"from none", {}, 0, 0, 5},
         }) {
        SCOPED_TRACE(c.what);
        const rel::Alteracoes a = rel::compara(kEmitida, c.atual);
        EXPECT_EQ(a.incluidos, c.incluidos);
        EXPECT_EQ(a.substituidos, c.substituidos);
        EXPECT_EQ(a.retirados, c.retirados);
        EXPECT_EQ(a.contam(), c.incluidos + c.substituidos);
    }
}

TEST(RelacaoAlteracoes, PastAFifthOfTheIssuedList) {
    struct Case {
        std::size_t emitidos;
        int contam;
        bool passa;
    };
    for (const Case& c : std::vector<Case>{
             {10, 2, false}, {10, 3, true}, {5, 1, false}, {5, 2, true}, {4, 0, false}, {4, 1, true},
             {46, 9, false}, {46, 10, true}, {1, 1, true}, {0, 0, false},
         }) {
        rel::Alteracoes a;
        a.substituidos = c.contam;
        EXPECT_EQ(rel::passaDoQuinto(a, c.emitidos), c.passa) << c.contam << " de " << c.emitidos;
    }
    EXPECT_EQ(rel::limite(46), 9);
    EXPECT_EQ(rel::limite(4), 0);
    // Removals alone never need a new authorisation.
    rel::Alteracoes retirados;
    retirados.retirados = 5;
    EXPECT_FALSE(rel::passaDoQuinto(retirados, 5));
}

TEST(RelacaoAlteracoes, TheLinesABusShows) {
    rel::Emissao e;
    EXPECT_EQ(rel::situacao(e, {}), "Relação ainda não emitida.");
    EXPECT_EQ(rel::avisoQuinto(e, {1, 1, 0}), "");
    e.existe = true;
    e.momento = db::DateTime::make(*db::Date::make(2025, 7, 1), 14, 3);
    e.login = "CHEFE";
    e.pessoas = kEmitida;
    EXPECT_EQ(rel::situacao(e, {}), "Emitida em 01/07/2025 14:03 por CHEFE com 5 passageiros: nenhum incluído ou "
                                    "substituído desde então (até 1 sem nova autorização).");
    EXPECT_EQ(rel::situacao(e, {0, 1, 1}), "Emitida em 01/07/2025 14:03 por CHEFE com 5 passageiros: 1 incluído ou "
                                           "substituído desde então, 1 retirado (até 1 sem nova autorização).");
    EXPECT_EQ(rel::avisoQuinto(e, {0, 1, 0}), "");
    EXPECT_EQ(rel::avisoQuinto(e, {1, 1, 0}),
              "Atenção! Desde a emissão da relação deste ônibus em 01/07/2025 14:03, 2 passageiros foram incluídos ou "
              "substituídos, mais de um quinto da relação emitida (5 passageiros): é necessária uma nova autorização "
              "de viagem (emita a relação novamente).");
}

}  // namespace
