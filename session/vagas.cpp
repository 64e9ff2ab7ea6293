/*
 * Reads a package's seat figures under a row lock held in the caller's transaction, and words a
 * count of free seats for messages.
 */
#include "session/vagas.h"

#include <memory>

#include "db/dataset.h"
#include "db/pool.h"

namespace session {

Vagas travaVagas(db::Pool& pool, std::int32_t pacote) {
    const std::shared_ptr<db::Pool> shared = pool.shared_from_this();
    db::Dataset q(shared, "qaux");
    // The lock comes before the counts: they are read after every write that held it has committed.
    q.setSql("select codigo from pacote where codigo = :pacote for update");
    q.paramByName("pacote").setInteger(pacote);
    q.open();
    q.close();
    // Sums and counts sit in separate subqueries, so contracts and holds cannot multiply each
    // other; coalesce turns the null sum of a package without holds into 0.
    q.setSql("select vagas,  coalesce((select sum(quantidade)  from reserva where reserva.pacote = pacote.codigo),0) "
             "as andamento,  coalesce((select count(*)  from contrato  join cliente_contrato c on c.contrato = "
             "contrato.codigo  where contrato.pacote = pacote.codigo and contrato.status <> \"C\"), 0) as vendido  "
             "from pacote where codigo = :pacote");
    q.paramByName("pacote").setInteger(pacote);
    q.open();
    Vagas v;
    // The zeros of a default Vagas give livres() 0, so cabem refuses even one seat of a missing
    // package.
    if (q.isEmpty()) return v;
    v.vagas = q.fieldByName("vagas").asInteger();
    v.andamento = q.fieldByName("andamento").asInteger();
    v.vendidos = q.fieldByName("vendido").asInteger();
    return v;
}

std::string restamVagas(std::int32_t livres) {
    if (livres <= 0) return "não resta nenhuma vaga";
    if (livres == 1) return "resta 1 vaga";
    return "restam " + std::to_string(livres) + " vagas";
}

}  // namespace session
