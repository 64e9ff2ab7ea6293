/*
 * Runs the dialog that settles a contract as it is cancelled. Showing it reads the contract and
 * the proposed penalty into `s_`, and the texts, the enabled boxes and the checks are worked out
 * from that reading. Each change of the penalty or the destination rebuilds the settlement from
 * the boxes and shows its result; confirming rebuilds it once more, checks it, asks for a
 * supervisor where needed and hands it to `can::cancelar`. The caller learns the outcome from
 * `_cancelado`, which is set only after that call succeeds.
 */
#include "contracts/cancelamento_form.h"

#include "contracts/autorizacao_form.h"
#include "db/pool.h"
#include "session/autorizacao.h"
#include "session/main_module.h"
#include "session/viagem.h"

namespace contracts {

using session::UniMainModule;
namespace fin = session::financeiro;
namespace can = session::cancelamento;

namespace {

std::string reais(fin::Centavos c) { return "R$ " + fin::texto(c); }

// `destino` lists these two texts in this order and `acerto()` tells them apart by index, so the
// order matters there and the wording does not.
constexpr const char* kReembolsar = "Reembolsar ao cliente";
constexpr const char* kCredito = "Crédito para outra viagem";

TUniLabel* rotulo(TUniControl* parent, const char* name, const std::string& texto) {
    return make<TUniLabel>(parent, name)->align(alTop)->height(20)->margins(12, 6, 12, 0)->caption(texto)->bold();
}

}  // namespace

TFormCancelamento* FormCancelamento() { return instance<TFormCancelamento>(); }

// The contract's code must be set before `ShowModal`, because showing the form already loads the
// contract. The flag is read after the dialog has closed, by whichever way.
bool mostrarCancelamento(std::int32_t contrato) {
    TFormCancelamento* f = FormCancelamento();
    f->contrato = contrato;
    f->ShowModal();
    return f->_cancelado;
}

TFormCancelamento::TFormCancelamento() {
    SetCaption("Cancelar contrato");
    SetClientSize(620, 640);
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    SetColor(clWhite);
    SetKeyPreview(true);
    // Esc leaves by the same way as the Voltar button: `_cancelado` stays false and nothing is
    // written.
    OnKeyDown = [this](int& Key) {
        if (Key == 27) Close();
    };
    const TitleBar bar = titleBar(this, "Cancelar contrato", {.height = 50, .heading = "h3"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    lbresumo = make<TUniLabel>(this, "lbresumo")->align(alTop)->height(76)->margins(12, 8, 12, 0);
    lbregra = make<TUniLabel>(this, "lbregra")->align(alTop)->height(58)->margins(12, 4, 12, 0)->bold()
                  ->fontColor(rgb(170, 0, 0));
    botoes = make<TUniContainerPanel>(this, "botoes")->align(alBottom)->height(70);
    // Despite its name, this button only closes the dialog; `confirmar` is the one that cancels
    // the contract.
    cancelar = make<TUniButton>(botoes, "cancelar")->align(alRight)->width(110)->margins(5)
                   ->caption(iconCaption("fa fa-arrow-left fa-2x", " Voltar"))->fontColor(clWhite)->cls("BotaoCinza")
                   ->onClick([this] { Close(); });
    confirmar = make<TUniButton>(botoes, "confirmar")->align(alRight)->width(240)->margins(5)
                    ->caption(iconCaption("fa fa-close fa-2x", " Confirmar o cancelamento"))->fontColor(clWhite)
                    ->cls("BotaoVermelho")->onClick([this] { confirmarClick(); });
    lbacerto = make<TUniLabel>(this, "lbacerto")->align(alBottom)->height(58)->margins(12, 4, 12, 4)->bold()
                   ->fontColor(rgb(21, 87, 36));
    campos = make<TUniContainerPanel>(this, "campos")->align(alClient);
    campos->SetAutoScroll(true);
    // The generic parameter keeps each control's own type, so setters such as `decimals` or
    // `maxLength` can still be chained on the result.
    const auto caixa = [](auto* c) { return c->align(alTop)->height(30)->margins(12, 2, 12, 0); };
    lbmulta = rotulo(campos, "lbmulta", "Multa retida (R$)");
    multa = caixa(make<TUniFormattedNumberEdit>(campos, "multa"))->decimals(2)->decimalSeparator(',')
                ->alignment(taRightJustify)->label("Multa retida (R$)")->onChange([this] { acertoChange(); });
    lbmotivo = rotulo(campos, "lbmotivo", "Motivo (multa diferente da regra)");
    motivo = caixa(make<TUniEdit>(campos, "motivo"))->maxLength(500)->label("Motivo (multa diferente da regra)");
    lbdestino = rotulo(campos, "lbdestino", "O que fica do recebido");
    destino = caixa(make<TUniComboBox>(campos, "destino"))->label("O que fica do recebido")
                  ->onChange([this] { acertoChange(); });
    destino->SetItems({kReembolsar, kCredito});
    lbforma = rotulo(campos, "lbforma", "Forma do reembolso");
    forma = caixa(make<TUniComboBox>(campos, "forma"))->label("Forma do reembolso");
    forma->SetItems(fin::formasPagamento());
    lbdata = rotulo(campos, "lbdata", "Data do reembolso");
    data = caixa(make<TUniDateTimePicker>(campos, "data"))->label("Data do reembolso");
    OnShow = [this] { UniFormShow(); };
    SetActiveControl(multa);
}

// Replaces `s_` and the two texts at the top but leaves the boxes alone, so what the user typed
// survives a second reading. Call `acertoChange()` afterwards to bring the result line in step.
void TFormCancelamento::le() {
    s_ = can::ler(*UniMainModule().conexao, contrato);
    const fin::Contrato& c = s_.contrato;
    std::string resumo = "Contrato " + std::to_string(c.codigo) + " — " + c.cliente + " — pacote " + c.pacote +
                         (c.saida ? ", saída " + session::viagem::texto(c.saida) : ", sem data de saída") +
                         ". Valor: " + reais(c.total()) + ". Recebido: principal " + reais(c.pagoPrincipal);
    // The amount in brackets is the whole sum received, not just the excess: with 500,00 of
    // principal and 512,00 in total it shows 512,00.
    if (c.pagoTotal != c.pagoPrincipal)
        resumo += " (com multa e juros por atraso, que não se devolvem, " + reais(c.pagoTotal) + ")";
    resumo += ". Parcelas em aberto, que serão canceladas: " + reais(c.emAberto()) + ".";
    lbresumo->SetCaption(resumo);
    const can::Proposta& p = s_.proposta;
    std::string regra = "Regra: " + p.regra.texto;
    if (!p.regra.arrependimento) regra += " Pela regra: " + reais(p.multaRegra) + ".";
    // Shown when the proposal is lower than the rule's figure: a rule giving 300,00 with a
    // proposal of 200,00 shows both amounts.
    if (p.multa < p.multaRegra) regra += " Retida até o recebido: " + reais(p.multa) + ".";
    lbregra->SetCaption(regra);
}

// Resets every box, so nothing remains from a contract shown earlier. `le()` comes first because
// the penalty and the date are filled from `s_`.
void TFormCancelamento::UniFormShow() {
    _cancelado = false;
    le();
    multa->SetDecimalValue(fin::decimal(s_.proposta.multa));
    motivo->SetText("");
    destino->SetItemIndex(0);
    forma->SetItemIndex(-1);
    // Today comes from the contract's reading, the same value the later checks receive, so the
    // date offered and the date compared agree.
    data->SetDateTime(s_.contrato.hoje);
    acertoChange();
}

// A blank penalty counts as zero; only a value that `fin::centavos` rejects gives no settlement.
// An unchosen method becomes an empty text and an unset date an empty one, left for `can::recusa`
// to judge.
std::optional<can::Acerto> TFormCancelamento::acerto() const {
    can::Acerto a;
    try {
        a.multa = multa->IsBlank() ? 0 : fin::centavos(multa->DecimalValue());
    } catch (const db::InvalidValue&) {
        return std::nullopt;
    }
    // Index 1 is the credit; any other index, even no selection, means a refund.
    a.destino = destino->ItemIndex() == 1 ? can::Destino::Credito : can::Destino::Reembolso;
    a.forma = forma->ItemIndex() >= 0 ? forma->Text() : std::string();
    a.dataReembolso = data->DateTime().serial > 0 ? data->DateTime() : db::Date{};
    a.motivo = motivo->Text();
    // The version belongs to the contract as last read, so the settlement carries the state the
    // user was looking at when deciding.
    a.versao = s_.contrato.versao();
    return a;
}

void TFormCancelamento::acertoChange() {
    const auto a = acerto();
    const can::Proposta& p = s_.proposta;
    if (!a) {
        lbacerto->SetCaption("");
        return;
    }
    // With 1.000,00 received, a penalty of 200,00 leaves 800,00 to refund or credit; 1.000,00
    // leaves nothing and disables the destination, method and date; 1.200,00 gives a negative
    // rest, reported as more than was received.
    const fin::Centavos resto = p.recebido - a->multa;
    const bool reembolso = resto > 0 && a->destino == can::Destino::Reembolso;
    for (TUniControl* c : std::initializer_list<TUniControl*>{destino, lbdestino}) c->SetEnabled(resto > 0);
    for (TUniControl* c : std::initializer_list<TUniControl*>{forma, lbforma, data, lbdata}) c->SetEnabled(reembolso);
    std::string s = "Multa retida: " + reais(a->multa) + ". ";
    if (a->multa > p.recebido) s += "Passa do que foi recebido (" + reais(p.recebido) + ").";
    else if (resto == 0) s += "Nada a reembolsar.";
    else if (reembolso) s += "Reembolso ao cliente: " + reais(resto) + ".";
    else s += "Crédito do cliente para outra viagem: " + reais(resto) + ".";
    // The same test runs again on confirming; here it only warns the user beforehand.
    const std::vector<std::string> guardas = can::precisaSupervisor(p, *a, s_.contrato.hoje);
    if (!guardas.empty()) s += " Precisa da autorização de um supervisor: " + session::autorizacao::descreve(guardas) + ".";
    lbacerto->SetCaption(s);
}

void TFormCancelamento::confirmarClick() {
    session::TUniMainModule& mm = UniMainModule();
    std::optional<can::Acerto> a = acerto();
    if (!a) return ShowMessage("Atenção! Informe a multa retida.");
    // Refusals come before the authorisation, so no supervisor is called for a settlement that
    // would be turned down anyway.
    if (const std::string r = can::recusa(s_.proposta, *a, s_.contrato.hoje, s_.contrato.data); !r.empty())
        return ShowMessage(r);
    // A penalty other than the proposal forgives or claims money: a supervisor's word first.
    if (const std::vector<std::string> guardas = can::precisaSupervisor(s_.proposta, *a, s_.contrato.hoje);
        !guardas.empty()) {
        const auto sup = pedeAutorizacao(session::autorizacao::descreve(guardas) + " no cancelamento do contrato " +
                                         std::to_string(contrato));
        // Without an authorisation the dialog stays open with the boxes as they were. An approval
        // is kept only in this local settlement, so another click on confirm asks again.
        if (!sup) return;
        a->autorizadoPor = sup->codigo;
    }
    const can::Resultado r = can::cancelar(*mm.conexao, contrato, *a, mm._usuario);
    if (!r.cancelado) {
        // Someone else changed it: the figures as they are now.
        le();
        acertoChange();
        ShowMessage(r.recusa);
        // With status "A" or empty the user may adjust and try again. Any other status closes the
        // dialog, and the caller still gets false because this dialog did not do the cancelling.
        if (s_.contrato.status != "A" && s_.contrato.status != "") Close();
        return;
    }
    _cancelado = true;
    Close();
}

}  // namespace contracts
