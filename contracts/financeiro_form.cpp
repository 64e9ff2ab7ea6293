/*
 * Runs the money screens of one contract: a main window listing instalments and receipts, and
 * modal dialogs that show a PIX code, generate instalments, record a payment and reverse one. The
 * main window keeps the contract it last read in dados_, and its buttons check that copy before
 * opening a dialog. A caller sets a dialog's public fields first and then calls ShowModal, because
 * the dialog's show handler reads them to load and reset itself. After a dialog that can write
 * closes, the main window reads everything again. Rules and writes live in session::financeiro;
 * the forms gather input, ask for confirmation or a supervisor, and show any refusal.
 */
#include "contracts/financeiro_form.h"

#include <algorithm>
#include <initializer_list>
#include <tuple>

#include "db/pool.h"
#include "reports/qr.h"
#include "reports/relatorio_form.h"
#include "contracts/autorizacao_form.h"
#include "session/cancelamento.h"
#include "server/random.h"
#include "session/datas.h"
#include "session/main_module.h"
#include "session/pix.h"
#include "session/viagem.h"

namespace contracts {

using session::UniMainModule;
namespace fin = session::financeiro;
namespace datas = session::datas;

namespace {

std::string reais(fin::Centavos c) { return "R$ " + fin::texto(c); }

// The number of the last instalment, as "2/5" counts them.
int totalParcelas(const fin::Contrato& c) {
    // Takes the highest number, not the count, because the down payment is number 0: instalments
    // 0, 1, 2 and 3 give 3, so the last one reads "3/3". A contract without instalments, or with a
    // down payment alone, gives 0.
    int n = 0;
    for (const fin::ParcelaAberta& p : c.parcelas) n = std::max(n, p.numero);
    return n;
}

// Number 0 is the down payment and has no "n/total" form. Any other number is set against the
// result of totalParcelas, so 2 with a total of 5 gives "2/5".
std::string nomeParcela(int numero, int total) {
    return numero == 0 ? "Entrada" : std::to_string(numero) + "/" + std::to_string(total);
}

TUniLabel* rotulo(TUniControl* parent, const char* name, const std::string& texto) {
    return make<TUniLabel>(parent, name)->align(alTop)->height(20)->margins(12, 8, 12, 0)->caption(texto)->bold();
}

// Confirmar and Cancelar at the bottom of a dialog.
void poeBotoes(TUniForm* form, TUniContainerPanel*& painel, TUniButton*& confirmar, TUniButton*& cancelar) {
    // The three controls come back through reference parameters into the calling form's own
    // members. No click handlers are set here, so each constructor must assign OnClick after this
    // call, once the pointers are filled.
    painel = make<TUniContainerPanel>(form, "botoes")->align(alBottom)->height(70);
    cancelar = make<TUniButton>(painel, "cancelar")->align(alRight)->width(110)->margins(5)
                   ->caption(iconCaption("fa fa-close fa-2x", " Cancelar"))->fontColor(clWhite)->cls("BotaoVermelho");
    confirmar = make<TUniButton>(painel, "confirmar")->align(alRight)->width(110)->margins(5)
                    ->caption(iconCaption("fa fa-check fa-2x", " Confirmar"))->fontColor(clWhite)->cls("BotaoVerde");
}

// The figures of the contract's money, each word with one meaning on every screen.
std::string totais(const fin::Contrato& c) {
    // The fixed figures are always written, even at zero. Discounts and the client's credit are
    // added only when above zero, so most of the caption keeps its place from one contract to the
    // next.
    std::string s = "Total: " + reais(c.total()) + "     Recebido: principal " + reais(c.pagoPrincipal) +
                    ", com multa e juros " + reais(c.pagoTotal) + "     Saldo: " + reais(c.saldo()) +
                    "     Devido hoje: " + reais(c.devidoHoje()) + "     A vencer: " + reais(c.aVencer());
    if (c.descontos > 0) s += "     Descontos: " + reais(c.descontos);
    if (c.credito > 0) s += "     Crédito do cliente: " + reais(c.credito);
    return s;
}

// "Cancelado em 02/03/2025: multa retida R$ 100,00; reembolso de R$ 100,00 em PIX em 02/03/2025."
std::string acertoDe(const session::cancelamento::Registro& g) {
    // A contract with no settlement record gives an empty text. Otherwise the retained fine is
    // always stated, even at zero, and refund, credit and cancelled instalments each add a clause
    // only when positive; the final full stop closes whichever clause came last.
    if (!g.existe) return {};
    std::string s = "Cancelado em " + g.data.text() + ": multa retida " + reais(g.multa);
    if (g.reembolso > 0) s += "; reembolso de " + reais(g.reembolso) + " em " + g.forma + " em " + g.dataReembolso.text();
    if (g.credito > 0) s += "; crédito de " + reais(g.credito) + " para outra viagem";
    if (g.emAberto > 0) s += "; parcelas em aberto canceladas: " + reais(g.emAberto);
    return s + ".";
}

// Common set-up of the modal dialogs. They have no border and so no system close button, which is
// why Esc (key 27) is wired to Close. SetKeyPreview lets the form see the key even while an edit
// field has the focus. Closing this way skips the confirm handlers, so a dialog's result fields
// keep the "nothing done" values set when it was shown.
void dialogo(TUniForm* form, const char* caption, int altura) {
    form->SetCaption(caption);
    form->SetClientSize(460, altura);
    form->SetBorderStyle(bsNone);
    form->SetPosition(poScreenCenter);
    form->SetColor(clWhite);
    form->SetKeyPreview(true);
    form->OnKeyDown = [form](int& Key) {
        if (Key == 27) form->Close();
    };
}

}  // namespace

// ---- Financeiro ----

TFormFinanceiro* FormFinanceiro() { return instance<TFormFinanceiro>(); }

// The contract number has to be in place before ShowModal, since showing the form runs atualiza,
// which loads everything by that number.
void mostrarFinanceiro(std::int32_t contrato) {
    TFormFinanceiro* f = FormFinanceiro();
    f->contrato = contrato;
    f->ShowModal();
}

// Both datasets use the session's connection, and each data source wraps one of them for its grid.
// The constructor only declares fields, columns and handlers; no query runs until the form is
// shown and atualiza opens them.
TFormFinanceiro::TFormFinanceiro()
    : qparcela(UniMainModule().conexao, "qparcela"),
      qrecebimento(UniMainModule().conexao, "qrecebimento"),
      DataSource1(qparcela),
      DataSource2(qrecebimento) {
    SetCaption("Financeiro");
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
    SetColor(clWhite);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Financeiro", {.closeName = "fechar"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    fechar = bar.close->onClick([this] { fecharClick(); });

    painelContrato = make<TUniContainerPanel>(this, "painelContrato")->align(alTop)->height(94);
    lbcontrato = make<TUniLabel>(painelContrato, "lbcontrato")->align(alTop)->height(24)->margins(10, 4, 10, 0)
                     ->font("Verdana", 15, true);
    lbtotais = make<TUniLabel>(painelContrato, "lbtotais")->align(alTop)->height(38)->margins(10, 2, 10, 0)->bold()
                   ->fontColor(clGray);
    lbaviso = make<TUniLabel>(painelContrato, "lbaviso")->align(alTop)->height(18)->margins(10, 2, 10, 0)
                  ->fontColor(rgb(170, 0, 0));

    barra = make<TUniContainerPanel>(this, "barra")->align(alTop)->height(96)->color(clWhite);
    // Builds one toolbar button with the shared size and look. It returns the button so that the
    // caller can go on chaining, as termo does to widen itself and start hidden until atualiza
    // finds a settled contract.
    const auto button = [this](const char* name, const char* icon, const char* label, const char* colour) {
        return make<TUniButton>(barra, name)->align(alLeft)->width(90)->margins(3)->caption(iconCaption(icon, label))
            ->fontColor(clWhite)->cls(colour);
    };
    gerar = button("gerar", "fa fa-list-ol fa-2x", " Gerar parcelas", "BotaoAzulEscuro")->onClick([this] { gerarClick(); });
    receber = button("receber", "fa fa-money fa-2x", " Receber", "BotaoVerde")->onClick([this] { receberClick(); });
    estornar = button("estornar", "fa fa-undo fa-2x", " Estornar", "BotaoAmarelo")->onClick([this] { estornarClick(); });
    recibo = button("recibo", "fa fa-print fa-2x", " Recibo", "BotaoAzul")->onClick([this] { reciboClick(); });
    pix = button("pix", "fa fa-qrcode fa-2x", " PIX", "BotaoVerde")->onClick([this] { pixClick(); });
    carne = button("carne", "fa fa-book fa-2x", " Carnê", "BotaoAzulEscuro")->onClick([this] { carneClick(); });
    termo = button("termo", "fa fa-file-text-o fa-2x", " Termo de cancelamento", "BotaoVermelho")->width(120)
                ->visible(false)->onClick([this] { termoClick(); });

    // These names must match the column aliases of the select in atualiza. parcela, situacao,
    // devido and avencer come from the query as empty or zero placeholders and are filled in row
    // by row afterwards.
    qparcela.addKey("codigo");
    qparcela.addInteger("numero");
    qparcela.addText("parcela", 12);
    qparcela.addDate("vencimento").setDisplayFormat("dd/mm/yyyy");
    qparcela.addDecimal("valor", 2).setDisplayFormat("#,##0.00");
    qparcela.addDecimal("recebido", 2).setDisplayFormat("#,##0.00");
    qparcela.addText("situacao", 40);
    qparcela.addDecimal("devido", 2).setDisplayFormat("#,##0.00");
    qparcela.addDecimal("avencer", 2).setDisplayFormat("#,##0.00");
    qparcela.setReadOnly(true);

    // codigo here is the receipt number, not the key of a payment row, because the query groups
    // the payments of one receipt into a single row. reciboSelecionado and the locate calls depend
    // on that.
    qrecebimento.addKey("codigo");
    qrecebimento.addDate("data").setDisplayFormat("dd/mm/yyyy");
    qrecebimento.addText("parcelas", 200);
    qrecebimento.addDecimal("total", 2).setDisplayFormat("#,##0.00");
    qrecebimento.addDecimal("encargos", 2).setDisplayFormat("#,##0.00");
    qrecebimento.addDecimal("dispensado", 2).setDisplayFormat("#,##0.00");
    qrecebimento.addText("forma", 30);
    qrecebimento.addText("login", 50);
    // Wide enough for the whole reversal sentence: 30 characters of fixed text and date, a login
    // of up to 50 and a reason of up to 500 make 580.
    qrecebimento.addText("situacao", 600);
    qrecebimento.setReadOnly(true);

    // Settings shared by the two grids. Row selection matters beyond looks, since the buttons act
    // on the current row of the dataset behind the grid.
    const auto grade = [this](TUniDBGrid* g) {
        g->SetReadOnly(true);
        g->SetRowSelect(true);
        g->SetTitles(true);
        g->SetLines(true, true);
        g->SetColumnResize(true);
        g->SetPageSize(50);
        g->SetLoadMask("Carregando dados...");
    };
    lbparcelas = make<TUniLabel>(this, "lbparcelas")->align(alTop)->height(22)->margins(10, 4, 10, 0)->bold()
                     ->caption("Parcelas");
    gridParcelas = make<TUniDBGrid>(this, "gridParcelas")->align(alTop)->height(230)->margins(10, 2, 10, 4)
                       ->dataSource(&DataSource1)->label("Parcelas");
    grade(gridParcelas);
    for (const auto& [field, title, width] : std::initializer_list<std::tuple<const char*, const char*, int>>{
             {"parcela", "Nº", 70},
             {"vencimento", "Vencimento", 100},
             {"valor", "Valor", 105},
             {"recebido", "Recebido (principal)", 130},
             {"situacao", "Situação", 170},
             {"devido", "Devido hoje", 115},
             {"avencer", "A vencer", 105},
         })
        gridParcelas->AddColumn(field, title, width);
    // Money columns are right-aligned, titles included, so that the decimal places line up.
    for (const char* f : {"valor", "recebido", "devido", "avencer"}) {
        gridParcelas->ColumnByField(f)->Alignment = taRightJustify;
        gridParcelas->ColumnByField(f)->TitleAlignment = taRightJustify;
    }
    // Colours a row by its computed situation. rfind with position 0 tests only the start of the
    // text, so an overdue label matches whatever follows "Vencida", while the paid and cancelled
    // labels must match in full. Rows with any other situation keep the default colour.
    gridParcelas->OnDrawColumnCell = [](int, TUniDBGridColumn*, TUniCellAttribs& a) {
        const std::string s = a.Value("situacao");
        if (s.rfind("Vencida", 0) == 0) a.FontColor = rgb(170, 0, 0);
        else if (s == "Paga") a.FontColor = rgb(21, 87, 36);
        else if (s == fin::kRotuloParcelaCancelada) a.FontColor = rgb(128, 128, 128);
    };

    lbrecebimentos = make<TUniLabel>(this, "lbrecebimentos")->align(alTop)->height(22)->margins(10, 4, 10, 0)->bold()
                         ->caption("Recebimentos");
    gridRecebimentos = make<TUniDBGrid>(this, "gridRecebimentos")->align(alClient)->margins(10, 2, 10, 10)
                           ->dataSource(&DataSource2)->label("Recebimentos");
    grade(gridRecebimentos);
    for (const auto& [field, title, width] : std::initializer_list<std::tuple<const char*, const char*, int>>{
             {"codigo", "Recibo", 70},
             {"data", "Data", 95},
             {"parcelas", "Parcelas", 130},
             {"total", "Valor", 105},
             {"encargos", "Multa e juros", 110},
             {"dispensado", "Dispensado", 100},
             {"forma", "Forma", 130},
             {"login", "Usuário", 100},
             {"situacao", "Situação", 320},
         })
        gridRecebimentos->AddColumn(field, title, width);
    for (const char* f : {"total", "encargos", "dispensado"}) {
        gridRecebimentos->ColumnByField(f)->Alignment = taRightJustify;
        gridRecebimentos->ColumnByField(f)->TitleAlignment = taRightJustify;
    }
    // The query writes a text in situacao only for a receipt that has been reversed, so any text
    // at all is enough to draw the row in light red.
    gridRecebimentos->OnDrawColumnCell = [](int, TUniDBGridColumn*, TUniCellAttribs& a) {
        if (!a.Value("situacao").empty()) a.FontColor = rgb(255, 128, 128);
    };

    OnShow = [this] { UniFormShow(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void TFormFinanceiro::UniFormShow() { atualiza(); }

void TFormFinanceiro::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

// Reads the contract again and rebuilds the captions and both lists from it. It runs on every show
// and after each dialog that can write, so dados_, which the button handlers test, is as recent as
// the rows on screen. Reopening the queries loses the selected row, so callers that need it must
// locate it again afterwards.
void TFormFinanceiro::atualiza() {
    session::TUniMainModule& mm = UniMainModule();
    dados_ = fin::lerContrato(*mm.conexao, contrato);
    const fin::Contrato& c = dados_;
    if (!c.existe) {
        lbcontrato->SetCaption("Contrato " + std::to_string(contrato) + " não encontrado");
        lbtotais->SetCaption("");
    } else {
        lbcontrato->SetCaption("Contrato " + std::to_string(c.codigo) + " — " + c.cliente +
                               (c.cpf.empty() ? "" : " (CPF " + c.cpf + ")") + " — pacote " + c.pacote +
                               (c.status == "C" ? " — CANCELADO" : ""));
        lbtotais->SetCaption(totais(c));
    }
    // Visibility is set on every refresh, in both directions, because the same form may be shown
    // for another contract whose settlement state differs.
    termo->SetVisible(c.existe && c.acertado);
    // The first case that applies wins. A settled cancellation comes before the checks on
    // instalments, so a cancelled contract shows its settlement and not a request to generate
    // them. The sum check catches a schedule that no longer fits the price: instalments adding up
    // to R$ 900,00 on a contract of R$ 1.000,00 bring the warning.
    if (c.existe && c.acertado)
        lbaviso->SetCaption(acertoDe(session::cancelamento::lerRegistro(*mm.conexao, contrato)));
    else if (c.existe && c.parcelas.empty())
        lbaviso->SetCaption("Contrato sem parcelas: a marca Pago segue como está. Use Gerar parcelas para criar as "
                            "parcelas.");
    else if (c.existe && c.somaParcelas() != c.total())
        lbaviso->SetCaption("Atenção! As parcelas somam " + reais(c.somaParcelas()) + " e o contrato vale " +
                            reais(c.total()) + ": gere as parcelas de novo.");
    else
        lbaviso->SetCaption("");

    const int total = totalParcelas(c);
    qparcela.close();
    // The literals '' and 0.00 only create the columns. Their values depend on today's date and on
    // the contract's fine and interest rates, and are worked out below with the same functions the
    // rest of the program uses.
    qparcela.setSql("select codigo, numero, '' as parcela, vencimento, valor, recebido, '' as situacao, 0.00 as devido, "
                    "0.00 as avencer from parcela where contrato = :contrato order by numero");
    qparcela.paramByName("contrato").setInteger(contrato);
    qparcela.open();
    for (std::size_t i = 0; i < qparcela.recordCount() && i < c.parcelas.size(); ++i) {
        // Both read in the number's order; the codes say which is which.
        const auto codigo = qparcela.valueAt(i, qparcela.fieldIndex("codigo")).num;
        // The rows and c.parcelas come from two separate reads, so a row is matched by code and
        // not by position. A row whose code is not in the contract read keeps its placeholders.
        for (const fin::ParcelaAberta& p : c.parcelas) {
            if (p.codigo != codigo) continue;
            qparcela.setComputedValue(i, "parcela", db::Datum::text(nomeParcela(p.numero, total)));
            qparcela.setComputedValue(i, "situacao", db::Datum::text(fin::situacao(p, c.hoje)));
            // Due up to today, with its charges; what falls due later is "A vencer".
            const bool vencida = p.vencimento <= c.hoje;
            // An open instalment fills just one of the two money columns. With R$ 100,00 open and
            // a due date of yesterday or today, devido gets that amount with any charges and
            // avencer gets 0; due tomorrow, devido is 0 and avencer is R$ 100,00, without charges.
            // A paid one shows 0 in both.
            const fin::Centavos devido =
                p.aberto() > 0 && vencida ? fin::devidoNoDia(p, c.multaPct, c.jurosPct, c.hoje) : 0;
            qparcela.setComputedValue(i, "devido", db::Datum::decimal(fin::decimal(devido)));
            qparcela.setComputedValue(i, "avencer",
                                      db::Datum::decimal(fin::decimal(p.aberto() > 0 && !vencida ? p.aberto() : 0)));
        }
    }
    // Puts the cursor on the first instalment, so that the PIX button has a current row to work on
    // straight after a refresh.
    qparcela.first();

    qrecebimento.close();
    // One row per receipt. The outer query takes only original payments (estorno is null), so a
    // reversal doesn't change the receipt's totals; the reversal rows are read by the inner
    // select, which only builds the sentence for situacao. A receipt covering the down payment and
    // instalment 2 lists "Entrada, 2", and a payment with no matching instalment shows "-".
    // Without reversal rows, the having clause leaves situacao null, which the row colour and
    // estornarClick take as "not reversed".
    qrecebimento.setSql(
        "select g.recibo as codigo, min(g.data) as data, group_concat(if(p.numero is null, '-', if(p.numero = 0, "
        "'Entrada', p.numero)) order by p.numero separator ', ') as parcelas, sum(g.valor + g.multa + g.juros) as "
        "total, sum(g.multa + g.juros) as encargos, sum(g.multa_dispensada + g.juros_dispensado) as dispensado, "
        "min(g.forma) as forma, min(u.login) as login, (select concat('Estornado em ', date_format(min(e.data), "
        "'%d/%m/%Y'), ' por ', coalesce(min(eu.login), ''), ': ', min(e.motivo)) from pagamento e left join usuario eu "
        "on eu.codigo = e.usuario where e.recibo = g.recibo and e.contrato = g.contrato and e.estorno is not null "
        "having count(*) > 0) as situacao from pagamento g left join parcela p on p.codigo = g.parcela left join "
        "usuario u on u.codigo = g.usuario where g.contrato = :contrato and g.estorno is null group by g.recibo, "
        "g.contrato order by g.recibo desc");
    qrecebimento.paramByName("contrato").setInteger(contrato);
    qrecebimento.open();
}

// Returns 0 when the list is closed, empty or has no current row. Callers treat 0 as "nothing
// selected", so it must never stand for a real receipt.
std::int32_t TFormFinanceiro::reciboSelecionado() const {
    const db::Dataset& q = qrecebimento;
    if (!q.active() || q.isEmpty() || q.recNo() == db::Dataset::npos) return 0;
    return q.fieldByName("codigo").asInteger();
}

// Works from the contract as last read by atualiza. A contract that was not found is ignored
// without a message, since the caption already says so; a cancelled one gets an explanation.
void TFormFinanceiro::gerarClick() {
    if (!dados_.existe) return;
    if (dados_.status == "C") {
        ShowMessage("Atenção! O contrato está cancelado: não se geram parcelas.");
        return;
    }
    TFormGerarParcelas* f = FormGerarParcelas();
    f->contrato = contrato;
    f->ShowModal();
    // The refresh runs whether the dialog was confirmed or not, so its result need not be examined
    // here.
    atualiza();
}

void TFormFinanceiro::receberClick() {
    if (!dados_.existe) return;
    if (dados_.status == "C") {
        ShowMessage("Atenção! O contrato está cancelado: não se recebe por ele.");
        return;
    }
    // A payment is recorded against instalments, so a contract without them has nothing to be
    // paid.
    if (dados_.parcelas.empty()) {
        ShowMessage("Atenção! Gere as parcelas do contrato antes de receber.");
        return;
    }
    TFormReceber* f = FormReceber();
    f->contrato = contrato;
    f->ShowModal();
    // The dialog sets _recibo to 0 when shown and to the receipt number only once the payment is
    // stored. Zero therefore covers Cancelar, Esc and a refusal that the user gave up on.
    const std::int32_t numero = f->_recibo;
    atualiza();
    if (numero == 0) return;
    // Must come after atualiza, which reopens the list, and before reciboClick, which prints
    // whichever receipt is selected. Without it, a "yes" below could print another receipt.
    qrecebimento.locate("codigo", db::Datum::integer(numero));
    if (MessageDlg("Recebimento registrado (recibo " + std::to_string(numero) + "). Deseja imprimir o recibo?",
                   mtConfirmation, mbYesNo) == mrYes)
        reciboClick();
}

// Refusals go from the contract to the row: a settled cancellation bars every reversal whatever is
// selected, then a receipt must be selected, then it must not have been reversed already.
void TFormFinanceiro::estornarClick() {
    if (dados_.acertado) {
        ShowMessage(fin::kEstornoDeAcertado);
        return;
    }
    const std::int32_t numero = reciboSelecionado();
    if (numero == 0) {
        ShowMessage("Atenção! Selecione o recebimento a estornar.");
        return;
    }
    if (!qrecebimento.fieldByName("situacao").isNull() && !qrecebimento.fieldByName("situacao").asString().empty()) {
        ShowMessage("Atenção! Este recebimento já foi estornado.");
        return;
    }
    TFormEstorno* f = FormEstorno();
    f->contrato = contrato;
    f->recibo = numero;
    // This text identifies the receipt both in the dialog and in the request shown to the
    // supervisor, so it is taken from the selected row before the refresh below replaces the list.
    f->descricao = "Recibo " + std::to_string(numero) + " de R$ " + qrecebimento.fieldByName("total").displayText() +
                   " em " + qrecebimento.fieldByName("data").displayText() + " (" +
                   qrecebimento.fieldByName("parcelas").asString() + ")";
    f->ShowModal();
    atualiza();
    // Selects the same receipt again after the reload, so the user sees its new situation.
    qrecebimento.locate("codigo", db::Datum::integer(numero));
}

void TFormFinanceiro::reciboClick() {
    const std::int32_t numero = reciboSelecionado();
    if (numero == 0) {
        ShowMessage("Atenção! Selecione o recebimento do recibo.");
        return;
    }
    reports::mostrarRecibo(numero);
}

void TFormFinanceiro::pixClick() {
    const db::Dataset& q = qparcela;
    if (!q.active() || q.isEmpty() || q.recNo() == db::Dataset::npos) {
        ShowMessage("Atenção! Selecione a parcela do PIX.");
        return;
    }
    // The instalment is passed on by its number within the contract, not by its key, and so the
    // number always travels together with contrato.
    const int numero = q.fieldByName("numero").asInteger();
    // Refused here (cancelled, paid, no key) with the message, before the dialog opens.
    (void)session::pix::daParcela(*UniMainModule().conexao, contrato, numero);
    // Only the two identifying numbers are handed over. The dialog works out the amount and code
    // itself when shown, so the result of the check above is dropped.
    TFormPix* f = FormPix();
    f->contrato = contrato;
    f->numero = numero;
    f->ShowModal();
}

void TFormFinanceiro::carneClick() {
    if (!dados_.existe) return;
    reports::mostrarCarne(contrato);
}

void TFormFinanceiro::termoClick() {
    // The button is hidden unless the contract is settled, but the condition is tested here as
    // well, so that the handler does not depend on what is visible.
    if (!dados_.existe || !dados_.acertado) return;
    reports::mostrarTermoCancelamento(contrato);
}

void TFormFinanceiro::fecharClick() { Close(); }

// ---- PIX ----

TFormPix* FormPix() { return instance<TFormPix>(); }

TFormPix::TFormPix() {
    dialogo(this, "PIX", 640);
    const TitleBar bar = titleBar(this, "PIX", {.height = 50});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    lbparcela = make<TUniLabel>(this, "lbparcela")->align(alTop)->height(40)->margins(12, 8, 12, 0)->bold();
    lbvalor = make<TUniLabel>(this, "lbvalor")->align(alTop)->height(40)->margins(12, 4, 12, 0)->bold()
                  ->fontColor(rgb(21, 87, 36));
    qrcode = make<TUniImage>(this, "qrcode")->align(alTop)->height(260)->margins(12, 4, 12, 0)
                 ->label("QR code do PIX");
    qrcode->SetCenter(true);
    lbcodigo = rotulo(this, "lbcodigo", "PIX copia e cola");
    // Read-only, because copiarClick copies whatever this field holds, and it has to stay equal to
    // the code drawn in the image.
    codigo = make<TUniMemo>(this, "codigo")->align(alTop)->height(80)->margins(12, 2, 12, 0)->readOnly()
                 ->label("PIX copia e cola");
    botoes = make<TUniContainerPanel>(this, "botoes")->align(alBottom)->height(70);
    fechar = make<TUniButton>(botoes, "fechar")->align(alRight)->width(110)->margins(5)
                 ->caption(iconCaption("fa fa-close fa-2x", " Fechar"))->fontColor(clWhite)->cls("BotaoVermelho")
                 ->onClick([this] { Close(); });
    copiar = make<TUniButton>(botoes, "copiar")->align(alRight)->width(130)->margins(5)
                 ->caption(iconCaption("fa fa-copy fa-2x", " Copiar código"))->fontColor(clWhite)->cls("BotaoVerde")
                 ->onClick([this] { copiarClick(); });
    OnShow = [this] { UniFormShow(); };
}

// Computes the PIX data again at every show, so the amount belongs to the day named in the
// caption. With no days late, the caption gives the plain value; 1 day late reads "1 dia" and 3
// read "3 dias", with the charges included in the amount.
void TFormPix::UniFormShow() {
    const session::pix::PixParcela p = session::pix::daParcela(*UniMainModule().conexao, contrato, numero);
    lbparcela->SetCaption("Contrato " + std::to_string(contrato) + ", parcela " + p.parcela + ", vencimento " +
                          p.vencimento.text() + ".");
    lbvalor->SetCaption(p.diasAtraso > 0 ? "Valor em " + p.dia.text() + ", com multa e juros de " +
                                               std::to_string(p.diasAtraso) + (p.diasAtraso == 1 ? " dia" : " dias") +
                                               " de atraso: " + reais(p.valor)
                                         : "Valor: " + reais(p.valor) + " (em " + p.dia.text() + ")");
    // The image and the text field are filled from the same p.codigo, so scanning and pasting lead
    // to the same payment.
    qrcode->LoadFromBytes(reports::pngDoQr(session::pix::qr(p.codigo), 5));
    codigo->SetText(p.codigo);
}

void TFormPix::copiarClick() {
    CopyToClipboard(codigo->Text());
    ShowMessage("Código PIX copiado: cole-o na mensagem ao cliente.");
}

// ---- Gerar parcelas ----

TFormGerarParcelas* FormGerarParcelas() { return instance<TFormGerarParcelas>(); }

TFormGerarParcelas::TFormGerarParcelas() {
    dialogo(this, "Gerar parcelas", 480);
    const TitleBar bar = titleBar(this, "Gerar parcelas", {.height = 50});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    lbinfo = make<TUniLabel>(this, "lbinfo")->align(alTop)->height(40)->margins(12, 8, 12, 0)->fontColor(clGray);
    lbentrada = rotulo(this, "lbentrada", "Entrada (R$)");
    entrada = make<TUniFormattedNumberEdit>(this, "entrada")->align(alTop)->height(32)->margins(12, 2, 12, 0)
                  ->decimals(2)->decimalSeparator(',')->alignment(taRightJustify)->label("Entrada (R$)");
    lbvencimentoEntrada = rotulo(this, "lbvencimentoEntrada", "Vencimento da entrada");
    vencimentoEntrada = make<TUniDateTimePicker>(this, "vencimentoEntrada")->align(alTop)->height(32)
                            ->margins(12, 2, 12, 0)->label("Vencimento da entrada");
    lbquantidade = rotulo(this, "lbquantidade", "Número de parcelas mensais");
    quantidade = make<TUniNumberEdit>(this, "quantidade")->align(alTop)->height(32)->margins(12, 2, 12, 0)
                     ->decimals(0)->alignment(taRightJustify)->label("Número de parcelas mensais");
    lbvencimento = rotulo(this, "lbvencimento", "Primeiro vencimento");
    vencimento = make<TUniDateTimePicker>(this, "vencimento")->align(alTop)->height(32)->margins(12, 2, 12, 0)
                     ->label("Primeiro vencimento");
    // poeBotoes fills confirmar and cancelar, so the two handlers below can only be assigned after
    // it.
    poeBotoes(this, botoes, confirmar, cancelar);
    confirmar->OnClick = [this] { confirmarClick(); };
    cancelar->OnClick = [this] { Close(); };
    OnShow = [this] { UniFormShow(); };
    SetActiveControl(entrada);
}

// Resets the dialog for the contract set by the caller. _cancelado starts as true and is cleared
// only after the schedule has been written, so every other way out counts as cancelled without
// further code.
void TFormGerarParcelas::UniFormShow() {
    _cancelado = true;
    const fin::Contrato c = fin::lerContrato(*UniMainModule().conexao, contrato);
    fin::Centavos pago = 0;
    // Each instalment counts for no more than its own value: R$ 120,00 received on an instalment
    // of R$ 100,00 adds R$ 100,00. On a contract of R$ 1.000,00 with R$ 300,00 counted this way,
    // the label announces R$ 700,00 to be split.
    for (const fin::ParcelaAberta& p : c.parcelas) pago += std::min(p.recebido, p.valor);
    lbinfo->SetCaption("Contrato " + std::to_string(contrato) + ": " + reais(c.total()) + ", a parcelar " +
                       reais(c.total() - pago) + ". O que já foi recebido fica como está.");
    entrada->SetDecimalValue(fin::decimal(0));
    vencimentoEntrada->SetDateTime(c.hoje);
    // Left blank and not at a default, so the user has to state the number of instalments;
    // confirmarClick refuses a blank.
    quantidade->SetText("");
    vencimento->SetDateTime(fin::somaMeses(c.hoje, 1));
}

// Checks the input first, then asks the questions, then calls in a supervisor if needed, and
// writes last. Every return before fin::gerarParcelas leaves the dialog open with its fields
// intact and nothing stored.
void TFormGerarParcelas::confirmarClick() {
    session::TUniMainModule& mm = UniMainModule();
    const fin::Centavos valorEntrada = fin::centavos(entrada->DecimalValue());
    // Rescaling to zero decimals makes units the whole number itself, so it can be compared with 1
    // and 120 and later converted to int without loss.
    const db::Decimal q = quantidade->DecimalValue().rescaled(0);
    if (quantidade->IsBlank() || q.units < 1 || q.units > 120) {
        ShowMessage("Atenção! O número de parcelas deve ser de 1 a 120.");
        return;
    }
    const db::Date primeiro = vencimento->DateTime();
    if (primeiro.serial <= 0) {
        ShowMessage("Atenção! Informe o primeiro vencimento.");
        return;
    }
    // Read again at this moment and not kept from the time of showing, so the departure, the
    // existing instalments and the debt tested below are current even if the dialog stayed open
    // for long.
    const fin::Contrato c = fin::lerContrato(*mm.conexao, contrato);
    if (c.saida) {
        // Without a date for the down payment, today stands in for it when due dates are compared
        // with the departure.
        const db::Date entradaEm = vencimentoEntrada->DateTime().serial > 0 ? vencimentoEntrada->DateTime() : c.hoje;
        const fin::AposSaida a =
            fin::vencemAposSaida(valorEntrada > 0, entradaEm, static_cast<int>(q.units), primeiro, c.saida->date());
        // A warning only; the user may go ahead. The wording follows the count: one late
        // instalment reads "1 parcela vence ... , em" and its date, while three read "3 parcelas
        // vencem ... ; a última em" and the date of the last. A package without a departure date
        // skips the whole test.
        if (a.parcelas > 0 &&
            MessageDlg("Atenção! " + std::to_string(a.parcelas) +
                           (a.parcelas == 1 ? " parcela vence" : " parcelas vencem") + " depois da saída do pacote (" +
                           session::viagem::texto(c.saida) + ")" + (a.parcelas == 1 ? ", em " : "; a última em ") +
                           a.ultima.text() + ". Deseja gerar as parcelas assim mesmo?",
                       mtConfirmation, mbYesNo) != mrYes)
            return;
    }
    if (!c.parcelas.empty() &&
        MessageDlg("Deseja substituir as parcelas em aberto deste contrato?", mtConfirmation, mbYesNo) != mrYes)
        return;
    // Over payments or instalments due, a new schedule rewrites what is owed: a supervisor's word.
    std::int32_t autorizadoPor = 0;
    if (fin::novasParcelasPrecisamSupervisor(c.parcelas, c.hoje)) {
        const auto sup = pedeAutorizacao("gerar novas parcelas sobre parcelas com recebimentos ou já vencidas (devido "
                                         "hoje: " + reais(c.devidoHoje()) + ")");
        // Closing the supervisor's dialog abandons the confirmation. When no supervisor is needed,
        // autorizadoPor goes on as 0, meaning that nobody authorised it.
        if (!sup) return;
        autorizadoPor = sup->codigo;
    }
    fin::gerarParcelas(*mm.conexao, contrato, valorEntrada, static_cast<int>(q.units), primeiro, mm._usuario,
                       vencimentoEntrada->DateTime(), autorizadoPor);
    _cancelado = false;
    Close();
}

// ---- Receber ----

TFormReceber* FormReceber() { return instance<TFormReceber>(); }

TFormReceber::TFormReceber() {
    dialogo(this, "Receber", 600);
    // Replaces the 460-pixel width given by dialogo, since this form has two columns: the input
    // fields on the left, and the instalments with the preview on the right.
    SetClientSize(760, 610);
    const TitleBar bar = titleBar(this, "Receber", {.height = 50});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    lbdevido = make<TUniLabel>(this, "lbdevido")->align(alTop)->height(40)->margins(12, 8, 12, 0)->bold();
    poeBotoes(this, botoes, confirmar, cancelar);

    campos = make<TUniContainerPanel>(this, "campos")->align(alLeft)->width(330);
    campos->SetAutoScroll(true);
    // A generic lambda, so that each control keeps its own type and the chain can go on with calls
    // that only that type has, such as decimals or maxLength.
    const auto caixa = [](auto* c) { return c->align(alTop)->height(32)->margins(12, 2, 12, 0); };
    lbvalor = rotulo(campos, "lbvalor", "Valor recebido (R$)");
    // Typing an amount only redraws the preview. Were this wired to propostaChange like the date,
    // the waivers and the discount, clearing the field would at once put the proposal back,
    // because a blank amount is always replaced there.
    valor = caixa(make<TUniFormattedNumberEdit>(campos, "valor"))->decimals(2)->decimalSeparator(',')
                ->alignment(taRightJustify)->label("Valor recebido (R$)")->onChange([this] { valorChange(); });
    lbdata = rotulo(campos, "lbdata", "Data do recebimento");
    data = caixa(make<TUniDateTimePicker>(campos, "data"))->label("Data do recebimento")
               ->onChange([this] { propostaChange(); });
    lbforma = rotulo(campos, "lbforma", "Forma de pagamento");
    forma = caixa(make<TUniComboBox>(campos, "forma"))->label("Forma de pagamento");
    dispensarMulta = make<TUniCheckBox>(campos, "dispensarMulta")->align(alTop)->height(24)->margins(12, 8, 12, 0)
                         ->caption("Dispensar a multa")->onClick([this] { propostaChange(); });
    dispensarJuros = make<TUniCheckBox>(campos, "dispensarJuros")->align(alTop)->height(24)->margins(12, 2, 12, 0)
                         ->caption("Dispensar os juros")->onClick([this] { propostaChange(); });
    lbdesconto = rotulo(campos, "lbdesconto", "Desconto (R$)");
    desconto = caixa(make<TUniFormattedNumberEdit>(campos, "desconto"))->decimals(2)->decimalSeparator(',')
                   ->alignment(taRightJustify)->label("Desconto (R$)")->onChange([this] { propostaChange(); });
    lbmotivoDesconto = rotulo(campos, "lbmotivoDesconto", "Motivo do desconto");
    motivoDesconto = caixa(make<TUniEdit>(campos, "motivoDesconto"))->maxLength(300)->label("Motivo do desconto");
    lbobservacao = rotulo(campos, "lbobservacao", "Observação");
    observacao = caixa(make<TUniEdit>(campos, "observacao"))->maxLength(500)->label("Observação");

    lado = make<TUniContainerPanel>(this, "lado")->align(alClient);
    lbparcelas = rotulo(lado, "lbparcelas", "Parcelas que o pagamento quita");
    parcelas = make<TUniContainerPanel>(lado, "parcelas")->align(alTop)->height(170)->margins(12, 2, 12, 0);
    parcelas->SetAutoScroll(true);
    lbprevia = rotulo(lado, "lbprevia", "Prévia do recebimento");
    lbproposta = make<TUniMemo>(lado, "lbproposta")->align(alClient)->margins(12, 2, 12, 4)->readOnly()
                     ->label("Prévia do recebimento");
    // Keeps the preview out of the Tab order, so the keyboard moves between the fields that take
    // input.
    lbproposta->SetTabStop(false);

    confirmar->OnClick = [this] { confirmarClick(); };
    cancelar->OnClick = [this] { Close(); };
    OnShow = [this] { UniFormShow(); };
    SetActiveControl(valor);
}

// Reads the contract and rebuilds what depends on it: the captions, the instalment ticks and the
// list of payment forms. The amount, date, waivers and notes are left alone, which is why
// confirmarClick can also call it after a refusal without losing them.
void TFormReceber::le() {
    dados_ = fin::lerContrato(*UniMainModule().conexao, contrato);
    lbdevido->SetCaption("Devido hoje (vencidas e do dia, com multa e juros): " + reais(dados_.devidoHoje()) +
                         ". A vencer: " + reais(dados_.aVencer()) + ". Saldo do contrato: " + reais(dados_.saldo()) +
                         "." + (dados_.credito > 0 ? " Crédito do cliente: " + reais(dados_.credito) + "." : ""));
    // A tick for every open instalment, oldest first, all ticked; the ticks of a reading before go.
    for (auto& [codigo, marca] : marcas_) parcelas->destroyChild(marca);
    // marcas_ holds plain pointers to the boxes destroyed just above, so it must be emptied before
    // anything reads it. The old boxes also have to go first because the new ones take the same
    // names, built from the instalment number.
    marcas_.clear();
    const int total = totalParcelas(dados_);
    for (const fin::ParcelaAberta& p : fin::abertasEmOrdem(dados_.parcelas)) {
        const int dias = fin::diasAtraso(p.vencimento, dados_.hoje);
        const std::string nome = p.numero == 0 ? std::string("Entrada") : "Parcela " + nomeParcela(p.numero, total);
        TUniCheckBox* marca =
            make<TUniCheckBox>(parcelas, "parcela" + std::to_string(p.numero))->align(alTop)->height(36)
                ->margins(4, 2, 4, 0)->checked(true)
                ->caption(nome + ", vencimento " + p.vencimento.text() + ": " + reais(p.aberto()) +
                          (dias > 0 ? " (vencida há " + std::to_string(dias) + (dias == 1 ? " dia)" : " dias)") : ""))
                ->onClick([this] { propostaChange(); });
        // Pairs the instalment's code with its box; recebimento turns the ticked boxes back into
        // codes through this list.
        marcas_.emplace_back(p.codigo, marca);
    }
    // Credit is offered as a payment form only while the client has some. The earlier choice is
    // looked up by its text, not its position, because the list may have changed length. If credit
    // was chosen and is no longer there, the index becomes -1 and the user has to choose again.
    std::vector<std::string> formas = fin::formasPagamento();
    if (dados_.credito > 0) formas.push_back(fin::kFormaCredito);
    const std::string escolhida = forma->ItemIndex() >= 0 ? forma->Text() : std::string();
    forma->SetItems(formas);
    const auto at = std::find(formas.begin(), formas.end(), escolhida);
    forma->SetItemIndex(at == formas.end() ? -1 : static_cast<int>(at - formas.begin()));
}

// Brings the dialog back to its initial state. The form choice is cleared before le, which would
// otherwise preserve it, and the date is set after le, because dados_.hoje comes from that
// reading.
void TFormReceber::UniFormShow() {
    _recibo = 0;
    // -1 marks that nothing has been proposed yet, so the first propostaChange writes its figure
    // over whatever amount an earlier showing left in the field.
    proposto_ = -1;
    // This dialog's request: confirmed again (after a failure that left its outcome unknown, say),
    // it is recognised and not recorded twice.
    pedido_ = server::randomHex(16);
    forma->SetItemIndex(-1);
    le();
    data->SetDateTime(dados_.hoje);
    dispensarMulta->SetChecked(false);
    dispensarJuros->SetChecked(false);
    desconto->SetText("");
    motivoDesconto->SetText("");
    observacao->SetText("");
    propostaChange();
}

// Gathers the fields into one request, used by the proposal, the preview and the confirmation
// alike, so all three see the same input. It returns nothing when an amount cannot be read as
// money. The authorisation and the request identifier are not set here; confirmarClick adds them.
std::optional<fin::Recebimento> TFormReceber::recebimento() {
    fin::Recebimento r;
    try {
        r.valor = fin::centavos(valor->DecimalValue());
        // A blank discount means none, not an invalid input.
        r.desconto = desconto->IsBlank() ? 0 : fin::centavos(desconto->DecimalValue());
    } catch (const db::InvalidValue&) {
        return std::nullopt;
    }
    // A missing date is passed on as an empty one. The proposal and the preview use today in its
    // place.
    r.data = data->DateTime().serial > 0 ? data->DateTime() : db::Date{};
    r.forma = forma->ItemIndex() >= 0 ? forma->Text() : std::string();
    r.observacao = observacao->Text();
    r.motivoDesconto = motivoDesconto->Text();
    r.dispensa = {dispensarMulta->Checked(), dispensarJuros->Checked()};
    for (const auto& [codigo, marca] : marcas_)
        if (marca->Checked()) r.parcelas.push_back(codigo);
    // None ticked is none, not all.
    if (r.parcelas.empty()) r.parcelas.push_back(0);
    // Taken from the same dados_ that the ticks and figures were built from, so the request states
    // which reading of the contract the user was looking at.
    r.versao = dados_.versao();
    return r;
}

// Works out the amount due for the ticked instalments, day, waivers and discount, and offers it in
// the amount field. Suppose R$ 300,00 was proposed: if an instalment is unticked and the new
// figure is R$ 200,00, the field follows; if the user had typed R$ 150,00, it stays. The preview
// is redrawn in either case.
void TFormReceber::propostaChange() {
    const auto r = recebimento();
    if (r) {
        const db::Date dia = r->data.serial > 0 ? r->data : dados_.hoje;
        const fin::Centavos nova = fin::proposta(fin::escolhidas(dados_.parcelas, r->parcelas), dados_.multaPct,
                                                 dados_.jurosPct, dia, r->dispensa, r->desconto);
        // An amount the seller typed himself stays; the one proposed before follows the change.
        if (proposto_ < 0 || valor->IsBlank() || r->valor == proposto_) {
            // The field and proposto_ have to change together. If proposto_ kept the old figure,
            // the next change would take the proposal for an amount typed by the user and stop
            // updating it.
            valor->SetDecimalValue(fin::decimal(nova));
            proposto_ = nova;
        }
    }
    mostraPrevia();
}

void TFormReceber::valorChange() { mostraPrevia(); }

// Describes what confirming would do without storing anything. It chooses and distributes with the
// same functions and the same dados_ as confirmarClick. Input that can't be previewed gives an
// empty text or one explanatory sentence in place of figures.
void TFormReceber::mostraPrevia() {
    const auto r = recebimento();
    if (!r) {
        lbproposta->SetText("");
        return;
    }
    const db::Date dia = r->data.serial > 0 ? r->data : dados_.hoje;
    // A day the receipt could not have: its window instead of figures for it.
    if (const std::string fora = datas::recusa(dia, datas::recebimentos(dados_.data, dados_.hoje), "A data do recebimento");
        !fora.empty()) {
        lbproposta->SetText(fora);
        return;
    }
    // With no box ticked the list of codes holds just 0, which selects no instalment, so the user
    // is asked to tick some.
    const std::vector<fin::ParcelaAberta> alvo = fin::escolhidas(dados_.parcelas, r->parcelas);
    if (alvo.empty()) {
        lbproposta->SetText("Marque as parcelas que o pagamento quita.");
        return;
    }
    // Splits the payment and discount over the chosen instalments. Each entry of aplicacoes is one
    // instalment the payment reaches; sobra and descontoSobra hold what could not be placed.
    const fin::Distribuicao d =
        fin::distribui(alvo, r->valor, dados_.multaPct, dados_.jurosPct, dia, r->dispensa, r->desconto);
    const int total = totalParcelas(dados_);
    std::string s;
    // Adds up what stays open on the ticked instalments: first the remainders of those reached by
    // the payment, then the full open amounts of those it does not reach.
    fin::Centavos resta = 0;
    for (const fin::Aplicacao& a : d.aplicacoes) {
        fin::Centavos aberto = 0;
        for (const fin::ParcelaAberta& p : alvo)
            if (p.codigo == a.parcela) aberto = p.aberto();
        if (!s.empty()) s += "\n";
        s += (a.numero == 0 ? std::string("Entrada") : "Parcela " + nomeParcela(a.numero, total)) +
             (a.dias > 0 ? " (vencida há " + std::to_string(a.dias) + (a.dias == 1 ? " dia)" : " dias)") : "") + ": " +
             reais(a.principal);
        if (a.cobrados.multa > 0) s += " + multa " + reais(a.cobrados.multa);
        if (a.cobrados.juros > 0) s += " + juros " + reais(a.cobrados.juros);
        if (a.desconto > 0) s += " + desconto " + reais(a.desconto);
        if (a.dispensados.multa > 0 && a.dispensados.juros > 0)
            s += " (dispensados multa " + reais(a.dispensados.multa) + " e juros " + reais(a.dispensados.juros) + ")";
        else if (a.dispensados.multa > 0)
            s += " (dispensada a multa de " + reais(a.dispensados.multa) + ")";
        else if (a.dispensados.juros > 0)
            s += " (dispensados os juros de " + reais(a.dispensados.juros) + ")";
        // What was open less what this payment settles: R$ 300,00 open with R$ 200,00 settled
        // leaves R$ 100,00 in the line, and a remainder of zero reads "quitada".
        const fin::Centavos fica = aberto - a.quitado();
        s += fica > 0 ? " — fica em aberto " + reais(fica) : " — quitada";
        resta += fica;
    }
    // Ticked instalments without an entry in aplicacoes remain open in full. Take three of R$
    // 300,00 without charges: if a payment settles the first and R$ 100,00 of the second, the loop
    // above gives R$ 200,00, the third adds R$ 300,00, and resta is R$ 500,00.
    for (const fin::ParcelaAberta& p : alvo) {
        bool paga = false;
        for (const fin::Aplicacao& a : d.aplicacoes) paga = paga || a.parcela == p.codigo;
        if (!paga) resta += p.aberto();
    }
    // The std::string is needed for the concatenation, since two character pointers can't be
    // added. The line break is left out when this is the first line of the text.
    if (d.sobra > 0)
        s += (s.empty() ? "" : "\n") + std::string("Excede o devido pelas parcelas marcadas em ") + reais(d.sobra) + ".";
    if (d.descontoSobra > 0)
        s += (s.empty() ? "" : "\n") + std::string("O desconto passa em ") + reais(d.descontoSobra) +
             " do principal que o pagamento quita.";
    // The second figure covers the whole contract, unticked instalments included: with R$ 1.200,00
    // open and R$ 400,00 settled it is R$ 800,00, even if only R$ 500,00 of that is on the ticked
    // ones.
    s += (s.empty() ? "" : "\n") + std::string("Fica em aberto: ") + reais(resta) + " nas parcelas marcadas, " +
         reais(dados_.emAberto() - d.quitado()) + " no contrato.";
    // Announces beforehand the authorisation that confirmarClick will ask for, using the same
    // test.
    const std::vector<std::string> guardas = fin::precisaSupervisor(d, *r, dados_.hoje);
    if (!guardas.empty())
        s += "\nPrecisa da autorização de um supervisor: " + session::autorizacao::descreve(guardas) + ".";
    lbproposta->SetText(s);
}

// Reads the fields afresh, refuses incomplete input, obtains any authorisation and only then
// stores the payment. Input errors come before the supervisor's dialog, so nobody is called to
// approve a request that would be turned down anyway.
void TFormReceber::confirmarClick() {
    session::TUniMainModule& mm = UniMainModule();
    std::optional<fin::Recebimento> r = recebimento();
    if (!r) return ShowMessage("Atenção! Informe o valor recebido.");
    if (const std::string recusa = fin::recusaRecebimento(*r); !recusa.empty()) return ShowMessage(recusa);
    // What forgives money is asked of a supervisor first; closing his dialog writes nothing.
    const std::vector<fin::ParcelaAberta> alvo = fin::escolhidas(dados_.parcelas, r->parcelas);
    // Distributed here again only to learn what is being forgiven; the result itself is not handed
    // to fin::receber, which gets the request and its version.
    const fin::Distribuicao d =
        fin::distribui(alvo, r->valor, dados_.multaPct, dados_.jurosPct, r->data, r->dispensa, r->desconto);
    if (const std::vector<std::string> guardas = fin::precisaSupervisor(d, *r, dados_.hoje); !guardas.empty()) {
        const auto sup = pedeAutorizacao(session::autorizacao::descreve(guardas) + " no contrato " +
                                         std::to_string(contrato));
        if (!sup) return;
        r->autorizadoPor = sup->codigo;
    }
    // The identifier stays the same for every confirmation made while this dialog is open and
    // changes at the next show, so a retry carries the one already sent.
    r->pedido = pedido_;
    const fin::Resultado res = fin::receber(*mm.conexao, contrato, *r, mm._usuario);
    if (!res.recusa.empty()) {
        // Someone else was quicker: show what is owed now, keep what was typed.
        le();
        // The preview alone is redrawn. propostaChange would replace an amount that still equals
        // the last proposal, whereas here the user's figure should remain for comparison with the
        // new debt.
        mostraPrevia();
        ShowMessage(res.recusa);
        return;
    }
    // A repeated request is not an error: the receipt stored earlier is reported, and the dialog
    // ends as it would after a new one.
    if (res.jaGravado)
        ShowMessage("Atenção! Este recebimento já estava gravado (recibo " + std::to_string(res.recibo) +
                    "): não foi gravado de novo.");
    // Set before closing because receberClick reads it as soon as ShowModal returns; a non-zero
    // number makes it select the receipt and offer to print it.
    _recibo = res.recibo;
    Close();
}

// ---- Estornar ----

TFormEstorno* FormEstorno() { return instance<TFormEstorno>(); }

TFormEstorno::TFormEstorno() {
    dialogo(this, "Estornar", 340);
    const TitleBar bar = titleBar(this, "Estornar", {.height = 50});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    lbrecibo = make<TUniLabel>(this, "lbrecibo")->align(alTop)->height(40)->margins(12, 8, 12, 0)->bold();
    lbmotivo = rotulo(this, "lbmotivo", "Motivo do estorno");
    // The limit of 500 goes together with the 600 characters of situacao in the receipts list,
    // where the reason is shown after the date and login.
    motivo = make<TUniMemo>(this, "motivo")->align(alTop)->height(90)->margins(12, 2, 12, 0)->maxLength(500)
                 ->label("Motivo do estorno");
    poeBotoes(this, botoes, confirmar, cancelar);
    confirmar->OnClick = [this] { confirmarClick(); };
    cancelar->OnClick = [this] { Close(); };
    OnShow = [this] { UniFormShow(); };
    SetActiveControl(motivo);
}

// The caption comes from descricao, which the caller has to fill before showing the dialog. The
// reason is cleared so that one written for another receipt can't be reused by accident.
void TFormEstorno::UniFormShow() {
    _cancelado = true;
    lbrecibo->SetCaption(descricao);
    motivo->SetText("");
}

void TFormEstorno::confirmarClick() {
    session::TUniMainModule& mm = UniMainModule();
    // A reason made only of spaces, tabs or line breaks counts as missing.
    if (motivo->Text().find_first_not_of(" \t\r\n") == std::string::npos) {
        ShowMessage("Atenção! Informe o motivo do estorno.");
        return;
    }
    // Unlike a payment, a reversal asks for a supervisor every time, with no prior test. Closing
    // that dialog returns to this one with the reason still typed and nothing written.
    const auto sup = pedeAutorizacao("estorno: " + descricao);
    if (!sup) return;
    // Passes both people on: the user who makes the reversal and the supervisor who allowed it.
    const fin::Resultado res = fin::estornar(*mm.conexao, contrato, recibo, motivo->Text(), mm._usuario, sup->codigo);
    // A refusal closes the dialog, since there is no input here that could be corrected and tried
    // again. _cancelado stays true, and estornarClick then reloads the lists, showing the
    // receipt's present state.
    if (!res.recusa.empty()) {
        ShowMessage(res.recusa);
        Close();
        return;
    }
    _cancelado = false;
    Close();
}

}  // namespace contracts
