#pragma once
#include <cstdint>

#include "packages/vagas_dialog.h"

namespace packages {

using namespace ui;

// The adjustment of a package's held seats: one more `reserva` row, positive (Aumentar) or
// negative (Diminuir). The packages screen's "Ajuste reserva" writes the package's free-seat
// figure into `saldo`, sets `pacote`, shows it and waits, then searches its list again.
class TFormAjuste : public TFormVagas {
public:
    TFormAjuste();

    std::int32_t pacote = 0;

    TUniLabel* UniLabel2;
    TUniNumberEdit* aumenta;
    TUniLabel* UniLabel3;
    TUniNumberEdit* diminui;

    void aumentaEnter();
    void diminuiEnter();
    void salvarClick() override;
    void fecharClick() override;
};

// The session's adjustment dialog, made on first use.
TFormAjuste* FormAjuste();

}  // namespace packages
