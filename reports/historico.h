#pragma once
#include <string>

#include "db/values.h"

namespace reports {

// One row of the history (table historico) as the database keeps it.
struct EntradaHistorico {
    db::DateTime momento;
    std::string login;  // empty: a change the program made by itself
    std::string tabela;
    std::int64_t registro = 0;
    std::int64_t contrato = 0;  // 0 when none
    std::string acao;
    std::string alteracoes;  // JSON array of {campo, antes, depois}
};

// The entry in Portuguese, as the history screen lists it:
// "Poltrona 12 liberada por MARIA em 14/03/2026 10:42", "Contrato 15 alterado por ANA em ...: valor
// de 1.500,00 para 1.400,00; pago de Não para Sim".
std::string descreveHistorico(const EntradaHistorico& e);

}  // namespace reports
