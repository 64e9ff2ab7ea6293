#pragma once
#include <string>

#include "db/dataset.h"
#include "reports/financeiro_docs.h"
#include "server/ui/ui.h"

namespace contracts {

using namespace ui;

// "Contas a receber", from the main menu for every user: the open instalments of the open and
// finished contracts by due-date range (and every overdue one before it, when ticked), package
// and client, overdue first, with the client's phone, days late and what each asks today; the
// totals; print (PDF in the report viewer) and export (the spreadsheet format of the passenger
// list). "Caixa do dia" prints the payments of the chosen day by user and method.
class TFormContasReceber : public TUniForm {
public:
    TFormContasReceber();

    db::Dataset qreceber;
    TDataSource DataSource1;

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniButton* fechar;
    TUniContainerPanel* UniContainerPanel2;
    TUniGroupBox* UniGroupBox1;
    TUniLabel* lbde;
    TUniDateTimePicker* de;
    TUniLabel* lbate;
    TUniDateTimePicker* ate;
    TUniLabel* lbpacote;
    TUniEdit* pacote;
    TUniLabel* lbcliente;
    TUniEdit* cliente;
    TUniCheckBox* vencidas;
    TUniLabel* lbdia;
    TUniDateTimePicker* dia;
    TUniButton* filtrar;
    TUniButton* imprimir;
    TUniButton* exportar;
    TUniButton* caixa;
    TUniButton* cobranca;  // the reminders to send today
    TUniLabel* lbtotais;
    TUniDBGrid* gridReceber;

    void UniFormShow();
    void UniFormKeyDown(int& Key);
    void filtrarClick();
    void imprimirClick();
    void exportarClick();
    void caixaClick();
    void cobrancaClick();
    void fecharClick();

    const reports::ContasReceber& contas() const { return contas_; }

private:
    reports::FiltroReceber filtro() const;
    reports::ContasReceber contas_;
    bool filtrado_ = false;
};

TFormContasReceber* FormContasReceber();

// The list as the spreadsheet file holds it: a header of the column names, then one line per
// instalment, every value followed by ";", lines ending in CR LF, in Windows-1252.
std::string planilhaContasReceber(const reports::ContasReceber& c);

}  // namespace contracts
