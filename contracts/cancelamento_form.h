#pragma once
#include <cstdint>

#include "server/ui/ui.h"
#include "session/cancelamento.h"

namespace contracts {

using namespace ui;

// "Cancelar contrato": how a contract with money received or instalments open is settled as it
// is cancelled. The rule of the package proposes the penalty, retained out of what was received;
// the rest is refunded (method and day) or kept as the client's credit; the open instalments are
// cancelled. A penalty below the proposal or above the rule, and a refund dated other than today,
// need a supervisor's word.
class TFormCancelamento : public TUniForm {
public:
    TFormCancelamento();

    std::int32_t contrato = 0;
    bool _cancelado = false;  // the contract was cancelled

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniLabel* lbresumo;
    TUniLabel* lbregra;
    TUniContainerPanel* campos;
    TUniLabel* lbmulta;
    TUniFormattedNumberEdit* multa;
    TUniLabel* lbmotivo;
    TUniEdit* motivo;
    TUniLabel* lbdestino;
    TUniComboBox* destino;
    TUniLabel* lbforma;
    TUniComboBox* forma;
    TUniLabel* lbdata;
    TUniDateTimePicker* data;
    TUniLabel* lbacerto;
    TUniContainerPanel* botoes;
    TUniButton* confirmar;
    TUniButton* cancelar;

    void UniFormShow();
    void acertoChange();
    void confirmarClick();

private:
    void le();
    // The settlement as the boxes hold it; none (and a message) when the penalty is no number.
    std::optional<session::cancelamento::Acerto> acerto() const;
    session::cancelamento::Situacao s_;
};

TFormCancelamento* FormCancelamento();

// Shows the dialog for `contrato`; true when it was cancelled.
bool mostrarCancelamento(std::int32_t contrato);

}  // namespace contracts
