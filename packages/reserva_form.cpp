#include "packages/reserva_form.h"

#include <limits>

#include "session/main_module.h"

namespace packages {

using session::UniMainModule;

TFormReserva* FormReserva() { return instance<TFormReserva>(); }

std::optional<std::int32_t> reservar(std::int32_t pacote, std::int64_t saldo) {
    TFormReserva* f = FormReserva();
    f->abre(pacote, saldo);
    return f->reservado();
}

TFormReserva::TFormReserva() : TFormVagas("Reserva") {
    UniLabel2 = make<TUniLabel>(UniGroupBox1, "UniLabel2")->align(alTop)->height(22)->margins(8, 8, 8, 0)
                    ->caption("Digite a quantidade para reservar:")->bold();
    quantidade = make<TUniNumberEdit>(UniGroupBox1, "quantidade")->align(alTop)->height(40)->margins(8, 2, 8, 0)
                     ->alignment(taRightJustify)->decimals(0)->decimalSeparator(',')->fontSize(20)->bold()
                     ->onEnter([this] { quantidadeEnter(); });
    UniLabel3 = make<TUniLabel>(UniGroupBox1, "UniLabel3")->align(alTop)->height(20)->margins(8, 2, 8, 0)
                    ->caption("Para qtde negativas digite (-) antes da qtde")->fontColor(clRed)->visible(false);
    SetActiveControl(quantidade);
    OnShow = [this] { UniFormShow(); };
}

std::int32_t roundedQuantity(const NumberEditBase& box) {
    const db::Decimal whole = box.DecimalValue().rescaled(0);
    if (whole.units > std::numeric_limits<std::int32_t>::max() || whole.units < -std::numeric_limits<std::int32_t>::max())
        throw db::InvalidValue("\"" + box.Text() + "\" não é uma quantidade válida.");
    return static_cast<std::int32_t>(whole.units);
}

void TFormReserva::UniFormShow() { reservado_.reset(); }

void TFormReserva::quantidadeEnter() {
    // Only a box holding something is emptied: an empty one sends nothing that could overtake
    // the first digits typed.
    if (!quantidade->Text().empty()) quantidade->Clear();
}

void TFormReserva::salvarClick() {
    const std::int32_t qtde = roundedQuantity(*quantidade);
    // The free seats are read and the hold written under the package row's lock: the figure
    // shown is the one the decision was made on.
    std::int32_t livres = 0;
    const bool reservado = UniMainModule().holdSeats(pacote_, qtde, livres);
    saldo->SetCaption(std::to_string(livres));
    if (!reservado) {
        ShowMessage("Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas");
        quantidade->SetFocus();
        return;
    }
    reservado_ = qtde;
    Close();
}

void TFormReserva::fecharClick() {
    reservado_.reset();
    Close();
}

}  // namespace packages
