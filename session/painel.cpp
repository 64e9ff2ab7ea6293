#include "session/painel.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "db/counts.h"
#include "db/dataset.h"
#include "db/pool.h"

namespace session::painel {

namespace sql {

// The seats from the counts the database keeps (db/counts.h).
const std::string ocupacao = "select p.codigo, p.pacote, coalesce(p.vagas, 0) as vagas, " + std::string(db::kKeptSeats) +
                             " from pacote p " + db::keptSeatsJoin("p.codigo") + " where p.ativo = \"S\"";

const std::string saidas = "select p.codigo, p.pacote, p.saida, coalesce(p.vagas, 0) as vagas, " + std::string(db::kKeptSeats) +
                           " from pacote p " + db::keptSeatsJoin("p.codigo") +
                           " where p.ativo = \"S\" and p.saida >= :de and p.saida < :ate order by p.saida, p.pacote, p.codigo";

const char* const vendas =
    "select s.inicio, v.semana, v.contratos, v.valor, v.cancelados, v.valor_cancelado from "
    "(select date_sub(current_date, interval weekday(current_date) + 7 * (:semanas - 1) day) as inicio) s "
    "left join (select date_sub(data, interval weekday(data) day) as semana, cast(sum(status <> \"C\") as signed) as contratos, "
    "sum(if(status <> \"C\", valor, 0)) as valor, cast(sum(status = \"C\") as signed) as cancelados, "
    "sum(if(status = \"C\", valor, 0)) as valor_cancelado from contrato force index (contrato_data) "
    "where data >= date_sub(current_date, interval weekday(current_date) + 7 * (:semanas - 1) day) "
    "and data <= current_date group by semana) v on 1 = 1 order by v.semana";

const char* const recebimentos =
    "select min(s.hoje) as hoje, min(s.inicio) as inicio, if(d.vencimento < current_date, null, "
    "date_sub(d.vencimento, interval weekday(d.vencimento) day)) as semana, sum(d.valor) as valor from "
    "(select current_date as hoje, date_sub(current_date, interval weekday(current_date) day) as inicio) s "
    "left join (select p.vencimento, sum(p.valor - p.recebido) as valor from parcela p force index (parcela_aberta) "
    "where p.aberta = 1 and p.vencimento < date_add(current_date, interval 7 * :semanas - weekday(current_date) day) "
    "and p.contrato not in (select codigo from contrato where status = \"C\") group by p.vencimento) d on 1 = 1 "
    "group by semana";

}  // namespace sql

namespace {

db::Decimal dinheiro(const db::Field& f) { return f.isNull() ? db::Decimal{0, 2} : f.asDecimal().rescaled(2); }

// The seats a package has taken, compared as fractions of its vacancies without rounding.
bool maisCheio(const OcupacaoPacote& a, const OcupacaoPacote& b) {
    const bool semVagasA = a.vagas <= 0, semVagasB = b.vagas <= 0;
    if (semVagasA != semVagasB) return semVagasB;
    if (!semVagasA) {
        const std::int64_t ta = std::int64_t{a.vendidos} + a.andamento, tb = std::int64_t{b.vendidos} + b.andamento;
        const std::int64_t l = ta * b.vagas, r = tb * a.vagas;
        if (l != r) return l > r;
    }
    if (a.nome != b.nome) return a.nome < b.nome;
    return a.codigo < b.codigo;
}

}  // namespace

std::int32_t OcupacaoPacote::livres() const { return std::max(0, vagas - vendidos - andamento); }

std::vector<OcupacaoPacote> ocupacao(const std::shared_ptr<db::Pool>& pool) {
    db::Dataset q(pool, "qaux");
    // The active packages from their index; each package's sold seats from contrato_pacote and
    // the passengers' index, its held seats from reserva_pacote, as the contracts screen counts them.
    q.setSql(sql::ocupacao);
    q.open();
    std::vector<OcupacaoPacote> out;
    out.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next()) {
        OcupacaoPacote o;
        o.codigo = q.fieldByName("codigo").asInteger();
        o.nome = q.fieldByName("pacote").asString();
        o.vagas = q.fieldByName("vagas").asInteger();
        o.vendidos = q.fieldByName("vendidos").asInteger();
        o.andamento = q.fieldByName("andamento").asInteger();
        out.push_back(std::move(o));
    }
    std::sort(out.begin(), out.end(), maisCheio);
    return out;
}

