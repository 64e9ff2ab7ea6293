#pragma once
#include <cstdint>

#include "packages/vagas_dialog.h"

namespace packages {

using namespace ui;

// The seat-count reservation: the first step of a new contract. The contracts screen writes its
// free-seat figure into `saldo`, shows the dialog and waits; it goes on to the contract only
// when `_cancelado` is false and the session's `_qtde_reservas` is above 0. The hold itself is
// the session module's holdSeats, which decides under the package row's lock.
class TFormReserva : public TFormVagas {
public:
    TFormReserva();

    bool _cancelado = false;

    TUniLabel* UniLabel2;
    TUniNumberEdit* quantidade;
    TUniLabel* UniLabel3;

    void UniFormShow();
    void quantidadeEnter();
    void salvarClick() override;
    void fecharClick() override;
};

// The session's reservation dialog, made on first use.
TFormReserva* FormReserva();

// A whole number typed into a number box, rounded to the nearest; InvalidValue when it is not
// a number or does not fit in 32 bits.
std::int32_t roundedQuantity(const NumberEditBase& box);

}  // namespace packages
