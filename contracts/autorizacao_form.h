#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "server/ui/ui.h"
#include "session/autorizacao.h"

namespace contracts {

using namespace ui;

// "Autorização do supervisor": what is to be authorised, a supervisor's login and password
// (checked as the sign-in checks them, its count of attempts included), Autorizar or Cancelar.
class TFormAutorizacao : public TUniForm {
public:
    TFormAutorizacao();

    std::string oque;  // what the supervisor authorises, as the seller asked it
    std::optional<session::autorizacao::Supervisor> _supervisor;  // who authorised; none when given up

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniLabel* lboque;
    TUniLabel* lblogin;
    TUniEdit* login;
    TUniLabel* lbsenha;
    TUniEdit* senha;
    TUniContainerPanel* botoes;
    TUniButton* autorizar;
    TUniButton* cancelar;

    void UniFormShow();
    void autorizarClick();
};

TFormAutorizacao* FormAutorizacao();

// The supervisor whose word allows `oque`: the user himself when he is a supervisor now (nothing
// asked), else whoever authorises it in the dialog; none when the dialog is closed.
std::optional<session::autorizacao::Supervisor> pedeAutorizacao(const std::string& oque);

}  // namespace contracts
