#pragma once
#include <map>
#include <string>
#include <vector>

#include "config/settings.h"

namespace db {
class Connection;
class Pool;
}  // namespace db

// The agency's own data, one row of table `agencia`: what the contract and the other papers print,
// the PIX key its codes carry, its WhatsApp number and e-mail sender. `vialuna --setup` writes the
// row from the VIALUNA_AGENCIA_* settings the first time; "Dados da agência" edits it.
namespace session::agencia {

// A text column of the row, as the screen shows it.
struct Campo {
    const char* coluna;
    const char* rotulo;
    int largura;  // characters
};
// Every text column, in the screen's order.
const std::vector<Campo>& campos();

// The PIX key types, in the order offered.
const std::vector<std::string>& tiposChavePix();

struct Dados {
    std::map<std::string, std::string> valores;  // by column
    std::string logo;  // the picture's bytes; empty: the installation's file (VIALUNA_AGENCIA_LOGO)
    const std::string& valor(const std::string& coluna) const;
};

// The installation's values: the VIALUNA_AGENCIA_* settings, with the PIX name and city taken
// from the short name and the city.
Dados doAmbiente(const config::Settings& settings);

// The agency's row; the installation's values while there is none.
Dados ler(db::Pool& pool);

// The row in the contract's terms.
config::Agency paraDocumento(const Dados& d);

// Checks what was typed (CNPJ check digits, the state, the representative's CPF, the PIX key for
// its type, the PIX name and city, the WhatsApp number, the e-mail sender) and returns `d` as it
// will be kept (the PIX key in the form the code carries: digits, +55..., a lower-case random
// key); throws server::UserError with a Portuguese message naming the field.
Dados confere(const Dados& d);

// Writes the row (one statement); the logo too when `comLogo`.
void gravar(db::Pool& pool, const Dados& d, bool comLogo);

// Writes the row from the settings when there is none (--setup); true when it did.
bool garantir(db::Connection& conn, const config::Settings& settings);

// What still holds the installation's placeholder values, among the legal name, the CNPJ and the
// representative ("razão social", "CNPJ", "representante"); empty when none.
std::vector<std::string> pendencias(const Dados& d);
// The warning line supervisors read while there are any; empty when none.
std::string avisoPendencias(const Dados& d);

// The PIX key `chave` of type `tipo` as a PIX code carries it, or throws server::UserError with
// what is wrong and where to set it.
std::string chavePix(const std::string& tipo, const std::string& chave);

}  // namespace session::agencia
