#include "packages/reserva_form.h"

#include <limits>

#include "session/main_module.h"

namespace packages {

using session::UniMainModule;

TFormReserva* FormReserva() { return instance<TFormReserva>(); }

TFormReserva::TFormReserva() {
    SetCaption("Reserva");
    SetClientSize(487, 327);
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);

    UniContainerPanel1 = make<TUniContainerPanel>(this, "UniContainerPanel1")->align(alTop)->height(65)
                             ->color("#009D4F")->cls("header-custom");
    UniLabel12 = make<TUniLabel>(UniContainerPanel1, "UniLabel12")->align(alClient)->alignment(taCenter)
                     ->font("Verdana", 21, true)
                     ->html("<p class=\"h3 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em "
                            "0.1em 0.05em #5A6268;\"><b> :: Reserva ::</b></p>");

    UniGroupBox1 = make<TUniGroupBox>(this, "UniGroupBox1")->align(alTop)->height(150)->margins(5);
    UniPanel1 = make<TUniPanel>(UniGroupBox1, "UniPanel1")->align(alTop)->height(30)->color(clWhite);
    UniPanel1->SetBorder(false);
    UniLabel1 = make<TUniLabel>(UniPanel1, "UniLabel1")->align(alLeft)->width(160)->margins(8, 5, 4, 0)
                    ->caption("Vagas restantes :")->fontSize(16)->bold()->fontColor(clGray);
    saldo = make<TUniLabel>(UniPanel1, "saldo")->align(alClient)->margins(4, 5, 4, 0)->caption("0")->fontSize(16)
                ->bold()->fontColor(clGray);
    UniLabel2 = make<TUniLabel>(UniGroupBox1, "UniLabel2")->align(alTop)->height(22)->margins(8, 8, 8, 0)
                    ->caption("Digite a quantidade para reservar:")->bold();
    quantidade = make<TUniNumberEdit>(UniGroupBox1, "quantidade")->align(alTop)->height(40)->margins(8, 2, 8, 0)
                     ->alignment(taRightJustify)->decimals(0)->decimalSeparator(',')->fontSize(20)->bold()
                     ->onEnter([this] { quantidadeEnter(); });
    UniLabel3 = make<TUniLabel>(UniGroupBox1, "UniLabel3")->align(alTop)->height(20)->margins(8, 2, 8, 0)
                    ->caption("Para qtde negativas digite (-) antes da qtde")->fontColor(clRed)->visible(false);

    UniContainerPanel2 = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alBottom)->height(100);
    fechar = make<TUniButton>(UniContainerPanel2, "fechar")->align(alLeft)->width(228)->margins(3)
                 ->caption(iconCaption("fa fa-close fa-2x", " Fechar"))->fontColor(clWhite)->cls("BotaoVermelho")
                 ->onClick([this] { fecharClick(); });
    salvar = make<TUniButton>(UniContainerPanel2, "salvar")->align(alClient)->margins(3)
                 ->caption(iconCaption("fa fa-save fa-2x", " Salvar"))->fontColor(clWhite)->cls("BotaoVerde")
                 ->onClick([this] { salvarClick(); });

    SetActiveControl(quantidade);
    OnShow = [this] { UniFormShow(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

std::int32_t roundedQuantity(const NumberEditBase& box) {
    const db::Decimal whole = box.DecimalValue().rescaled(0);
    if (whole.units > std::numeric_limits<std::int32_t>::max() || whole.units < -std::numeric_limits<std::int32_t>::max())
        throw db::InvalidValue("\"" + box.Text() + "\" não é uma quantidade válida.");
    return static_cast<std::int32_t>(whole.units);
}

void TFormReserva::UniFormShow() { _cancelado = false; }

void TFormReserva::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

void TFormReserva::quantidadeEnter() {
    // Only a box holding something is emptied: an empty one sends nothing that could overtake
    // the first digits typed.
    if (!quantidade->Text().empty()) quantidade->Clear();
}

void TFormReserva::salvarClick() {
    session::TUniMainModule& mm = UniMainModule();
    const std::int32_t qtde = roundedQuantity(*quantidade);
    // The free seats are read and the hold written under the package row's lock: the figure
    // shown is the one the decision was made on.
    std::int32_t livres = 0;
    const bool reservado = mm.holdSeats(mm._pacote_selecionado, qtde, livres);
    saldo->SetCaption(std::to_string(livres));
    if (!reservado) {
        ShowMessage("Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas");
        quantidade->SetFocus();
        return;
    }
    _cancelado = false;
    mm._qtde_reservas = qtde;
    Close();
}

void TFormReserva::fecharClick() {
    _cancelado = true;
    Close();
}

}  // namespace packages
