/*
 * Gets a supervisor's approval for one action and returns who gave it. pedeAutorizacao answers at
 * once when the signed-in user is a supervisor; otherwise it shows the dialog modally and reads
 * _supervisor after it has closed. UniFormShow empties that field at the start and autorizarClick
 * fills it on a successful check, so leaving by Cancelar or Esc returns none.
 */
#include "contracts/autorizacao_form.h"

#include "db/dataset.h"
#include "server/session.h"
#include "session/main_module.h"

namespace contracts {

using session::UniMainModule;
namespace aut = session::autorizacao;

TFormAutorizacao* FormAutorizacao() { return instance<TFormAutorizacao>(); }

std::optional<aut::Supervisor> pedeAutorizacao(const std::string& oque) {
    session::TUniMainModule& mm = UniMainModule();
    if (mm.supervisorAgora()) return aut::Supervisor{mm._usuario, mm._nomeusuario};
    TFormAutorizacao* f = FormAutorizacao();
    // Set before ShowModal, because UniFormShow builds the question shown to the supervisor from
    // it.
    f->oque = oque;
    f->ShowModal();
    return f->_supervisor;
}

TFormAutorizacao::TFormAutorizacao() {
    SetCaption("Autorização do supervisor");
    SetClientSize(540, 360);
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    SetColor(clWhite);
    SetKeyPreview(true);
    OnKeyDown = [this](int& Key) {
        // Key 27 is Esc. It closes with _supervisor still empty, which the caller takes as a
        // refusal.
        if (Key == 27) Close();
    };
    const TitleBar bar = titleBar(this, "Autorização do supervisor", {.height = 50, .heading = "h3"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    lboque = make<TUniLabel>(this, "lboque")->align(alTop)->height(76)->margins(12, 8, 12, 0)->bold();
    lblogin = make<TUniLabel>(this, "lblogin")->align(alTop)->height(20)->margins(12, 8, 12, 0)
                  ->caption("Login do supervisor")->bold();
    login = make<TUniEdit>(this, "login")->align(alTop)->height(32)->margins(12, 2, 12, 0)->upperCase()->maxLength(50)
                ->label("Login do supervisor");
    lbsenha = make<TUniLabel>(this, "lbsenha")->align(alTop)->height(20)->margins(12, 8, 12, 0)
                  ->caption("Senha do supervisor")->bold();
    senha = make<TUniEdit>(this, "senha")->align(alTop)->height(32)->margins(12, 2, 12, 0)->password()->maxLength(255)
                ->label("Senha do supervisor")->onKeyDown([this](int& Key) {
                    // Key 13 is Enter: the password box submits just as the Autorizar button does.
                    if (Key == 13) autorizarClick();
                });
    botoes = make<TUniContainerPanel>(this, "botoes")->align(alBottom)->height(70);
    cancelar = make<TUniButton>(botoes, "cancelar")->align(alRight)->width(110)->margins(5)
                   ->caption(iconCaption("fa fa-close fa-2x", " Cancelar"))->fontColor(clWhite)->cls("BotaoVermelho")
                   ->onClick([this] { Close(); });
    autorizar = make<TUniButton>(botoes, "autorizar")->align(alRight)->width(110)->margins(5)
                    ->caption(iconCaption("fa fa-key fa-2x", " Autorizar"))->fontColor(clWhite)->cls("BotaoVerde")
                    ->onClick([this] { autorizarClick(); });
    OnShow = [this] { UniFormShow(); };
    SetActiveControl(login);
}

void TFormAutorizacao::UniFormShow() {
    // A supervisor left from an earlier showing would otherwise be returned as the authoriser of
    // this action.
    _supervisor.reset();
    lboque->SetCaption("Um supervisor precisa autorizar: " + oque + ".");
    login->SetText("");
    senha->SetText("");
}

void TFormAutorizacao::autorizarClick() {
    session::TUniMainModule& mm = UniMainModule();
    db::Dataset qaux(mm.conexao, "qaux");
    const aut::Resposta r = aut::confere(qaux, login->Text(), senha->Text(), server::Session::currentOrNull());
    // The password leaves the box whatever the outcome. After a failure the login stays, so only
    // the password is typed again.
    senha->SetText("");
    if (r.resultado != aut::Conferencia::Autorizado) {
        // The dialog stays open after a refusal, so another attempt can follow without the caller
        // asking again.
        ShowMessage(aut::mensagem(r.resultado));
        senha->SetFocus();
        return;
    }
    _supervisor = r.supervisor;
    Close();
}

}  // namespace contracts
