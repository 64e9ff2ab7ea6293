#pragma once
#include <cstdint>

#include "packages/vagas_dialog.h"

namespace packages {

using namespace ui;

// The adjustment of a package's held seats: one more `reserva` row, positive (Aumentar) or
// negative (Diminuir). Shows the dialog over package `pacote` with its free seats as the opener
// (the packages screen's "Ajuste reserva") counted them, and waits.
void ajustarReserva(std::int32_t pacote, std::int64_t saldo);

class TFormAjuste : public TFormVagas {
public:
    TFormAjuste();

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
