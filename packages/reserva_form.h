#pragma once
#include <cstdint>
#include <optional>

#include "packages/vagas_dialog.h"

namespace packages {

using namespace ui;

// The seat-count reservation, the first step of a new contract: shows the dialog over package
// `pacote` with its free seats as the opener counted them, and waits. The quantity held, or none
// when the dialog was left with Fechar. The hold itself is the session module's holdSeats, which
// decides under the package row's lock; a quantity of 0 or less is written but holds nothing.
std::optional<std::int32_t> reservar(std::int32_t pacote, std::int64_t saldo);

class TFormReserva : public TFormVagas {
public:
    TFormReserva();

    // The quantity held since the dialog showed; none until Salvar holds.
    const std::optional<std::int32_t>& reservado() const { return reservado_; }

    TUniLabel* UniLabel2;
    TUniNumberEdit* quantidade;
    TUniLabel* UniLabel3;

    void UniFormShow();
    void quantidadeEnter();
    void salvarClick() override;
    void fecharClick() override;

private:
    std::optional<std::int32_t> reservado_;
};

// The session's reservation dialog, made on first use.
TFormReserva* FormReserva();

// A whole number typed into a number box, rounded to the nearest; InvalidValue when it is not
// a number or does not fit in 32 bits.
std::int32_t roundedQuantity(const NumberEditBase& box);

}  // namespace packages
