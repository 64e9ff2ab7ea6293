#include "packages/ajuste_form.h"

#include "packages/reserva_form.h"
#include "session/main_module.h"

namespace packages {

using session::UniMainModule;

TFormAjuste* FormAjuste() { return instance<TFormAjuste>(); }

void ajustarReserva(std::int32_t pacote, std::int64_t saldo) { FormAjuste()->abre(pacote, saldo); }

TFormAjuste::TFormAjuste() : TFormVagas("Ajuste de reserva") {
    UniLabel2 = make<TUniLabel>(UniGroupBox1, "UniLabel2")->align(alTop)->height(20)->margins(8, 6, 8, 0)
                    ->caption("Aumentar:")->bold();
    aumenta = make<TUniNumberEdit>(UniGroupBox1, "aumenta")->align(alTop)->height(38)->margins(8, 2, 8, 0)
                  ->alignment(taRightJustify)->decimals(0)->decimalSeparator(',')->fontSize(20)->bold()
                  ->onEnter([this] { aumentaEnter(); });
    // Shown, unlike the first design's hidden one: a box with no visible label leaves a person
    // guessing what it is for.
    UniLabel3 = make<TUniLabel>(UniGroupBox1, "UniLabel3")->align(alTop)->height(20)->margins(8, 6, 8, 0)
                    ->caption("Diminuir:")->bold()->fontColor(clRed);
    diminui = make<TUniNumberEdit>(UniGroupBox1, "diminui")->align(alTop)->height(38)->margins(8, 2, 8, 0)
                  ->alignment(taRightJustify)->decimals(0)->decimalSeparator(',')->fontSize(20)->bold()
                  ->fontColor(clRed)->label("Diminuir:")->onEnter([this] { diminuiEnter(); });
    SetActiveControl(aumenta);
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
    if (quantidade == 0) {
        Close();
        return;
    }
    // Checked and written under the package row's lock, as a hold is.
    std::int32_t livres = 0;
    using Ajuste = session::TUniMainModule::Ajuste;
    switch (UniMainModule().ajustaReserva(pacote_, quantidade, livres)) {
        case Ajuste::Feito:
            Close();
            return;
        case Ajuste::SemVagas:
            saldo->SetCaption(std::to_string(livres));
            ShowMessage("Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas");
            aumenta->SetFocus();
            return;
        case Ajuste::AbaixoDasVendas:
            ShowMessage("Atenção! A quantidade a diminuir deve ser menor ou igual a " + std::to_string(livres) +
                        ": são as vagas reservadas que não pertencem a vendas em andamento.");
            diminui->SetFocus();
            return;
    }
}

void TFormAjuste::fecharClick() { Close(); }

}  // namespace packages
