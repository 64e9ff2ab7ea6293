#pragma once
// What the contracts screen's Poltronas does, for the seat map's tests: the contract's row of
// qcontrato gives the package, bus model and vehicle number, and the map is shown modally. TformAbrePoltronas is a page with one such button
// per contract of the database, for the tests that go through HTTP or a browser.
#include <cstdint>
#include <vector>

#include "server/ui/ui.h"

namespace vtest {

// Opens the seat map of contract `contrato` as the contracts screen does (the session's
// `_usuario` is whoever signed in).
void abrePoltronas(std::int32_t contrato);

// A full page of buttons "abrir<N>" ("Poltronas do contrato N"), one per contract of
// `contratos` (every contract of the database when it is empty); the session is signed in as
// user `usuario` when the page is made.
class TformAbrePoltronas : public ui::TUniForm {
public:
    TformAbrePoltronas();
    static inline std::int32_t usuario = 0;
    static inline std::vector<std::int32_t> contratos;
};

}  // namespace vtest
