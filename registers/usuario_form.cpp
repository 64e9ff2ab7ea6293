/*
 * Shows the users in an editable grid and searches them anew at each showing. The constructor lays
 * out the search bar first, then the grid, and connects their events to the handlers. Both showing
 * the form and Pesquisar end in btnFiltrarClick, which rebuilds the statement from the check box
 * and the search box and reopens the session's qusuarios. Closing the form closes that dataset
 * too, unless a row is still being edited.
 */
#include "registers/usuario_form.h"

#include "db/statement.h"
#include "session/main_module.h"

namespace registers {

using session::UniMainModule;

TformUsuario* formUsuario() { return instance<TformUsuario>(); }

TformUsuario::TformUsuario() : RegisterForm(UniMainModule().qusuarios, "Usuários", 992, 503) {
    SetCaption("Usuários");
    addSearch(305, true, true);
    somenteativos = make<TUniCheckBox>(UniSimplePanel1, "somenteativos")->align(alLeft)->width(130)
                        ->margins(10, 3, 3, 3)->caption("Somente Ativos")->checked(true);
    gridUsuario = addGrid("gridUsuario", {
        {"ativo", "Ativo", 64, true},   {"codigo", "Código", 64, true}, {"login", "Login", 93, true},
        {"nome", "Nome", 192, true},    {"email", "Email", 243, false}, {"celular", "Celular", 128, false},
        {"senha", "Senha", 100, false},  {"supervisor", "Supervisor", 55, false},
    });
    flagColumn(gridUsuario, "ativo", "Sim", "Não");
    flagColumn(gridUsuario, "supervisor", "S", "N");
    gridUsuario->ColumnByField("senha")->Password = true;
    gridUsuario->OnColumnSort = [this](TUniDBGridColumn* Column, bool Direction) { gridUsuarioColumnSort(Column, Direction); };
    gridUsuario->OnDrawColumnCell = [this](int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs) {
        gridUsuarioDrawColumnCell(ACol, Column, Attribs);
    };
    gridUsuario->OnDblClick = [this] { gridUsuarioDblClick(); };
    OnShow = [this] { UniFormShow(); };
    closeDataOnClose();
}

void TformUsuario::UniFormShow() { btnFiltrarClick(); }

// With somenteAtivos, A is "S" and the case comes down to ativo = "S"; without it, A is empty and
// the case is true for inactive users as well. Only these two constants are ever joined into the
// text.
std::string usuarioSearchSql(bool somenteAtivos) {
    const std::string A = somenteAtivos ? "S" : "";
    // A row without a login (none is saved so any more) is not listed: it would head the list.
    return "select usuario.*, case when ativo = \"S\" then \"SIM\" ELSE \"NÃO\" END AS descativo  from usuario  "
           "where case when (\"" + A + "\" = \"\") then true else ativo = \"" + A + "\" end " +
           "   and login <> \"\" and ((ifnull(nome, \"\") like :pesquisa) or (login like :pesquisa)) ";
}

void TformUsuario::btnFiltrarClick() {
    db::Dataset& qusuarios = UniMainModule().qusuarios;
    // The order matters: the old rows go first, then the statement is replaced, and :pesquisa is
    // filled only once the text that names it is in place.
    qusuarios.close();
    qusuarios.setSql(usuarioSearchSql(somenteativos->Checked()));
    qusuarios.setPageReading(50, "login, codigo");
    qusuarios.paramByName("pesquisa").setString(db::likeContains(edtpesquisa->Text()));
    qusuarios.open();
}

void TformUsuario::gridUsuarioColumnSort(TUniDBGridColumn* Column, bool Direction) {
    UniMainModule().SortColumn(UniMainModule().qusuarios, Column->FieldName, Direction);
}

// The column starts at 64, so this acts only after its width has dropped below 60, for instance
// from 40 back to 60.
void TformUsuario::gridUsuarioDrawColumnCell(int, TUniDBGridColumn* Column, TUniCellAttribs&) {
    if (Column->FieldName == "ativo" && Column->Width < 60) Column->Width = 60;
}

void TformUsuario::gridUsuarioDblClick() {
    if (_pesquisando) pickCurrentRow("nome");
}

}  // namespace registers
