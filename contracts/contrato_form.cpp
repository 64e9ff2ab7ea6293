/*
 * Runs the contract list of one travel package and starts what can be done with a contract: sale,
 * editing, printing, seats, payments, cancelling, reopening. filtrarClick copies the box and the
 * check box into fields and calls leLista, which reads the main module's qcontrato and then
 * refreshes the seat counters. The handlers act on that dataset's current row through temContrato,
 * codigoContrato and statusContrato, and read the list again after a change. Rules on status are
 * decided in the database, since the list on screen may be older than the stored row.
 */
#include "contracts/contrato_form.h"

#include "db/counts.h"

#include <initializer_list>
#include <tuple>

#include "config/settings.h"
#include "contracts/cad_contrato_form.h"
#include "contracts/cancelamento_form.h"
#include "contracts/embarque_form.h"
#include "contracts/financeiro_form.h"
#include "contracts/poltronas_form.h"
#include "db/transaction.h"
#include "packages/reserva_form.h"
#include "reports/historico_form.h"
#include "reports/relatorio_form.h"
#include "session/cancelamento.h"
#include "session/main_module.h"
#include "session/viagem.h"

namespace contracts {

using session::UniMainModule;

namespace {

// The contract's status as stored, its row locked until the transaction ends; empty when there
// is no such contract.
std::string statusTravado(db::Dataset& q, std::int32_t codigo) {
    // Call it inside a transaction: "for update" holds the row just until the transaction ends, so
    // without one the answer could be out of date before the caller writes.
    q.setSql("select status from contrato where codigo = :codigo for update");
    q.paramByName("codigo").setInteger(codigo);
    q.open();
    std::string status = q.isEmpty() ? std::string() : q.fieldByName("status").asString();
    // Closed so that the caller can give the same dataset its update statement; the lock belongs
    // to the transaction and stays.
    q.close();
    return status;
}

}  // namespace

TFormContrato* FormContrato() { return instance<TFormContrato>(); }

void mostrarContratos(std::int32_t pacote) {
    TFormContrato* f = FormContrato();
    // Set before ShowModal, because UniFormShow reads it to choose the package. Zero or less opens
    // the form with nothing chosen.
    f->pacoteInicial_ = pacote;
    f->ShowModal();
}

// A single conditional update, so no separate read of the status is needed: a cancelled contract
// matches no row and stays cancelled. Printing a finished contract again passes the condition and
// moves its finishing date to today.
void finalizaContratoImpresso(std::int32_t contrato) {
    db::Dataset& qaux = UniMainModule().qaux;
    // qaux is shared through the main module, so a result left open by earlier use is closed
    // before the SQL is replaced.
    qaux.close();
    qaux.setSql("update contrato set data_finalizado = current_date, status = \"F\" where codigo = :contrato "
                "and status <> \"C\"");
    qaux.paramByName("contrato").setInteger(contrato);
    qaux.execute();
}

// Both data sources show datasets that belong to the main module, not to this form. Other code can
// reach the same qcontrato, and its cursor is what this form takes as the selected contract.
TFormContrato::TFormContrato()
    : DataSource1(UniMainModule().qcontrato), DataSource2(UniMainModule().qlistapacote) {
    SetCaption(" :: Controle de venda de pacotes  ::");
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
    SetColor(clWhite);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Pacotes");
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;

    UniContainerPanel2 = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alTop)->height(96)->color(clWhite);
    UniGroupBox1 = make<TUniGroupBox>(UniContainerPanel2, "UniGroupBox1")->align(alLeft)->width(554)->margins(3);
    UniGroupBox1->SetBorder(false);
    UniLabel1 = make<TUniLabel>(UniGroupBox1, "UniLabel1")->bounds(8, 6, 300, 18)->caption("Selecione o pacote de viagem")
                    ->bold();
    mostrarcancelados = make<TUniCheckBox>(UniGroupBox1, "mostrarcancelados")->bounds(380, 4, 150, 20)
                            ->caption("Mostrar cancelados")->checked(false);
    combopacotes = make<TUniDBLookupComboBox>(UniGroupBox1, "combopacotes")->bounds(8, 28, 525, 30)
                       ->listSource(&DataSource2)->keyField("codigo")->listField("pacote")
                       ->label("Selecione o pacote de viagem");
    UniLabel10 = make<TUniLabel>(UniGroupBox1, "UniLabel10")->bounds(8, 64, 345, 20)->caption("...")->fontColor(clGray);
    lbsaida = make<TUniLabel>(UniGroupBox1, "lbsaida")->bounds(358, 64, 175, 20)->bold()->fontColor(clGray);

