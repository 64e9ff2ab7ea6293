#pragma once
#include <cstdint>
#include <exception>
#include <string>

#include "db/statement.h"
#include "reports/financeiro_docs.h"
#include "server/ui/ui.h"

namespace reports {

using namespace ui;

// The report viewer: produces the contract or a package's passenger report as a PDF in the
// session's cache folder and shows it in a frame. The opener sets `tiporelatorio` ("CONTRATO"
// with `contrato`; "PACOTE", "EMBARQUE" (the boarding manifest) or "FALTARAM" (the passengers
// not checked in) with `pacote`; "RECIBO" with `recibo`; "CONTAS A RECEBER" with `filtroReceber`;
// "CAIXA" with `diaCaixa`) and shows it modally; closing the viewer of a printed contract
// finishes the contract.
class Tform_relatorio : public TUniForm {
public:
    Tform_relatorio();

    std::int32_t contrato = 0;
    std::int32_t pacote = 0;
    std::string tiporelatorio;
    std::int32_t recibo = 0;
    FiltroReceber filtroReceber;
    db::Date diaCaixa;

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniButton* UniButton10;
    TUniURLFrame* frame;

    void UniFormShow();
    void UniFormClose();
    void UniButton10Click();
    // The values the contract document asks for by name: "contrato", "usuario" and
    // "valorpago"; NULL for any other name.
    db::Datum frxReportGetValue(const std::string& VarName);

private:
    void imprimeContrato();
    void imprimePacote();
    void imprimeEmbarque();
    void imprimeFinanceiro();

    bool contratoImpresso_ = false;  // the contract's document was written whole
    std::exception_ptr erroAoFechar_;
};

// The session's report viewer, made on first use.
Tform_relatorio* form_relatorio();

}  // namespace reports