std::vector<SaidaPacote> proximasSaidas(const std::shared_ptr<db::Pool>& pool, db::Date hoje, int dias) {
    db::Dataset q(pool, "qaux");
    // The active packages' departures from the index pacote_saida (ativo, saida).
    q.setSql(sql::saidas);
    q.paramByName("de").setDateTime(db::DateTime::make(hoje));
    q.paramByName("ate").setDateTime(db::DateTime::make(db::Date{hoje.serial + std::max(0, dias) + 1}));
    q.open();
    std::vector<SaidaPacote> out;
    for (q.first(); !q.eof(); q.next()) {
        SaidaPacote s;
        s.pacote.codigo = q.fieldByName("codigo").asInteger();
        s.pacote.nome = q.fieldByName("pacote").asString();
        s.pacote.vagas = q.fieldByName("vagas").asInteger();
        s.pacote.vendidos = q.fieldByName("vendidos").asInteger();
        s.pacote.andamento = q.fieldByName("andamento").asInteger();
        s.saida = q.fieldByName("saida").asDateTime();
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<VendaSemana> vendasPorSemana(const std::shared_ptr<db::Pool>& pool, int semanas) {
    semanas = std::max(1, semanas);
    db::Dataset q(pool, "qaux");
    // The weeks' contracts from contrato_data (date, status, value) alone; the one row of `s`
    // gives the first Monday even when no contract was made.
    q.setSql(sql::vendas);
    q.paramByName("semanas").setInteger(semanas);
    q.open();
    std::vector<VendaSemana> out(static_cast<std::size_t>(semanas));
    if (q.isEmpty()) return out;
    const db::Date inicio = q.fieldByName("inicio").asDate();
    for (int i = 0; i < semanas; ++i) out[static_cast<std::size_t>(i)].inicio = db::Date{inicio.serial + 7 * i};
    for (q.first(); !q.eof(); q.next()) {
        if (q.fieldByName("semana").isNull()) continue;
        const int i = (q.fieldByName("semana").asDate().serial - inicio.serial) / 7;
        if (i < 0 || i >= semanas) continue;
        VendaSemana& v = out[static_cast<std::size_t>(i)];
        v.contratos = q.fieldByName("contratos").isNull() ? 0 : q.fieldByName("contratos").asInt64();
        v.valor = dinheiro(q.fieldByName("valor"));
        v.cancelados = q.fieldByName("cancelados").isNull() ? 0 : q.fieldByName("cancelados").asInt64();
        v.valorCancelado = dinheiro(q.fieldByName("valor_cancelado"));
    }
    return out;
}

Recebimentos recebimentos(const std::shared_ptr<db::Pool>& pool, int semanas) {
    semanas = std::max(1, semanas);
    db::Dataset q(pool, "qaux");
    // One range of parcela_aberta, from the oldest open instalment to the last day of the last
    // week, summed per day in the index's order (no temporary table); the cancelled contracts'
    // numbers are read once from contrato_status rather than each instalment's contract row.
    // What fell due before today goes to the row without a week.
    q.setSql(sql::recebimentos);
    q.paramByName("semanas").setInteger(semanas);
    q.open();
    Recebimentos out;
    out.semanas.resize(static_cast<std::size_t>(semanas));
    if (q.isEmpty()) return out;
    out.hoje = q.fieldByName("hoje").asDate();
    const db::Date inicio = q.fieldByName("inicio").asDate();
    for (int i = 0; i < semanas; ++i) out.semanas[static_cast<std::size_t>(i)].inicio = db::Date{inicio.serial + 7 * i};
    for (q.first(); !q.eof(); q.next()) {
        if (q.fieldByName("valor").isNull()) continue;
        if (q.fieldByName("semana").isNull()) {
            out.vencido = dinheiro(q.fieldByName("valor"));
            continue;
        }
        const int i = (q.fieldByName("semana").asDate().serial - inicio.serial) / 7;
        if (i >= 0 && i < semanas) out.semanas[static_cast<std::size_t>(i)].valor = dinheiro(q.fieldByName("valor"));
    }
    return out;
}

std::string rotuloSemana(db::Date inicio) {
    int y = 0, m = 0, d = 0;
    inicio.split(y, m, d);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d/%02d", d, m);
    return buf;
}

}  // namespace session::painel
