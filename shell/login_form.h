#pragma once
#include "server/ui/ui.h"

namespace shell {

using namespace ui;

// The login screen, the first screen of every session. It closes only when a user signed in,
// with modal result OK, having filled the session's _usuario, _nomeusuario and _supervisor.
class TUniLoginForm1 : public TUniForm {
public:
    // The widths of usuario.login and usuario.senha: nothing longer is a login or a password.
    static constexpr int kLoginLength = 50;
    static constexpr int kPasswordLength = 255;

    TUniLoginForm1();

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel4;
    TUniGroupBox* UniGroupBox2;
    TUniLabel* UniLabel1;
    TUniEdit* usuario;
    TUniLabel* UniLabel2;
    TUniEdit* senha;
    TUniBitBtn* UniBitBtn1;
    TUniGroupBox* UniGroupBox1;
    TUniImage* UniImage2;
    TUniLabel* UniLabel3;

    void senhaKeyDown(int& Key);
    void UniBitBtn1Click();
    void UniLabel3MouseEnter();
    void UniLabel3MouseLeave();
    void UniLabel3Click();
};

// The session's login screen.
TUniLoginForm1* UniLoginForm1();

}  // namespace shell
