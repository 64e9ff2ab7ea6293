/*
 * Builds three small screens in code, with handlers whose effects can be read back from captions,
 * a log and counters. The first screen opens the second with a ShowModal that waits for its
 * result; the second opens the third with a ShowModal that takes a callback and goes on at once.
 * The third screen's choice comes back through that callback into retornoTerceira, and from there
 * into the first screen's resultado. The order in which the constructors make their controls
 * carries meaning, since keyboard movement and the naming of inputs follow it.
 */
#include "tests/server/ui_test_forms.h"

#include "db/errors.h"

#include <stdexcept>

namespace uitest {

// Calls must give the same form while it lives: btnAbrirClick fills edtModal through one call and
// shows the form through the next. Once a form is closed and freed, a later call gives a new one,
// so ask again instead of keeping the pointer.
TformTeste* formTeste() { return instance<TformTeste>(); }
TformModal* formModal() { return instance<TformModal>(); }
TformTerceira* formTerceira() { return instance<TformTerceira>(); }

TformTeste::TformTeste() {
    SetCaption(" :: Teste ::");
    SetClientSize(800, 560);
    SetBorderStyle(bsNone);
    // Lets the form's OnKeyDown see keys pressed inside its controls. Without it, Escape typed in
    // edtNome would not reach UniFormKeyDown.
    SetKeyPreview(true);
    SetEnterMovesFocus(true);
    SetColor(clWhite);

    // Each setter in these chains gives back the control with its own type, which is why a whole
    // chain can be assigned to a typed member.
    UniContainerPanel1 = make<TUniContainerPanel>(this, "UniContainerPanel1")->align(alTop)->height(65)->color(clTitleBar)->cls("header-custom");
    UniLabel12 = make<TUniLabel>(UniContainerPanel1, "UniLabel12")->align(alClient)->html(
        "<p class=\"h2 text-center\" style=\"margin-top: 10px; color: #fff;\"><b> :: Teste ::</b></p>");

    barra = make<TUniSimplePanel>(this, "barra")->align(alTop)->height(90);
    lbNome = make<TUniLabel>(barra, "lbNome")->caption("Nome")->bounds(10, 4, 200, 18);
    edtNome = make<TUniEdit>(barra, "edtNome")->bounds(10, 24, 200, 30)->placeholder("Nome...")->upperCase()->maxLength(20);
    // This has to come after edtNome is made: the member pointers have no initial value, so an
    // earlier call would pass an indeterminate one. The link also gives edtNome its name, "Nome",
    // in messages.
    lbNome->SetFocusControl(edtNome);
    edtSenha = make<TUniEdit>(barra, "edtSenha")->bounds(220, 24, 120, 30)->placeholder("Senha...")->password()->label("Senha");
    // The doubled backslashes reach the mask as single ones, which make the points and the dash
    // literal characters. By edit mask convention, the 1 keeps those literals in the text and the
    // _ marks an unfilled place.
    edtCpf = make<TUniEdit>(barra, "edtCpf")->bounds(350, 24, 140, 30)->mask("999\\.999\\.999\\-99;1;_")->label("CPF");
    // With tabStop(false), Enter goes from edtCpf straight to edtData.
    edtValor = make<TUniNumberEdit>(barra, "edtValor")->bounds(500, 24, 100, 30)->label("Valor")->tabStop(false);
    edtData = make<TUniDateTimePicker>(barra, "edtData")->bounds(610, 24, 110, 30)->label("Data");
    ckAtivo = make<TUniCheckBox>(barra, "ckAtivo")->caption("Ativo")->bounds(10, 60, 100, 24)->checked(true);
    combo = make<TUniComboBox>(barra, "combo")->bounds(120, 60, 150, 24)->label("Tamanho");
    combo->SetItems({"P", "M", "G"});
    // The group is disabled while the edit inside it is not, which gives the screen a control that
    // is blocked through its parent alone.
    TUniGroupBox* grupo = make<TUniGroupBox>(barra, "grupoBloqueado")->bounds(290, 58, 200, 30)->enabled(false);
    make<TUniEdit>(grupo, "edtBloqueado")->align(alClient)->label("Bloqueado no grupo");

    botoes = make<TUniPanel>(this, "botoes")->align(alBottom)->height(100)->color(clWhite);
    btnMostrar = make<TUniButton>(botoes, "btnMostrar")->align(alLeft)->width(90)->margins(3)
                     ->caption(iconCaption("fa fa-info fa-2x", " Mostrar"))->cls("BotaoVerde")
                     ->onClick([this] { btnMostrarClick(); });
    btnPerguntar = make<TUniButton>(botoes, "btnPerguntar")->align(alLeft)->width(90)->margins(3)
                       ->caption(iconCaption("fa fa-question fa-2x", " Perguntar"))->cls("BotaoAzul")
                       ->onClick([this] { btnPerguntarClick(); });
    btnPerguntarDepois = make<TUniButton>(botoes, "btnPerguntarDepois")->align(alLeft)->width(90)->margins(3)
                             ->caption(iconCaption("fa fa-question fa-2x", " Depois"))->cls("BotaoAzulEscuro")
                             ->onClick([this] { btnPerguntarDepoisClick(); });
    btnAbrir = make<TUniButton>(botoes, "btnAbrir")->align(alLeft)->width(90)->margins(3)
                   ->caption(iconCaption("fa fa-window-maximize fa-2x", " Abrir"))->cls("BotaoLaranja")
                   ->onClick([this] { btnAbrirClick(); });
    // It has a click handler although it starts disabled, so desabilitadoClicks can show whether a
    // click got through.
    btnDesabilitado = make<TUniButton>(botoes, "btnDesabilitado")->align(alLeft)->width(90)->margins(3)
                          ->caption(iconCaption("fa fa-lock fa-2x", " Bloqueado"))->cls("BotaoCinza")->enabled(false)
                          ->onClick([this] { ++desabilitadoClicks; });
    // The exception leaves the handler on purpose. Its text holds markup so that a message box
    // which rendered it, instead of showing it as text, would be noticed.
    btnErro = make<TUniButton>(botoes, "btnErro")->align(alLeft)->width(90)->margins(3)
                  ->caption(iconCaption("fa fa-bug fa-2x", " Erro"))->cls("BotaoVermelho")
                  ->onClick([] { throw db::Error(1644, "Falha de teste: <b>texto</b>"); });
    btnSite = make<TUniButton>(botoes, "btnSite")->align(alRight)->width(90)->margins(3)
                  ->caption(iconCaption("fa fa-globe fa-2x", " Site"))->cls("BotaoAmarelo")
                  ->onClick([] { RunScript("window.open(\"https://www.example.com/\")"); });
    btnLimpar = make<TUniSpeedButton>(botoes, "btnLimpar")->align(alRight)->width(40)->margins(3)->hint("Limpar")
                    ->glyph("fa fa-eraser")->onClick([this] {
                        edtNome->Clear();
                        memo->Clear();
                    });
    separador = make<TUniGroupBox>(this, "separador")->align(alBottom)->height(3);
    // The mouse handlers read the rodape member when they run, not when they are made. By then the
    // chain has ended and the member is assigned.
    rodape = make<TUniLabel>(this, "rodape")->align(alBottom)->height(20)->caption("Rodapé")
                 ->onMouseEnter([this] { rodape->SetFontBold(true); })
                 ->onMouseLeave([this] { rodape->SetFontBold(false); });
    resultado = make<TUniLabel>(this, "resultado")->align(alTop)->height(24)->caption("...");
    // Keep this label directly before edtResultado. That edit has no label of its own and takes
    // its name from the one made just before it, even though both are hidden.
    make<TUniLabel>(this, "lbResultado")->align(alTop)->height(18)->caption("Resultado da pesquisa")->visible(false);
    make<TUniEdit>(this, "edtResultado")->align(alTop)->height(24)->visible(false);
    // Aligned to the client area, the memo takes the space that the top and bottom controls leave
    // over.
    memo = make<TUniMemo>(this, "memo")->align(alClient)->margins(10)->label("Observação");

    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
    SetActiveControl(edtNome);
}

void TformTeste::btnMostrarClick() {
    log.push_back("mostrar");
    // The text is already in upper case, because the control converts it when it takes the value.
    // The log entries on either side show that this call does not wait for the message to be
    // closed.
    ShowMessage("Olá, " + edtNome->Text() + "!");
    log.push_back("depois da mensagem");
}

void TformTeste::btnPerguntarClick() {
    // Without a callback, MessageDlg holds this handler until the question is answered. The lines
    // after it run during a later event from the page, and the rest of the form may have changed
    // by then.
    const int r = MessageDlg("Deseja continuar?", mtConfirmation, mbYesNo);
    resultado->SetCaption(r == mrYes ? "sim" : "não");
}

void TformTeste::btnPerguntarDepoisClick() {
    // The callback runs after this method has returned, so it captures the form and no local
    // variables. "perguntado" is therefore set first and "resposta 6" replaces it on a yes.
    MessageDlg("Deseja mesmo?", mtConfirmation, mbYesNo, [this](int r) { resultado->SetCaption("resposta " + std::to_string(r)); });
    resultado->SetCaption("perguntado");
}

void TformTeste::btnAbrirClick() {
    // The text is set before ShowModal because that call does not return until the form has
    // closed.
    formModal()->edtModal->SetText(edtNome->Text());
    const int r = formModal()->ShowModal();
    // The closed form can still be read until this handler ends.
    resultado->SetCaption("voltou " + std::to_string(r) + " " + formModal()->retornoTerceira);
}

// Key is passed by reference: setting it to 0 marks the key as used up. Keys other than Escape are
// left as they came.
void TformTeste::UniFormKeyDown(int& Key) {
    if (Key == 27) {
        resultado->SetCaption("Escape");
        Key = 0;
    }
}

TformModal::TformModal() {
    SetCaption("Janela modal");
    SetClientSize(420, 260);
    SetKeyPreview(true);
    info = make<TUniLabel>(this, "info")->align(alTop)->height(24)->caption("Segunda janela");
    edtModal = make<TUniEdit>(this, "edtModal")->align(alTop)->height(30)->margins(10, 4, 10, 4)->label("Texto");
    btnOk = make<TUniButton>(this, "btnOk")->bounds(10, 80, 90, 40)->caption("OK")->cls("BotaoVerde");
    // A modal result on the button replaces a click handler: the click closes the form, and the
    // waiting ShowModal returns mrOk, which is 1.
    btnOk->SetModalResult(mrOk);
    btnPergunta = make<TUniButton>(this, "btnPergunta")->bounds(110, 80, 90, 40)->caption("Pergunta")->cls("BotaoAzul")
                      ->onClick([this] { btnPerguntaClick(); });
    btnTerceira = make<TUniButton>(this, "btnTerceira")->bounds(210, 80, 90, 40)->caption("Terceira")->cls("BotaoCinza")
                      ->onClick([this] { btnTerceiraClick(); });
    btnFechar = make<TUniButton>(this, "btnFechar")->bounds(310, 80, 90, 40)->caption("Fechar")->cls("BotaoVermelho")
                    ->onClick([this] { Close(); });
    // Escape does the same as btnFechar. Neither sets a modal result, so the waiting btnAbrirClick
    // gets 0.
    OnKeyDown = [this](int& Key) {
        if (Key == 27) Close();
    };
    SetActiveControl(edtModal);
}

void TformModal::btnPerguntaClick() {
    // respostas counts the yes answers of this one form object, so a newly made form starts at 0
    // again.
    if (MessageDlg("Tem certeza que deseja continuar?", mtConfirmation, mbYesNo) == mrYes) {
        ++respostas;
        info->SetCaption("Respondeu sim " + std::to_string(respostas));
    } else {
        info->SetCaption("Respondeu não");
    }
}

void TformModal::btnTerceiraClick() {
    // sender is the form ShowModal was called on, so the cast to TformTerceira holds. Its choice
    // is copied into this form's own string, "escolhida/1" after its button, because the third
    // form is gone once it has closed.
    formTerceira()->ShowModal([this](TUniForm* sender, int result) {
        retornoTerceira = static_cast<TformTerceira*>(sender)->escolha + "/" + std::to_string(result);
        info->SetCaption("Terceira: " + retornoTerceira);
    });
    info->SetCaption("Terceira aberta");
}

TformTerceira::TformTerceira() {
    SetCaption("Terceira");
    SetClientSize(300, 150);
    // escolha is stored before the modal result is set, so the close callback finds it filled in.
    // If the form closes another way, escolha stays empty.
    btnOk = make<TUniButton>(this, "btnOk")->bounds(10, 10, 120, 40)->caption("Escolher")->cls("BotaoVerde")->onClick([this] {
        escolha = "escolhida";
        SetModalResult(mrOk);
    });
}

}  // namespace uitest