    const auto button = [this](const char* name, const char* icon, const char* label, const char* colour, int width) {
        return make<TUniButton>(UniContainerPanel2, name)->align(alLeft)->width(width)->margins(3)
            ->caption(iconCaption(icon, label))->fontColor(clWhite)->cls(colour);
    };
    filtrar = button("filtrar", "fa fa-filter fa-2x", "Filtrar", "BotaoCinza", 90)->onClick([this] { filtrarClick(); });
    financeiro = button("financeiro", "fa fa-money fa-2x", " Financeiro", "BotaoVerde", 90)
                     ->onClick([this] { financeiroClick(); });
    // Next to Filtrar, so that it stays in sight on a tablet at the bus door.
    embarque = button("embarque", "fa fa-check-square-o fa-2x", " Embarque", "BotaoAzul", 90)
                   ->onClick([this] { embarqueClick(); });
    novo = button("novo", "fa fa-plus fa-2x", "Novo Contrato", "BotaoAzulEscuro", 95)->onClick([this] { novoClick(); });
    imprimir = button("imprimir", "fa fa-print fa-2x", " Imprimir", "BotaoVerde", 90)
                   ->onClick([this] { imprimirClick(); });
    poltronas = button("poltronas", "fa fa-bus fa-2x", " Poltronas", "BotaoLaranja", 90)
                    ->onClick([this] { poltronasClick(); });
    Cancelar = button("Cancelar", "fa fa-close fa-2x", " Cancelar", "BotaoVermelho", 90)
                   ->onClick([this] { CancelarClick(); });
    reabrir = button("reabrir", "fa fa-unlock fa-2x", " Reabrir", "BotaoAmarelo", 90)
                  ->onClick([this] { reabrirClick(); });
    historico = button("historico", "fa fa-history fa-2x", " Histórico", "BotaoCinza", 90)
                    ->onClick([this] { historicoClick(); });
    fechar = button("fechar", "fa fa-sign-out fa-2x", " Fechar", "BotaoCinza", 90)->onClick([this] { fecharClick(); });

    UniContainerPanel3 = make<TUniContainerPanel>(this, "UniContainerPanel3")->align(alTop)->height(27);
    // The labels come in pairs, a title followed by its number. Atualizacaptions rewrites the
    // numbers; the titles stay as they are here.
    const auto counter = [this](const char* name, const char* caption, int width) {
        return make<TUniLabel>(UniContainerPanel3, name)->align(alLeft)->width(width)->margins(8, 5, 2, 0)
            ->caption(caption)->bold()->fontColor(clGray);
    };
    UniLabel2 = counter("UniLabel2", "Mínimo de pessoas: ", 130);
    // Shows the package's minimum number of people, whatever the name suggests; the count of
    // records is not shown here.
    qtderegistros = counter("qtderegistros", "0", 50);
    UniLabel5 = counter("UniLabel5", "Total Vagas:", 85);
    UniLabel6 = counter("UniLabel6", "0", 50);
    UniLabel8 = counter("UniLabel8", "Vendidos:", 65);
    UniLabel9 = counter("UniLabel9", "0", 50);
    UniLabel7 = counter("UniLabel7", "Em andamento:", 100);
    UniLabel11 = counter("UniLabel11", "0", 50);
    UniLabel13 = counter("UniLabel13", "Saldo:", 45);
    UniLabel14 = counter("UniLabel14", "0", 50);

    UniLabel3 = make<TUniLabel>(this, "UniLabel3")->align(alBottom)->height(22)->margins(10, 4, 10, 4)
                    ->alignment(taCenter)->font("Verdana", 11)->fontColor(rgb(108, 117, 125))->cursor("pointer")
                    ->caption("Desenvolvido por KAMBRIX - Versão: " + UniMainModule().VersaoExe())
                    ->onMouseEnter([this] { UniLabel3MouseEnter(); })
                    ->onMouseLeave([this] { UniLabel3MouseLeave(); })
                    ->onClick([this] { UniLabel3Click(); });

