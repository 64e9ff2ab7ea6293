#pragma once
#include <cstdint>
#include <string>

#include "server/ui/ui.h"

namespace contracts {

using namespace ui;

class TForm_CadContrato;

// The contracts screen, where a package is sold: the user picks an active package and filters,
// sees its contracts and seat counters, starts a new contract (seat hold, then the contract
// editor), opens one, gives it seats, prints it, cancels it and, as a supervisor, reopens it.
// Everything after Filtrar works on the package of the last Filtrar (_pacote_selecionado) and
// the current row of the list.
class TFormContrato : public TUniForm {
public:
    TFormContrato();

    TDataSource DataSource1;  // qcontrato
    TDataSource DataSource2;  // qlistapacote

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniContainerPanel* UniContainerPanel2;
    TUniGroupBox* UniGroupBox1;
    TUniLabel* UniLabel1;
    TUniCheckBox* mostrarcancelados;
    TUniDBLookupComboBox* combopacotes;
    TUniLabel* UniLabel10;
    TUniButton* filtrar;
    TUniButton* financeiro;  // the selected contract's instalments and payments
    TUniButton* novo;
    TUniButton* imprimir;
    TUniButton* poltronas;
    TUniButton* historico;
    TUniButton* embarque;  // the check-in at the bus door for the filtered package
    TUniButton* Cancelar;
    TUniButton* reabrir;
    TUniButton* fechar;
    TUniContainerPanel* UniContainerPanel3;
    TUniLabel* UniLabel2;
    TUniLabel* qtderegistros;
    TUniLabel* UniLabel5;
    TUniLabel* UniLabel6;
    TUniLabel* UniLabel8;
    TUniLabel* UniLabel9;
    TUniLabel* UniLabel7;
    TUniLabel* UniLabel11;
    TUniLabel* UniLabel13;
    TUniLabel* UniLabel14;
    TUniDBGrid* UniDBGrid1;
    TUniLabel* UniLabel3;

    void UniFormShow();
    void UniFormClose();
    void UniFormKeyDown(int& Key);
    void Atualizacaptions();
    void UniDBGrid1DrawColumnCell(int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs);
    void filtrarClick();
    void novoClick();
    void UniDBGrid1DblClick();
    void imprimirClick();
    void poltronasClick();
    void historicoClick();
    void embarqueClick();
    void financeiroClick();
    void CancelarClick();
    void reabrirClick();
    void fecharClick();
    void UniLabel3Click();
    void UniLabel3MouseEnter();
    void UniLabel3MouseLeave();

    // Set by an opener before showing (the Painel's occupancy chart): the active package chosen
    // and filtered on show. 0, as the main menu leaves it: the box starts empty.
    std::int32_t pacoteInicial = 0;

private:
    // Whether the list holds a Filtrar's result; before the first one the buttons act on nothing.
    bool filtrado_ = false;
    // The current row of the list, or none.
    bool temContrato() const;
    std::int32_t codigoContrato() const;
    std::string statusContrato() const;
    // The five counters as this screen shows them, into the contract editor's labels.
    void passaContadores(TForm_CadContrato& editor) const;
};

// The session's contracts screen, made on first use.
TFormContrato* FormContrato();

}  // namespace contracts
