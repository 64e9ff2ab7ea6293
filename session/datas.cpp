/*
 * Defines the accepted window for each kind of date and the month arithmetic behind it. `exige`
 * throws the very text `recusa` returns, so a screen may ask first or let it fail.
 */
#include "session/datas.h"

#include "server/user_error.h"

namespace session::datas {

namespace {

// Only for constant, real dates: the optional is dereferenced unchecked.
db::Date dia(int y, int m, int d) { return *db::Date::make(y, m, d); }

std::string ponta(db::Date d, const std::string& nome) { return d.text() + (nome.empty() ? "" : " (" + nome + ")"); }

}  // namespace

std::string Janela::texto() const { return "entre " + ponta(de, nomeDe) + " e " + ponta(ate, nomeAte); }

std::string recusa(db::Date d, const Janela& j, const std::string& campo) {
    // Serial 0 is the empty date and is refused even if a window were to include it.
    if (d.serial != 0 && j.contem(d)) return {};
    return "Atenção! " + campo + " deve estar " + j.texto() + ".";
}

void exige(db::Date d, const Janela& j, const std::string& campo) {
    if (std::string r = recusa(d, j, campo); !r.empty()) throw server::UserError(r);
}

db::Date inicio() { return dia(2000, 1, 1); }

Janela vencimentos(db::Date hoje) { return {inicio(), somaMeses(hoje, 120), "", "dez anos a partir de hoje"}; }

Janela recebimentos(db::Date dataContrato, db::Date hoje) {
    // An empty contract date has serial 0 and so also falls to the 2000 start.
    if (dataContrato.serial > inicio().serial) return {dataContrato, hoje, "a data do contrato", "hoje"};
    return {inicio(), hoje, "", "hoje"};
}

Janela consultas(db::Date hoje) { return {inicio(), somaMeses(hoje, 120), "", "dez anos a partir de hoje"}; }

Janela nascimentos(db::Date hoje) { return {dia(1900, 1, 1), hoje, "", "hoje"}; }

db::Date somaMeses(db::Date data, int meses) {
    if (data.serial == 0) throw server::UserError("Atenção! Informe a data.");
    int y = 0, m = 0, d = 0;
    data.split(y, m, d);
    // Months counted from January of the year 1, so that going back divides the right way.
    const long long total = (static_cast<long long>(y) - 1) * 12 + (m - 1) + meses;
    if (total < 0 || total >= 9999LL * 12) throw server::UserError("Atenção! A data ficaria fora dos anos 1 a 9999.");
    // 31/01/2023 plus one month: 2022 * 12 + 0 + 1 = 24265, which gives year 2023, remainder 1,
    // month 2. Days 31, 30 and 29 fail and 28 is returned.
    y = static_cast<int>(total / 12) + 1;
    m = static_cast<int>(total % 12) + 1;
    // A day the month lacks becomes its last: the first of d, d-1, ... that the month has.
    for (int dd = d; dd > 0; --dd)
        if (const auto r = db::Date::make(y, m, dd)) return *r;
    throw server::UserError("Atenção! Data inválida.");
}

}  // namespace session::datas
