#include "session/viagem.h"

namespace session::viagem {

db::Date hoje() { return db::Date::today(); }

db::Date diaDaViagem(const std::optional<db::DateTime>& saida) { return saida ? saida->date() : hoje(); }

namespace {

bool vazio(const std::string& s) { return s.find_first_not_of(" _:") == std::string::npos; }

bool foraDoRazoavel(const db::DateTime& m) {
    int y = 0, mo = 0, d = 0;
    m.date().split(y, mo, d);
    return y < 2000 || y > 2099;
}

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
    if (saida && foraDoRazoavel(*saida))
        return "Atenção! Confira a data da saída: " + saida->date().text() + " está fora dos anos 2000 a 2099.";
    if (retorno && foraDoRazoavel(*retorno))
        return "Atenção! Confira a data do retorno: " + retorno->date().text() + " está fora dos anos 2000 a 2099.";
    if (retorno && !saida) return "Atenção! Informe a saída do pacote antes do retorno.";
    if (saida && retorno && *retorno < *saida)
        return "Atenção! O retorno (" + texto(retorno) + ") não pode ser antes da saída (" + texto(saida) + ").";
    return {};
}

std::string texto(const std::optional<db::DateTime>& m) {
    return m ? db::formatDateTime(*m, "dd/mm/yyyy hh:nn") : std::string();
}

}  // namespace session::viagem
