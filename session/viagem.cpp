#include "session/viagem.h"

#include "session/datas.h"

namespace session::viagem {

db::Date hoje() { return db::Date::today(); }

db::Date diaDaViagem(const std::optional<db::DateTime>& saida) { return saida ? saida->date() : hoje(); }

namespace {

bool vazio(const std::string& s) { return s.find_first_not_of(" _:") == std::string::npos; }

}  // namespace

std::optional<db::DateTime> momento(db::Date dia, const std::string& hora, const char* oque) {
    if (dia == db::Date::zero()) {
        if (!vazio(hora)) throw db::InvalidValue(std::string("Atenção! Informe a data ") + oque + " junto com a hora.");
        return std::nullopt;
    }
    if (vazio(hora)) return db::DateTime::make(dia);
    std::optional<db::DateTime> h;
    try {
        h = db::parseTimeText(hora);
    } catch (const db::InvalidValue&) {
        h.reset();
    }
    if (!h) throw db::InvalidValue(std::string("Atenção! A hora ") + oque + " \"" + hora + "\" não é válida (use hh:mm).");
    return db::DateTime{db::DateTime::make(dia).micros + h->microsOfDay()};
}

std::string recusaDatas(const std::optional<db::DateTime>& saida, const std::optional<db::DateTime>& retorno) {
    // The days a trip takes place keep to the window of the due dates.
    const datas::Janela janela = datas::vencimentos(hoje());
    if (saida)
        if (std::string r = datas::recusa(saida->date(), janela, "A data da saída"); !r.empty()) return r;
    if (retorno)
        if (std::string r = datas::recusa(retorno->date(), janela, "A data do retorno"); !r.empty()) return r;
    if (retorno && !saida) return "Atenção! Informe a saída do pacote antes do retorno.";
    if (saida && retorno && *retorno < *saida)
        return "Atenção! O retorno (" + texto(retorno) + ") não pode ser antes da saída (" + texto(saida) + ").";
    return {};
}

std::string texto(const std::optional<db::DateTime>& m) {
    return m ? db::formatDateTime(*m, "dd/mm/yyyy hh:nn") : std::string();
}

}  // namespace session::viagem
