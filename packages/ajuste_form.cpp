#include "packages/ajuste_form.h"

#include "packages/reserva_form.h"
#include "session/main_module.h"

namespace packages {

using session::UniMainModule;

TFormAjuste* FormAjuste() { return instance<TFormAjuste>(); }

TFormAjuste::TFormAjuste() {
    SetCaption("Ajuste de reserva");
    SetClientSize(487, 327);
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);

    UniContainerPanel1 = make<TUniContainerPanel>(this, "UniContainerPanel1")->align(alTop)->height(65)
                             ->color("#009D4F")->cls("header-custom");
    UniLabel12 = make<TUniLabel>(UniContainerPanel1, "UniLabel12")->align(alClient)->alignment(taCenter)
                     ->font("Verdana", 21, true)
                     ->html("<p class=\"h3 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em "
                            "0.1em 0.05em #5A6268;\"><b> :: Ajuste de reserva ::</b></p>");

    UniGroupBox1 = make<TUniGroupBox>(this, "UniGroupBox1")->align(alTop)->height(150)->margins(5);
    UniPanel1 = make<TUniPanel>(UniGroupBox1, "UniPanel1")->align(alTop)->height(30)->color(clWhite);
    UniPanel1->SetBorder(false);
    UniLabel1 = make<TUniLabel>(UniPanel1, "UniLabel1")->align(alLeft)->width(160)->margins(8, 5, 4, 0)
                    ->caption("Vagas restantes :")->fontSize(16)->bold()->fontColor(clGray);
    saldo = make<TUniLabel>(UniPanel1, "saldo")->align(alClient)->margins(4, 5, 4, 0)->caption("0")->fontSize(16)
                ->bold()->fontColor(clGray);
    UniLabel2 = make<TUniLabel>(UniGroupBox1, "UniLabel2")->align(alTop)->height(20)->margins(8, 6, 8, 0)
                    ->caption("Aumentar:")->bold();
    aumenta = make<TUniNumberEdit>(UniGroupBox1, "aumenta")->align(alTop)->height(38)->margins(8, 2, 8, 0)
                  ->alignment(taRightJustify)->decimals(0)->decimalSeparator(',')->fontSize(20)->bold()
                  ->onEnter([this] { aumentaEnter(); });
    // Its label is hidden (the red digits say what the box is for); the box keeps the name.
    UniLabel3 = make<TUniLabel>(UniGroupBox1, "UniLabel3")->align(alTop)->caption("Diminuir:")->bold()
                    ->fontColor(clRed)->visible(false);
    diminui = make<TUniNumberEdit>(UniGroupBox1, "diminui")->align(alTop)->height(38)->margins(8, 6, 8, 0)
                  ->alignment(taRightJustify)->decimals(0)->decimalSeparator(',')->fontSize(20)->bold()
                  ->fontColor(clRed)->label("Diminuir:")->onEnter([this] { diminuiEnter(); });

    UniContainerPanel2 = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alBottom)->height(100);
    fechar = make<TUniButton>(UniContainerPanel2, "fechar")->align(alLeft)->width(228)->margins(3)
                 ->caption(iconCaption("fa fa-close fa-2x", " Fechar"))->fontColor(clWhite)->cls("BotaoVermelho")
                 ->onClick([this] { fecharClick(); });
    salvar = make<TUniButton>(UniContainerPanel2, "salvar")->align(alClient)->margins(3)
                 ->caption(iconCaption("fa fa-save fa-2x", " Salvar"))->fontColor(clWhite)->cls("BotaoVerde")
                 ->onClick([this] { salvarClick(); });

    SetActiveControl(aumenta);
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void TFormAjuste::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

// Only a box holding something is emptied: an empty one sends nothing that could overtake the
// first digits typed.
void TFormAjuste::aumentaEnter() {
    if (!aumenta->Text().empty()) aumenta->Clear();
}

void TFormAjuste::diminuiEnter() {
    if (!diminui->Text().empty()) diminui->Clear();
}

void TFormAjuste::salvarClick() {
    const db::Decimal zero{};
    const bool mais = aumenta->DecimalValue() > zero, menos = diminui->DecimalValue() > zero;
    if (mais && menos) {
        ShowMessage("Atenção! Você deve fazer uma operação de cada vez.");
        return;
    }
    // With neither box above 0 there is no quantity: nothing is written and the dialog closes.
    const std::int32_t quantidade = mais ? roundedQuantity(*aumenta) : menos ? -roundedQuantity(*diminui) : 0;
    if (quantidade != 0) UniMainModule().reserva(pacote, quantidade);
    Close();
}

void TFormAjuste::fecharClick() { Close(); }

}  // namespace packages
