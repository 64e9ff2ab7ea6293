#include "shell/login_form.h"

#include "config/settings.h"
#include "server/log.h"
#include "server/session.h"
#include "session/main_module.h"
#include "shell/sign_in.h"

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

    UniContainerPanel1 = make<TUniContainerPanel>(this, "UniContainerPanel1")->align(alTop)->height(80)
                             ->color(clTitleBar)->cls("header-custom");
    UniLabel4 = make<TUniLabel>(UniContainerPanel1, "UniLabel4")->align(alClient)->alignment(taCenter)->html(
        titleHtml("CONTROLE DE PACOTES", "h3", 5));
    UniGroupBox2 = make<TUniGroupBox>(this, "UniGroupBox2")->align(alTop)->height(3)->margins(10, 10, 10, 0);
    UniLabel1 = make<TUniLabel>(this, "UniLabel1")->align(alTop)->height(20)->margins(10, 10, 10, 0)
                    ->caption("Usuário")->fontColor(clBlack)->fontSize(16);
    usuario = make<TUniEdit>(this, "usuario")->align(alTop)->height(35)->margins(10, 10, 10, 0)
                  ->font("Verdana", 15)->placeholder("Login...")->upperCase();
    UniLabel1->SetFocusControl(usuario);
    UniLabel2 = make<TUniLabel>(this, "UniLabel2")->align(alTop)->height(20)->margins(10, 10, 10, 0)
                    ->caption("Senha")->fontColor(clBlack)->fontSize(16);
    senha = make<TUniEdit>(this, "senha")->align(alTop)->height(35)->margins(10, 10, 10, 0)
                ->font("Verdana", 15)->placeholder("Senha...")->password()
                ->onKeyDown([this](int& Key) { senhaKeyDown(Key); });
    UniLabel2->SetFocusControl(senha);
    UniBitBtn1 = make<TUniBitBtn>(this, "UniBitBtn1")->align(alTop)->height(50)->margins(10, 10, 10, 0)
                     ->caption(iconCaption("fa fa-check-square fa-2x", "Entrar", false))
                     ->font("Verdana", 21, true)->fontColor(clWhite)->cls("BotaoCinza")
                     ->onClick([this] { UniBitBtn1Click(); });
    UniGroupBox1 = make<TUniGroupBox>(this, "UniGroupBox1")->align(alTop)->height(3)->margins(10, 10, 10, 0);
    UniLabel3 = make<TUniLabel>(this, "UniLabel3")->align(alBottom)->height(22)->margins(10, 4, 10, 4)
                    ->alignment(taCenter)->font("Verdana", 11)->fontColor(rgb(108, 117, 125))
                    ->caption("Desenvolvido por KAMBRIX - Versão: " + UniMainModule().VersaoExe())
                    ->onMouseEnter([this] { UniLabel3MouseEnter(); })
                    ->onMouseLeave([this] { UniLabel3MouseLeave(); })
                    ->onClick([this] { UniLabel3Click(); });
    UniImage2 = make<TUniImage>(this, "UniImage2")->align(alClient)->margins(0, 10, 0, 0)->stretch()
                    ->url("/files/vialuna.jpeg");

    SetActiveControl(usuario);
}

void TUniLoginForm1::senhaKeyDown(int& Key) {
    if (Key == 13) UniBitBtn1Click();
}

void TUniLoginForm1::UniBitBtn1Click() {
    session::TUniMainModule& mm = UniMainModule();
    server::Session* session = server::Session::currentOrNull();
    const std::string address = session ? session->address() : std::string();
    SignInThrottle& throttle = SignInThrottle::process();
    // Repeated failures for this login or from this address slow every further attempt down.
    if (const auto wait = throttle.delayFor(usuario->Text(), address, SignInThrottle::Clock::now());
        wait.count() > 0 && session)
        session->pause(wait);
    db::Dataset qaux(mm.conexao, "qaux");
    const auto user = signIn(qaux, usuario->Text(), senha->Text());
    if (!user) {
        throttle.failed(usuario->Text(), address, SignInThrottle::Clock::now());
        server::logInfo("entrada recusada para o login \"" + usuario->Text() + "\"" +
                        (address.empty() ? std::string() : " de " + address));
        ShowMessage("Usuário ou senha incorretos!");
        usuario->SetFocus();
        usuario->SelectAll();
        return;
    }
    throttle.succeeded(usuario->Text(), address);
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
