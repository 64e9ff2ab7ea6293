#pragma once
#include <map>
#include <string>

#include "server/ui/ui.h"

namespace registers {

using namespace ui;

// "Dados da agência", from the main menu for supervisors: the agency's own data kept in table
// `agencia` (session/agencia.h), printed in the contracts and the other papers, and its PIX key.
class TFormAgencia : public TUniForm {
public:
    TFormAgencia();

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniButton* fechar;
    TUniContainerPanel* barra;
    TUniButton* salvar;
    TUniButton* enviarLogo;
    TUniLabel* lbaviso;
    TUniContainerPanel* campos;  // scrolls on a small screen
    std::map<std::string, TUniEdit*> edits;  // by column
    TUniComboBox* pix_tipo;
    TUniImage* logo;
    TUniFileUpload* UniFileUpload1;

    void UniFormShow();
    void UniFormKeyDown(int& Key);
    void salvarClick();
    void enviarLogoClick();
    void UniFileUpload1Completed(const std::string& FileName, const std::string& Bytes);
    void fecharClick();

private:
    std::string logoNovo_;  // uploaded, written by Salvar
};

// The session's agency screen, made on first use.
TFormAgencia* FormAgencia();

}  // namespace registers
