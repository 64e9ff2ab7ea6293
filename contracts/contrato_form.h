#pragma once
#include <cstdint>
#include <string>

#include "contracts/cad_contrato_form.h"
#include "server/ui/ui.h"

namespace contracts {

using namespace ui;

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
    TUniLabel* lbsaida;  // the filtered package's departure, beside its description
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

private:
    friend void mostrarContratos(std::int32_t pacote);
    // The active package chosen and filtered on show; 0, as the main menu leaves it: the box
    // starts empty.
    std::int32_t pacoteInicial_ = 0;
    // Whether the list holds a Filtrar's result; before the first one the buttons act on nothing.
    bool filtrado_ = false;
    // What the last Filtrar listed: its package and whether with the cancelled contracts.
    std::int32_t pacoteFiltrado_ = 0;
    bool canceladosFiltrados_ = false;
    // Reads the list and the counters again as the last Filtrar asked for them.
    void leLista();
    // The counters as last shown.
    Contadores contadores_;
    // Whether a package is chosen in the box; says so when none is.
    bool pacoteEscolhido();
    // The current row of the list, or none.
    bool temContrato() const;
    std::int32_t codigoContrato() const;
    std::string statusContrato() const;
};

// The session's contracts screen, made on first use.
TFormContrato* FormContrato();

// Shows the contracts screen modally with active package `pacote` chosen and filtered (the
// Painel's occupancy chart); a package no longer on sale leaves the box empty.
void mostrarContratos(std::int32_t pacote);

// A printed contract is finished (status "F", finished today; printing again moves the date),
// unless it is cancelled: its seats were freed and it no longer counts as sold.
void finalizaContratoImpresso(std::int32_t contrato);

}  // namespace contracts
