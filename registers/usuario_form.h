#pragma once
#include <string>

#include "registers/register_form.h"

namespace registers {

// The users register: who may sign in, with login, name, contact data, password, active and
// supervisor flags, searched and edited in the grid. Passwords are kept as hashes: the grid
// shows a mask, and a password typed in the row editor is stored as its hash.
class TformUsuario : public RegisterForm {
public:
    TformUsuario();

    TUniCheckBox* somenteativos;
    TUniDBGrid* gridUsuario;

    void UniFormShow();
    void btnFiltrarClick() override;
    void gridUsuarioColumnSort(TUniDBGridColumn* Column, bool Direction);
    void gridUsuarioDrawColumnCell(int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs);
    void gridUsuarioDblClick();
};

// The session's users screen, made on first use.
TformUsuario* formUsuario();

// The search statement: only active users when `somenteAtivos`; the typed text is the parameter
// :pesquisa, a LIKE pattern (db::likeContains) matched against the name and the login.
std::string usuarioSearchSql(bool somenteAtivos);

}  // namespace registers
