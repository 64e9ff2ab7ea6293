#include "session/vagas.h"

#include <memory>

#include "db/counts.h"
#include "db/dataset.h"
#include "db/pool.h"

namespace session {

namespace {

bool escreve(db::Pool& pool, const char* sql, std::int64_t codigo) {
    db::Dataset q(pool.shared_from_this(), "qaux");
    q.setSql(sql);
    q.paramByName("codigo").setInteger(codigo);
    return q.execute() > 0;
}

}  // namespace

bool travaPacote(db::Pool& pool, std::int32_t pacote) {
    return escreve(pool, "update pacote set versao = versao + 1 where codigo = :codigo", pacote);
}

bool travaContrato(db::Pool& pool, std::int32_t contrato) {
    return escreve(pool, "update contrato set versao = versao + 1 where codigo = :codigo", contrato);
}

void travaTabela(db::Pool& pool, const char* tabela) {
    db::Dataset q(pool.shared_from_this(), "qaux");
    q.setSql("insert into trava (nome, versao) values (:nome, 1) on duplicate key update versao = versao + 1");
    q.paramByName("nome").setString(tabela);
    q.execute();
}

Vagas travaVagas(db::Pool& pool, std::int32_t pacote) {
    const std::shared_ptr<db::Pool> shared = pool.shared_from_this();
    // The lock comes before the counts: they are read after every write that held it has committed
    // (the transaction's snapshot is taken by the first read, after the lock).
    if (!travaPacote(pool, pacote)) return {};
    db::Dataset q(shared, "qaux");
    // The counts the database keeps: every write that moved them wrote them in its own transaction.
    q.setSql("select pacote.vagas, " + std::string(db::kKeptSeats) + " from pacote " + db::keptSeatsJoin("pacote.codigo", ":pacote") +
             " where pacote.codigo = :pacote");
    q.paramByName("pacote").setInteger(pacote);
    q.open();
    Vagas v;
    if (q.isEmpty()) return v;
    v.vagas = q.fieldByName("vagas").asInteger();
    v.andamento = q.fieldByName("andamento").asInteger();
    v.vendidos = q.fieldByName("vendidos").asInteger();
    return v;
}

std::string restamVagas(std::int32_t livres) {
    if (livres <= 0) return "não resta nenhuma vaga";
    if (livres == 1) return "resta 1 vaga";
    return "restam " + std::to_string(livres) + " vagas";
}

}  // namespace session
