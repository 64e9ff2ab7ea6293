#pragma once
#include <string>

#include "db/values.h"

// The dates the money and trip screens take, one rule for every screen: each kind of date has a
// window (both ends included) and a date outside it is refused with a message naming it; and
// the month arithmetic, which never makes a date it cannot hold.
namespace session::datas {

struct Janela {
    db::Date de, ate;
    std::string nomeDe, nomeAte;  // what each end is ("hoje"), shown beside it; may be empty
    bool contem(db::Date d) const { return d.serial >= de.serial && d.serial <= ate.serial; }
    // "entre 01/01/2000 e 05/01/2037 (dez anos a partir de hoje)"
    std::string texto() const;
};

// Throws UserError "Atenção! <campo> deve estar entre ... e ...." when `d` lies outside `j`
// (an empty date, 30/12/1899, lies outside every window).
void exige(db::Date d, const Janela& j, const std::string& campo);
// The message exige gives, empty when `d` lies in `j`.
std::string recusa(db::Date d, const Janela& j, const std::string& campo);

// The first day any of these windows opens: 01/01/2000.
db::Date inicio();
// Due dates (instalments, a down payment) and the days a trip takes place: 01/01/2000 to ten
// years after today.
Janela vencimentos(db::Date hoje);
// The day money was received: from the contract's date (01/01/2000 when it has none or an older
// one) to today.
Janela recebimentos(db::Date dataContrato, db::Date hoje);
// The day a cash report or a list of receivables looks at: 01/01/2000 to ten years after today.
Janela consultas(db::Date hoje);
// Birth dates: 01/01/1900 to today.
Janela nascimentos(db::Date hoje);

// The same day `meses` months later (earlier when negative); a day the month lacks becomes its
// last day (31/01 + 1 month is 28/02 or 29/02). Throws UserError when that falls outside the years
// 1 to 9999, or when `data` is no date (30/12/1899).
db::Date somaMeses(db::Date data, int meses);

}  // namespace session::datas
