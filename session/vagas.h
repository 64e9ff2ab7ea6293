#pragma once
#include <cstdint>
#include <string>

namespace db {
class Pool;
}

// The seats of a package, and the one rule every sale keeps: a package never has more
// passengers in open or finished contracts plus seats held than its vacancies (contracts/README.md).
namespace session {

struct Vagas {
    std::int32_t vagas = 0;
    std::int32_t vendidos = 0;   // passengers of its contracts not cancelled
    std::int32_t andamento = 0;  // the sum of its `reserva` ledger: holds, their ends, adjustments
    std::int32_t livres() const { return vagas - vendidos - andamento; }
};

// In the caller's transaction: locks a row by writing it (its `versao` raised), for a check whose
// outcome decides other rows. Two such writes queue on one server; on a Galera cluster, where a
// lock holds on its own node only, the row in both write sets makes the database refuse the
// later one (a deadlock error), which db::transact tries again. False: there is no such row.
bool travaPacote(db::Pool& pool, std::int32_t pacote);
bool travaContrato(db::Pool& pool, std::int32_t contrato);
// The same for a rule over a whole table (`trava`, one row a table): unique logins and the last
// active supervisor of `usuario`.
void travaTabela(db::Pool& pool, const char* tabela);

// In the caller's transaction: locks the package's row (travaPacote), then reads its seats. Every
// write that changes what a package has sold or held takes this lock first, so such writes queue
// and each reads the figures the one before it left. A package that does not exist has no seats.
Vagas travaVagas(db::Pool& pool, std::int32_t pacote);

// The rule: `tomou` more seats (sold or held, net of what the operation gives back) fit when they
// are no more than the free ones read by travaVagas before the operation's writes.
inline bool cabem(const Vagas& antes, std::int32_t tomou) { return tomou <= antes.livres(); }

// "não resta nenhuma vaga", "resta 1 vaga", "restam 3 vagas".
std::string restamVagas(std::int32_t livres);

}  // namespace session
