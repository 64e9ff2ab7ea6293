#pragma once
#include <cstdint>
#include <string>

#include "server/ui/ui.h"

namespace registers {

using namespace ui;

// The clients register: clients are searched, created and edited in the grid itself. The main
// menu opens it as a plain register; the contract editor opens it to pick a contract's client.
class TformCliente : public TUniForm {
public:
    TformCliente();

    // Picker mode, set by the opener; a double click then hands back the row's code and name.
    bool _pesquisando = false;
    std::int32_t _codigo = 0;
    std::string _nome;

    TDataSource DataSource1;
    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniSimplePanel* UniSimplePanel1;
    TUniEdit* edtpesquisa;
    TUniButton* btnFiltrar;
    TUniCheckBox* somenteativos;
    TUniButton* UniButton1;
    TUniDBGrid* gridCliente;
    TUniDBNavigator* UniDBNavigator3;

    void btnFiltrarClick();
    void gridClienteColumnSort(TUniDBGridColumn* Column, bool Direction);
    void gridClienteDblClick();
    void UniButton1Click();
    void UniFormKeyDown(int& Key);
};

// The session's clients screen, made on first use.
TformCliente* formCliente();

// The search statement: only active clients when `somenteAtivos`; the typed text is the
// parameter :pesquisa, a LIKE pattern (db::likeContains), never part of the text.
std::string clienteSearchSql(bool somenteAtivos);

}  // namespace registers
