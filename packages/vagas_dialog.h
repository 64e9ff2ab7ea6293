#pragma once

#include <cstdint>
#include <string>

#include "server/ui/ui.h"

namespace packages {

using namespace ui;

// The frame the seat-count dialogs share: the title bar, a box headed by the package's free
// seats ("Vagas restantes :" and `saldo`), where each dialog puts its own boxes, and Fechar and
// Salvar below; Escape is Fechar.
class TFormVagas : public TUniForm {
public:
    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniGroupBox* UniGroupBox1;
    TUniPanel* UniPanel1;
    TUniLabel* UniLabel1;
    TUniLabel* saldo;
    TUniContainerPanel* UniContainerPanel2;
    TUniButton* fechar;
    TUniButton* salvar;

    void UniFormKeyDown(int& Key);
    virtual void salvarClick() = 0;
    virtual void fecharClick() = 0;

    // Shows the dialog over package `pacote` with its free seats as the opener counted them, and
    // waits until it closes.
    void abre(std::int32_t pacote, std::int64_t saldo);

protected:
    explicit TFormVagas(const std::string& titulo);

    std::int32_t pacote_ = 0;
};

}  // namespace packages
