#pragma once
// Steps on the program's screens shared by the benchmarks that drive them through the test driver.
#include <string>

#include "server/testing/driver.h"

namespace bench {

// A search on a screen with the packages' and clients' search bar: the text, "Somente Ativos"
// as asked, then the search button.
inline void search(ui::testing::Driver& d, const std::string& text, bool somenteAtivos) {
    d.type("edtpesquisa", text);
    if (d.checked("somenteativos") != somenteAtivos) d.check("somenteativos", somenteAtivos);
    d.click("btnFiltrar");
}

}  // namespace bench
