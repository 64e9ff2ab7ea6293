/*
 * Reads a package's vehicles and boarding points from the database and turns them into short
 * labels for display. Each reader runs one query and copies its rows into plain structs, so the
 * results stay usable after the dataset is gone. The position of a vehicle in the list matters:
 * the package's own bus is at index 0, and a label's number is passed in by the caller, counting
 * from 1.
 */
#include "session/onibus.h"

#include <memory>

#include "db/dataset.h"
#include "db/pool.h"

namespace session {

std::string rotuloOnibus(const Onibus& o, std::size_t ordem) {
    std::string s = "Ônibus " + std::to_string(ordem) + " — ";
    if (!o.placa.empty()) return s + "placa " + o.placa;
    // With neither plate nor model, a bus numbered 0 in position 1 reads "Ônibus 1 — sem modelo,
    // nº 0".
    return s + (o.descricao.empty() ? std::string("sem modelo") : o.descricao) + ", nº " + std::to_string(o.numero);
}

std::vector<Onibus> onibusDoPacote(db::Pool& pool, std::int32_t pacote) {
    db::Dataset q(pool.shared_from_this(), "qaux");
    // The constant 0 as codigo sorts the package's own bus ahead of positive pacote_onibus codes.
    // A first row with another code therefore means that the pacote row was not found, and the
    // list is emptied below.
    q.setSql("select 0 as codigo, coalesce(p.modelo_onibus, 0) as modelo_onibus, coalesce(p.numero_onibus, 0) as "
             "numero_onibus, p.placa, p.motorista, m.descricao, m.lugares from pacote p left join modelo_onibus m on "
             "m.codigo = p.modelo_onibus where p.codigo = :pacote "
             "union all select o.codigo, o.modelo_onibus, o.numero_onibus, o.placa, o.motorista, m.descricao, m.lugares "
             "from pacote_onibus o left join modelo_onibus m on m.codigo = o.modelo_onibus where o.pacote = :outro "
             "order by codigo");
    q.paramByName("pacote").setInteger(pacote);
    q.paramByName("outro").setInteger(pacote);
    q.open();
    std::vector<Onibus> out;
    for (q.first(); !q.eof(); q.next()) {
        Onibus o;
        o.codigo = q.fieldByName("codigo").asInteger();
        o.modelo = q.fieldByName("modelo_onibus").asInteger();
        o.numero = q.fieldByName("numero_onibus").asInteger();
        o.placa = q.fieldByName("placa").asString();
        o.motorista = q.fieldByName("motorista").asString();
        o.descricao = q.fieldByName("descricao").asString();
        // The left join leaves lugares null when the model is missing.
        o.lugares = q.fieldByName("lugares").isNull() ? 0 : q.fieldByName("lugares").asInteger();
        out.push_back(std::move(o));
    }
    // The package's own comes first even when another vehicle's row came before it.
    if (!out.empty() && out.front().codigo != 0) out.clear();
    return out;
}

// The first match wins, so if two vehicles share model and number, the package's own is preferred.
int indiceOnibus(const std::vector<Onibus>& onibus, std::int32_t modelo, std::int32_t numero) {
    for (std::size_t i = 0; i < onibus.size(); ++i)
        if (onibus[i].modelo == modelo && onibus[i].numero == numero) return static_cast<int>(i);
    return -1;
}

std::string rotuloLocal(const LocalEmbarque& l) {
    // Tests whether a time is present, not its value: midnight still prints as 00:00.
    return l.local + (l.hora ? " — " + db::formatDateTime(*l.hora, "hh:nn") : std::string());
}

std::vector<LocalEmbarque> locaisDoPacote(db::Pool& pool, std::int32_t pacote) {
    db::Dataset q(pool.shared_from_this(), "qaux");
    q.setSql("select codigo, ordem, local, endereco, hora from local_embarque where pacote = :pacote "
             "order by ordem, codigo");
    q.paramByName("pacote").setInteger(pacote);
    q.open();
    std::vector<LocalEmbarque> out;
    for (q.first(); !q.eof(); q.next()) {
        LocalEmbarque l;
        l.codigo = q.fieldByName("codigo").asInteger();
        l.ordem = q.fieldByName("ordem").asInteger();
        l.local = q.fieldByName("local").asString();
        l.endereco = q.fieldByName("endereco").asString();
        if (!q.fieldByName("hora").isNull()) l.hora = q.fieldByName("hora").asDateTime();
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace session
