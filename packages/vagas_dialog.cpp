/*
 * Builds the frame that the seat-count dialogs share and runs it modally. The constructor lays out
 * the controls and ties Fechar, Salvar and Escape to handlers that the derived dialog supplies;
 * abre then stores the package, fills in the seat figure and shows the form. A derived constructor
 * adds its own boxes to UniGroupBox1.
 */
#include "packages/vagas_dialog.h"

namespace packages {

TFormVagas::TFormVagas(const std::string& titulo) {
    SetCaption(titulo);
    SetClientSize(487, 327);
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, titulo, {.heading = "h3"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;

    UniGroupBox1 = make<TUniGroupBox>(this, "UniGroupBox1")->align(alTop)->height(150)->margins(5);
    UniPanel1 = make<TUniPanel>(UniGroupBox1, "UniPanel1")->align(alTop)->height(30)->color(clWhite);
    UniPanel1->SetBorder(false);
    UniLabel1 = make<TUniLabel>(UniPanel1, "UniLabel1")->align(alLeft)->width(160)->margins(8, 5, 4, 0)
                    ->caption("Vagas restantes :")->fontSize(16)->bold()->fontColor(clGray);
    saldo = make<TUniLabel>(UniPanel1, "saldo")->align(alClient)->margins(4, 5, 4, 0)->caption("0")->fontSize(16)
                ->bold()->fontColor(clGray);

    UniContainerPanel2 = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alBottom)->height(100);
    // fecharClick and salvarClick are pure virtual here: the lambdas just store the call, which
    // must not run before the derived constructor has finished.
    fechar = make<TUniButton>(UniContainerPanel2, "fechar")->align(alLeft)->width(228)->margins(3)
                 ->caption(iconCaption("fa fa-close fa-2x", " Fechar"))->fontColor(clWhite)->cls("BotaoVermelho")
                 ->onClick([this] { fecharClick(); });
    salvar = make<TUniButton>(UniContainerPanel2, "salvar")->align(alClient)->margins(3)
                 ->caption(iconCaption("fa fa-save fa-2x", " Salvar"))->fontColor(clWhite)->cls("BotaoVerde")
                 ->onClick([this] { salvarClick(); });

    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void TFormVagas::abre(std::int32_t pacote, std::int64_t saldo) {
    // Set before ShowModal, because the handlers that use it run while the dialog is showing.
    pacote_ = pacote;
    this->saldo->SetCaption(std::to_string(saldo));
    ShowModal();
}

void TFormVagas::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

}  // namespace packages
