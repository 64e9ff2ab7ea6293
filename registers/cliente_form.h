#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Shows the clients screen as a picker and goes on at once; when it closes, `escolhido` gets the
// client chosen by a double click (code 0 and no name when none was).
void escolherCliente(std::function<void(std::int32_t codigo, const std::string& nome)> escolhido);

// The search statement: only active clients when `somenteAtivos`; the typed text is the
// parameter :pesquisa, a LIKE pattern (db::likeContains), never part of the text. With `pieces`
// pieces of the typed text (db::textPieces), the parameters :trigrama0..., it reads only the
// clients whose names hold them all (table cliente_trigrama), and the LIKE decides among those.
std::string clienteSearchSql(bool somenteAtivos, std::size_t pieces = 0);

}  // namespace registers