    UniDBGrid1 = make<TUniDBGrid>(this, "UniDBGrid1")->align(alClient)->dataSource(&DataSource1)->label("Contratos");
    UniDBGrid1->SetReadOnly(true);
    UniDBGrid1->SetRowSelect(true);
    UniDBGrid1->SetTitles(true);
    UniDBGrid1->SetLines(true, true);
    UniDBGrid1->SetColumnResize(true);
    UniDBGrid1->SetColumnMove(true);
    UniDBGrid1->SetPageSize(50);
    UniDBGrid1->SetLoadMask("Loading data...");
    for (const auto& [field, title, width] : std::initializer_list<std::tuple<const char*, const char*, int>>{
             {"stuacao", "Situação", 64},
             {"codigo", "Contrato", 74},
             {"data", "Data", 100},
             {"nome", "Cliente", 226},
             {"celular", "Celular", 124},
             {"login", "Operador", 96},
             {"descforma", "Forma pagto", 227},
             {"valor", "Valor", 95},
             {"pago", "Pago", 35},
             {"documentacao_ok", "Doc", 35},
             {"data_finalizado", "Finalizado", 97},
             {"descmodeloonibus", "Ônibus", 300},
             {"numero_onibus", "Num veículo", 97},
         })
        UniDBGrid1->AddColumn(field, title, width);
    UniDBGrid1->ColumnByField("valor")->TitleAlignment = taRightJustify;
    UniDBGrid1->ColumnByField("valor")->Alignment = taRightJustify;
    // The parameters are passed on whole, though the colour depends on the row's status alone.
    UniDBGrid1->OnDrawColumnCell = [this](int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs) {
        UniDBGrid1DrawColumnCell(ACol, Column, Attribs);
    };
    UniDBGrid1->OnDblClick = [this] { UniDBGrid1DblClick(); };

