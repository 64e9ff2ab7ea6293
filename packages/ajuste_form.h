#pragma once
#include <cstdint>

#include "server/ui/ui.h"

namespace packages {

using namespace ui;

// The adjustment of a package's held seats: one more `reserva` row, positive (Aumentar) or
// negative (Diminuir). The packages screen's "Ajuste reserva" writes the package's free-seat
// figure into `saldo`, sets `pacote`, shows it and waits, then searches its list again.
class TFormAjuste : public TUniForm {
public:
    TFormAjuste();

    std::int32_t pacote = 0;

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniGroupBox* UniGroupBox1;
    TUniPanel* UniPanel1;
    TUniLabel* UniLabel1;
    TUniLabel* saldo;
    TUniLabel* UniLabel2;
    TUniNumberEdit* aumenta;
    TUniLabel* UniLabel3;
    TUniNumberEdit* diminui;
    TUniContainerPanel* UniContainerPanel2;
    TUniButton* fechar;
    TUniButton* salvar;

    void UniFormKeyDown(int& Key);
    void aumentaEnter();
    void diminuiEnter();
    void salvarClick();
    void fecharClick();
};

// The session's adjustment dialog, made on first use.
TFormAjuste* FormAjuste();

}  // namespace packages
