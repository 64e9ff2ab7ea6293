/*
 * Builds the sign-in screen and carries out the sign-in. The button's click and Enter in the
 * password field lead to the same handler, which passes the typed login and password to
 * session::attemptSignIn. A refused or failed attempt is logged, answered with a message and
 * leaves the screen open. A successful one fills the session module's user fields first and then
 * sets modal result OK.
 */
#include "shell/login_form.h"

#include <algorithm>
#include <chrono>

#include "config/settings.h"
#include "server/log.h"
#include "server/session.h"
#include "session/main_module.h"
#include "session/sign_in.h"

namespace shell {

using session::UniMainModule;

TUniLoginForm1* UniLoginForm1() { return instance<TUniLoginForm1>(); }

TUniLoginForm1::TUniLoginForm1() {
    SetCaption(":: NORDELIS :: ");
    SetClientSize(340, 492);
    SetBorderStyle(bsNone);
    SetColor(clWhite);
    SetFontName("Verdana");
    SetFontSize(16);
    SetKeyPreview(true);
    SetEnterMovesFocus(true);

    const TitleBar bar = titleBar(
        this, "CONTROLE DE PACOTES", {.height = 80, .heading = "h3", .marginTop = 5, .framed = false, .labelName = "UniLabel4"});
    UniContainerPanel1 = bar.panel;
    UniLabel4 = bar.label;
    UniGroupBox2 = make<TUniGroupBox>(this, "UniGroupBox2")->align(alTop)->height(3)->margins(10, 10, 10, 0);
    UniLabel1 = make<TUniLabel>(this, "UniLabel1")->align(alTop)->height(20)->margins(10, 10, 10, 0)
                    ->caption("Usuário")->fontColor(clBlack)->fontSize(16);
    usuario = make<TUniEdit>(this, "usuario")->align(alTop)->height(35)->margins(10, 10, 10, 0)
                  ->font("Verdana", 15)->placeholder("Login...")->upperCase()->maxLength(kLoginLength);
    UniLabel1->SetFocusControl(usuario);
    UniLabel2 = make<TUniLabel>(this, "UniLabel2")->align(alTop)->height(20)->margins(10, 10, 10, 0)
                    ->caption("Senha")->fontColor(clBlack)->fontSize(16);
    // Enter is handled here besides the form's focus rule: in this field it submits the sign-in
    // through senhaKeyDown.
    senha = make<TUniEdit>(this, "senha")->align(alTop)->height(35)->margins(10, 10, 10, 0)
                ->font("Verdana", 15)->placeholder("Senha...")->password()->maxLength(kPasswordLength)
                ->onKeyDown([this](int& Key) { senhaKeyDown(Key); });
    UniLabel2->SetFocusControl(senha);
    UniBitBtn1 = make<TUniBitBtn>(this, "UniBitBtn1")->align(alTop)->height(50)->margins(10, 10, 10, 0)
                     ->caption(iconCaption("fa fa-check-square fa-2x", "Entrar", false))
                     ->font("Verdana", 21, true)->fontColor(clWhite)->cls("BotaoCinza")
                     ->onClick([this] { UniBitBtn1Click(); });
    UniGroupBox1 = make<TUniGroupBox>(this, "UniGroupBox1")->align(alTop)->height(3)->margins(10, 10, 10, 0);
    UniLabel3 = make<TUniLabel>(this, "UniLabel3")->align(alBottom)->height(22)->margins(10, 4, 10, 4)
                    ->alignment(taCenter)->font("Verdana", 11)->fontColor(rgb(108, 117, 125))
                    ->caption("Desenvolvido por KAMBRIX - Versão: " + session::TUniMainModule::VersaoExe())
                    ->onMouseEnter([this] { UniLabel3MouseEnter(); })
                    ->onMouseLeave([this] { UniLabel3MouseLeave(); })
                    ->onClick([this] { UniLabel3Click(); });
    // The agency's picture drawn at this screen's size: every new browser loads it first.
    UniImage2 = make<TUniImage>(this, "UniImage2")->align(alClient)->margins(0, 10, 0, 0)->stretch()
                    ->url("/files/vialuna-login.jpeg");

    SetActiveControl(usuario);
}

// Key code 13 is Enter; other keys do nothing here, and Key itself is left unchanged.
void TUniLoginForm1::senhaKeyDown(int& Key) {
    if (Key == 13) UniBitBtn1Click();
}

void TUniLoginForm1::UniBitBtn1Click() {
    session::TUniMainModule& mm = UniMainModule();
    server::Session* sessao = server::Session::currentOrNull();
    const std::string login = usuario->Text();
    db::Dataset qaux(mm.conexao, "qaux");
    const session::SignInAttempt a = session::attemptSignIn(qaux, login, senha->Text(), sessao);
    // Suffix for both refusal log lines below: " de " and the address, or nothing when there is no
    // address, so that the line then ends with the login.
    const std::string de = a.keys.address.empty() ? std::string() : " de " + a.keys.address;
    // Tested before the user, so that someone held back for too many tries is told to wait a
    // minute, not that the password is wrong.
    if (a.refused) {
        server::logInfo("entrada recusada sem conferir a senha, tentativas demais, para o login " +
                        server::typedPrefix(login) + de);
        ShowMessage("Muitas tentativas de entrada sem sucesso. Aguarde um minuto e tente de novo.");
        usuario->SetFocus();
        return;
    }
    const auto& user = a.user;
    // One message serves a wrong login and a wrong password, without telling which it was. The
    // login is left selected so that typing replaces it.
    if (!user) {
        server::logInfo("entrada recusada para o login " + server::typedPrefix(login) + de);
        ShowMessage("Usuário ou senha incorretos!");
        usuario->SetFocus();
        usuario->SelectAll();
        return;
    }
    // Runs only with a session, with marks present, and when recognise finds nothing for this user
    // in the cookie that came with the attempt. add gets that cookie's value together with the new
    // mark, and the cookie's lifetime is kKeptFor in seconds.
    if (sessao && a.marks && a.marks->recognise(a.deviceCookie, user->codigo).empty()) {
        // From now on this browser's attempts as this user count for it alone.
        sessao->setBrowserCookie(session::DeviceMarks::kCookie,
                                  session::DeviceMarks::add(a.deviceCookie, a.marks->issue(user->codigo)),
                                  std::chrono::duration_cast<std::chrono::seconds>(session::DeviceMarks::kKeptFor));
    }
    // Filled before the modal result is set: the main screen reads _supervisor when it shows, to
    // decide which buttons work.
    mm._usuario = user->codigo;
    mm._nomeusuario = user->login;
    mm._supervisor = user->supervisor;
    server::logInfo("entrada do usuário");
    SetModalResult(mrOk);
}

void TUniLoginForm1::UniLabel3MouseEnter() { UniLabel3->SetFontBold(true); }

void TUniLoginForm1::UniLabel3MouseLeave() { UniLabel3->SetFontBold(false); }

void TUniLoginForm1::UniLabel3Click() { RunScript("window.open(" + jsString(config::current().siteUrl) + ")"); }

}  // namespace shell