    OnShow = [this] { UniFormShow(); };
    OnClose = [this] { UniFormClose(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void TFormContrato::UniFormShow() {
    session::TUniMainModule& mm = UniMainModule();
    // The packages on sale now; the box starts empty, and so do the list and the counters.
    mm.qlistapacote.close();
    mm.qlistapacote.open();
    combopacotes->ClearKeyValue();
    // Uses the right as the session holds it, to set how the button looks. reabrirClick asks again
    // before it acts.
    reabrir->SetEnabled(mm._supervisor);
    // A package no longer on sale is not chosen: the box stays empty.
    if (pacoteInicial_ > 0 && mm.qlistapacote.locate("codigo", std::int64_t{pacoteInicial_})) {
        // The key goes in first, because filtrarClick reads the package from the box and would
        // otherwise stop with its message.
        combopacotes->SetKeyValue(pacoteInicial_);
        filtrarClick();
    }
}

void TFormContrato::UniFormClose() {
    // Read again at every opening: kept, they would only weigh on the session.
    UniMainModule().qcontrato.close();
    UniMainModule().qlistapacote.close();
}

void TFormContrato::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

// Reads the package in mm._pacote_selecionado, so callers set that first. Besides the labels it
// fills contadores_, which novoClick and the contract editor receive, so a stale call here would
// reach the sale as well.
void TFormContrato::Atualizacaptions() {
    session::TUniMainModule& mm = UniMainModule();
    // A dataset of its own, so that neither the list nor the shared qaux is disturbed.
    db::Dataset q(mm.conexao, "qaux");
    // The seats from the counts the database keeps.
    q.setSql("select pacote.vagas, pacote.minimo_pessoas, pacote.descricao, pacote.saida, " + std::string(db::kKeptSeats) +
             " from pacote " + db::keptSeatsJoin("pacote.codigo", ":pacote") + " where pacote.codigo = :pacote");
    q.paramByName("pacote").setInteger(mm._pacote_selecionado);
    q.open();
    const bool row = !q.isEmpty();
    // When the package is not found, the numbers become 0 and the texts below are blanked, instead
    // of reading fields of an empty result.
    const auto number = [&](const char* field) -> std::int64_t { return row ? q.fieldByName(field).asInt64() : 0; };
    Contadores& c = contadores_;
    c = {.minimo = number("minimo_pessoas"), .vagas = number("vagas"), .vendidos = number("vendidos"),
         .andamento = number("andamento")};
    // Seats held for sales in progress count as taken: with 46 seats, 30 sold and 4 in progress,
    // the balance is 12. It has to follow the assignment above, which resets the whole structure.
    c.saldo = c.vagas - c.vendidos - c.andamento;
    qtderegistros->SetCaption(std::to_string(c.minimo));
    UniLabel10->SetCaption(row ? q.fieldByName("descricao").asString() : std::string());
    UniLabel6->SetCaption(std::to_string(c.vagas));
    UniLabel11->SetCaption(std::to_string(c.andamento));
    UniLabel9->SetCaption(std::to_string(c.vendidos));
    UniLabel14->SetCaption(std::to_string(c.saldo));
    // A null departure leaves this empty, and the label then says "a definir". With no package row
    // the label itself is blank, so the two cases look different.
    const std::string saida = row && !q.fieldByName("saida").isNull()
                                  ? session::viagem::texto(q.fieldByName("saida").asDateTime())
                                  : std::string();
    lbsaida->SetCaption(row ? "Saída: " + (saida.empty() ? std::string("a definir") : saida) : std::string());
}

// Reads the raw status field, which is not among the grid's columns. "C" is drawn in light red and
// "F" in grey; other values keep the normal colour.
void TFormContrato::UniDBGrid1DrawColumnCell(int, TUniDBGridColumn*, TUniCellAttribs& Attribs) {
    const std::string status = Attribs.Value("status");
    if (status == "C") Attribs.FontColor = rgb(255, 128, 128);
    else if (status == "F") Attribs.FontColor = rgb(128, 128, 128);
}

// Checks the box, not the list: a package may be chosen without having been filtered, which is why
// the callers also test filtrado_ or temContrato.
bool TFormContrato::pacoteEscolhido() {
    if (!combopacotes->HasKey()) ShowMessage("Selecione o pacote para continuar!");
    return combopacotes->HasKey();
}

// Needs a filter run in this form, an open dataset and a cursor on a row. It gives no message, so
// handlers that rest on it alone end silently when nothing is selected.
bool TFormContrato::temContrato() const {
    const db::Dataset& q = UniMainModule().qcontrato;
    return filtrado_ && q.active() && q.recNo() != db::Dataset::npos;
}

// Returns 0 when no contract is selected, which keeps fieldByName away from a closed or empty
// list.
std::int32_t TFormContrato::codigoContrato() const {
    return temContrato() ? UniMainModule().qcontrato.fieldByName("codigo").asInteger() : 0;
}

// An empty text means that no row is selected; it equals neither "A", "C" nor "F".
std::string TFormContrato::statusContrato() const {
    return temContrato() ? UniMainModule().qcontrato.fieldByName("status").asString() : std::string();
}

void TFormContrato::filtrarClick() {
    if (!combopacotes->HasKey()) {
        ShowMessage("Selecione um pacote para continuar!");
        return;
    }
    // The choice is copied out of the controls so that leLista can repeat this same filter later,
    // even if the user has changed the box or the check box since.
    pacoteFiltrado_ = static_cast<std::int32_t>(combopacotes->KeyValueInt());
    canceladosFiltrados_ = mostrarcancelados->Checked();
    filtrado_ = true;
    leLista();
}

// Repeats the last filter without looking at the controls. Reopening loses the selected row, so a
// caller that wants it back keeps the code beforehand and calls locateKey afterwards.
void TFormContrato::leLista() {
    session::TUniMainModule& mm = UniMainModule();
    // Set ahead of Atualizacaptions, which takes its package from here. It also brings the session
    // back to the listed package if another was put there meanwhile.
    mm._pacote_selecionado = pacoteFiltrado_;
    db::Dataset& qcontrato = mm.qcontrato;
    // Closed before the parameters change, so that the open below runs the query again with the
    // new values.
    qcontrato.close();
    qcontrato.paramByName("pacote").setInteger(pacoteFiltrado_);
    qcontrato.paramByName("mostracancelado").setString(canceladosFiltrados_ ? "S" : "N");
    qcontrato.open();
    Atualizacaptions();
}

void TFormContrato::novoClick() {
    if (!pacoteEscolhido()) return;
    if (!filtrado_) return;
    session::TUniMainModule& mm = UniMainModule();
    // The dialog is given the balance as last counted. No value, or zero seats, means there is no
    // sale to start, and the handler ends without touching the session's reservation.
    const std::optional<std::int32_t> reservadas = packages::reservar(mm._pacote_selecionado, contadores_.saldo);
    if (!reservadas || *reservadas <= 0) return;
    // The seats held for the sale in progress, until the editor saves or abandons it.
    mm._qtde_reservas = *reservadas;
    // Counted again between the reservation and the editor, so that novoContrato receives figures
    // read after the seats were held.
    Atualizacaptions();
    novoContrato(mm._pacote_selecionado, contadores_);
    // Runs after the editor returns, however it ended, and takes the package from the box as it
    // stands now.
    filtrarClick();
}

void TFormContrato::UniDBGrid1DblClick() {
    if (!temContrato()) return;
    // The editor works from the dataset standing on the chosen row, so the list must not be read
    // again before it returns.
    alterarContrato(UniMainModule().qcontrato, contadores_);
    filtrarClick();
}

void TFormContrato::imprimirClick() {
    if (!pacoteEscolhido()) return;
    if (!temContrato()) return;
    // Kept before the list is reopened, since the cursor it comes from is lost there and locateKey
    // needs the code.
    const std::int32_t codigo = codigoContrato();
    // The contract is marked finished just when the print view returns true; otherwise its status
    // stays as it was. The list is read again in both cases.
    if (reports::mostrarContrato(codigo)) finalizaContratoImpresso(codigo);
    // The list of the last Filtrar shows the contract as it is now, still selected, whatever the
    // box shows now.
    leLista();
    UniMainModule().qcontrato.locateKey(codigo);
}

void TFormContrato::poltronasClick() {
    if (!temContrato()) return;
    const db::Dataset& q = UniMainModule().qcontrato;
    // Contract, package, bus model and bus number are read from the same row and handed over as
    // plain values.
    mostrarPoltronas({.contrato = codigoContrato(),
                      .pacote = q.fieldByName("pacote").asInteger(),
                      .modelo = q.fieldByName("modelo_onibus").asInteger(),
                      .numero = q.fieldByName("numero_onibus").asInteger()});
}

void TFormContrato::historicoClick() {
    if (!temContrato()) return;
    reports::mostrarHistoricoContrato(codigoContrato());
}

void TFormContrato::embarqueClick() {
    if (!pacoteEscolhido()) return;
    if (!filtrado_) return;
    // Takes the package of the list last read, not the one in the box, which may have been changed
    // without pressing Filtrar.
    mostrarEmbarque(UniMainModule()._pacote_selecionado);
}

void TFormContrato::financeiroClick() {
    if (!temContrato()) return;
    // Read before the dialog and used after the reload, when the dataset has been closed and
    // opened again.
    const std::int32_t codigo = codigoContrato();
    mostrarFinanceiro(codigo);
    // Receipts may have changed "Pago": the list of the last Filtrar shows it as it is now,
    // still selected.
    leLista();
    UniMainModule().qcontrato.locateKey(codigo);
}

// There are two ways to cancel. A contract with money or open instalments goes through the
// settlement dialog; one without them needs a plain confirmation. A finished contract is refused
// at the start on the list's status, and the plain way checks the stored status again.
void TFormContrato::CancelarClick() {
    if (!filtrado_) return;
    const std::int32_t codigo = codigoContrato();
    const char* encerrado = "O contrato já se encontra encerrado e não pode ser excluido!";
    if (statusContrato() == "F") {
        ShowMessage(encerrado);
        return;
    }
    session::TUniMainModule& mm = UniMainModule();
    // Money received or instalments open: the cancellation settles them in its own dialog.
    if (session::cancelamento::ler(*mm.conexao, codigo).precisaAcerto()) {
        // True means that the dialog carried out the cancellation. The list is refreshed and the
        // row sought again in either case, before the question about printing, so the new status
        // already shows behind it.
        const bool cancelado = mostrarCancelamento(codigo);
        filtrarClick();
        mm.qcontrato.locateKey(codigo);
        if (cancelado && MessageDlg("Contrato " + std::to_string(codigo) +
                                        " cancelado. Deseja imprimir o termo de cancelamento?",
                                    mtConfirmation, mbYesNo) == mrYes)
            reports::mostrarTermoCancelamento(codigo);
        return;
    }
    if (MessageDlg("Deseja cancelar o registro selecionado?", mtConfirmation, mbYesNo) != mrYes) return;
    // The status as stored decides, under the row's lock: a contract finished by another
    // session since the list was read stays finished, and one that received money meanwhile
    // waits for its settlement.
    switch (session::cancelamento::cancelarSemAcerto(*mm.conexao, codigo)) {
    case session::cancelamento::Simples::Encerrado: ShowMessage(encerrado); break;
    case session::cancelamento::Simples::Acertar:
        ShowMessage("Atenção! O contrato recebeu um pagamento ou ganhou parcelas enquanto você decidia. Nada foi "
                    "gravado: cancele de novo para acertar o que ele tem.");
        break;
    case session::cancelamento::Simples::Cancelado: break;
    }
    // Follows each of the three outcomes, because a refusal too means that the list on screen was
    // out of date.
    filtrarClick();
}

void TFormContrato::reabrirClick() {
    session::TUniMainModule& mm = UniMainModule();
    // Only supervisors reopen; the button is disabled for the others, and the right is read now.
    if (!mm._supervisor || !temContrato()) return;
    // Asks for the right as it stands at the click, since it may have been withdrawn after the
    // form was shown. A refusal also disables the button for the rest of this showing.
    if (!mm.supervisorAgora()) {
        reabrir->SetEnabled(false);
        ShowMessage("Atenção! Esta função é só para supervisores.");
        return;
    }
    const std::int32_t codigo = codigoContrato();
    // One rule used twice, first on the listed status and then on the locked one. Null means no
    // objection: "F" gives null and may be reopened, "A" and "C" give their messages. These are
    // string literals, so the pointer stays valid after the transaction.
    const auto recusa = [](const std::string& status) -> const char* {
        if (status == "A") return "O contrato já se encontra em aberto.";
        if (status == "C") return "O contrato encontra se cancelado e não pode ser reaberto.";
        return nullptr;
    };
    if (const char* m = recusa(statusContrato())) {
        ShowMessage(m);
        return;
    }
    // Asked outside the transaction, so no row is locked while the user thinks. The status may
    // change in that time, hence the second check below.
    if (MessageDlg("Deseja reabrir o registro selecionado?", mtConfirmation, mbYesNo) != mrYes) return;
    const char* recusado = nullptr;
    db::transact(*mm.conexao, [&] {
        // Cleared inside the body as well, so that a repeated run would not carry over the refusal
        // of an earlier one.
        recusado = nullptr;
        db::Dataset q(mm.conexao, "qaux");
        // Reading under the lock and updating in the same transaction leaves no gap in which
        // another session could cancel the contract between the check and the write.
        const std::string status = statusTravado(q, codigo);
        // Needed apart from recusa, which has no objection to an empty status. The contract no
        // longer exists, so nothing is written and the refreshed list shows it gone.
        if (status.empty()) return;
        recusado = recusa(status);
        if (recusado) return;
        // Clears the finishing date along with the status, undoing both values that
        // finalizaContratoImpresso sets.
        q.setSql("update contrato set status = \"A\", data_finalizado = null  where codigo = :codigo");
        q.paramByName("codigo").setInteger(codigo);
        q.execute();
    });
    // Shown after the transaction has ended, so the row is not kept locked while the message is on
    // screen.
    if (recusado) ShowMessage(recusado);
    filtrarClick();
}

void TFormContrato::fecharClick() { Close(); }

// jsString turns the configured address into a script string, so quotes in it cannot break the
// call.
void TFormContrato::UniLabel3Click() { RunScript("window.open(" + jsString(config::current().siteUrl) + ")"); }

void TFormContrato::UniLabel3MouseEnter() { UniLabel3->SetFontBold(true); }

void TFormContrato::UniLabel3MouseLeave() { UniLabel3->SetFontBold(false); }

}  // namespace contracts
