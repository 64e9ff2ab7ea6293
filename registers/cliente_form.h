#pragma once
#include <string>

#include "registers/register_form.h"

namespace registers {

// The clients register: clients are searched, created and edited in the grid itself. The main
// menu opens it as a plain register; the contract editor opens it to pick a contract's client.
class TformCliente : public RegisterForm {
public:
    TformCliente();

    TUniCheckBox* somenteativos;
    TUniDBGrid* gridCliente;

    void btnFiltrarClick() override;
    void gridClienteColumnSort(TUniDBGridColumn* Column, bool Direction);
    void gridClienteDblClick();
};

// The session's clients screen, made on first use.
TformCliente* formCliente();

// The search statement: only active clients when `somenteAtivos`; the typed text is the
// parameter :pesquisa, a LIKE pattern (db::likeContains), never part of the text.
std::string clienteSearchSql(bool somenteAtivos);

}  // namespace registers
