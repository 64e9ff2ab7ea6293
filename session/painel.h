#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/values.h"

namespace db {
class Pool;
}

// The agency at a glance: three figures read by one statement each, from indexes, on the
// database's own date. Weeks begin on Monday.
namespace session::painel {

// The seats of an active package: sold (passengers of contracts not cancelled), held (the sum
// of its ledger) and free, against its vacancies.
struct OcupacaoPacote {
    std::int32_t codigo = 0;
    std::string nome;
    std::int32_t vagas = 0;
    std::int32_t vendidos = 0;
    std::int32_t andamento = 0;
    // Never below zero: a package sold beyond its vacancies has none free.
    std::int32_t livres() const;
};

// Every active package, the fullest first (sold and held over vacancies; a package without
// vacancies last), then by name.
std::vector<OcupacaoPacote> ocupacao(const std::shared_ptr<db::Pool>& pool);

// An active package leaving soon, with its seats as the occupancy counts them.
struct SaidaPacote {
    OcupacaoPacote pacote;
    db::DateTime saida;
};

// The active packages leaving from `hoje` (the agency's day) to `dias` days after it, by departure.
std::vector<SaidaPacote> proximasSaidas(const std::shared_ptr<db::Pool>& pool, db::Date hoje, int dias = 30);

// The contracts dated in one week: those standing (open or finished) and those cancelled since.
struct VendaSemana {
    db::Date inicio;  // the Monday
    std::int64_t contratos = 0;
    db::Decimal valor{0, 2};
    std::int64_t cancelados = 0;
    db::Decimal valorCancelado{0, 2};
};

// The last `semanas` weeks, the current one last (up to today), every week listed even without sales.
std::vector<VendaSemana> vendasPorSemana(const std::shared_ptr<db::Pool>& pool, int semanas = 12);

// What the open instalments of contracts not cancelled still ask (principal, without fine or
// interest): per week from the current one, counting from today, and what fell due before today.
struct SemanaReceber {
    db::Date inicio;  // the Monday
    db::Decimal valor{0, 2};
};
struct Recebimentos {
    db::Date hoje;
    db::Decimal vencido{0, 2};
    std::vector<SemanaReceber> semanas;
};
Recebimentos recebimentos(const std::shared_ptr<db::Pool>& pool, int semanas = 8);

// The statements, for the benchmark's plans (:semanas is the number of weeks).
namespace sql {
extern const std::string ocupacao;
extern const char* const vendas;
extern const char* const recebimentos;
extern const std::string saidas;  // :de and :ate, the moments
}  // namespace sql

// "dd/mm" of a week's Monday, as the charts label it.
std::string rotuloSemana(db::Date inicio);

}  // namespace session::painel
