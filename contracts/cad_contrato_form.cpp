/*
 * Creates and edits a package's contract together with its passenger list. novoContrato and
 * alterarContrato fill the form and show it, and UniFormShow then loads the payment options,
 * passengers and boarding points. Passengers are edited as pending rows of the main module's
 * qcliente_contrato; they reach the database through gravaPassageiros, inside the transaction of
 * salvarClick or salvaNovo, and UniFormClose drops what was not saved. The check boxes of an
 * existing contract work apart from Salvar and write at once. A finished contract is shown
 * read-only.
 */
#include "contracts/cad_contrato_form.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "db/transaction.h"
#include "registers/cliente_form.h"
#include "session/cpf.h"
#include "session/datas.h"
#include "contracts/autorizacao_form.h"
#include "session/cancelamento.h"
#include "session/documentos.h"
#include "session/main_module.h"
#include "session/vagas.h"

namespace contracts {

using session::UniMainModule;

namespace {

// Text of a date box with nothing typed. It is written to empty nascimento and compared with its
// text to tell whether a date was entered, so the spacing must match what the box itself shows.
constexpr const char* kSemData = "  /  /    ";

// Ends a save's transaction with nothing written; the handler says why.
struct Recusa {};

// A code typed into a number box, rounded to a whole number; 0 when blank.
std::int32_t inteiro(const NumberEditBase& box) {
    // The range is checked on the rounded value before the cast, which would otherwise change the
    // number: 3000000000 is above 2147483647, so it raises InvalidValue with the text as typed.
    const db::Decimal whole = box.DecimalValue().rescaled(0);
    if (whole.units > std::numeric_limits<std::int32_t>::max() || whole.units < std::numeric_limits<std::int32_t>::min())
        throw db::InvalidValue("\"" + box.Text() + "\" não é um número válido.");
    return static_cast<std::int32_t>(whole.units);
}

// The refusal of a text longer than its column, naming the box; empty when it fits.
std::string excede(const std::string& caixa, const std::string& texto, std::size_t maximo) {
    // Counts characters, not bytes, so accents do not use up the limit: "Ação" is 4 characters
    // although it takes 6 bytes in UTF-8. A text of exactly maximo characters fits.
    if (db::utf8Length(texto) <= maximo) return {};
    return "Atenção! O campo " + caixa + " aceita no máximo " + std::to_string(maximo) + " caracteres.";
}

}  // namespace

TForm_CadContrato* Form_CadContrato() { return instance<TForm_CadContrato>(); }

namespace {
// Shows the numbers the caller had when it opened the editor. They are not refreshed while it is
// open, and salvaNovo asks travaVagas for the seats instead of relying on them.
void mostraContadores(TForm_CadContrato& f, const Contadores& c) {
    f.minimo->SetCaption(std::to_string(c.minimo));
    f.vagas->SetCaption(std::to_string(c.vagas));
    f.vendidos->SetCaption(std::to_string(c.vendidos));
    f.andamento->SetCaption(std::to_string(c.andamento));
    f.saldo->SetCaption(std::to_string(c.saldo));
}
}  // namespace

void novoContrato(std::int32_t pacote, const Contadores& contadores) {
    TForm_CadContrato* f = Form_CadContrato();
    // opcao selects the later path: UniFormShow dates the contract today, salvarClick goes on to
    // salvaNovo, and retornofechar gives the held seats back.
    f->opcao = TForm_CadContrato::Opcao::Novo;
    f->pacote = pacote;
    f->finalizado = false;
    mostraContadores(*f, contadores);
    f->ckdocumentos->SetChecked(false);
    f->ckpago->SetChecked(false);
    f->ckfora->SetChecked(false);
    f->ShowModal();
}

// Copies the current row of q into the boxes, so q must stand on the contract to edit. One column,
// fora_estabelecimento, is not taken from q: UniFormShow reads it by the contract's code.
void alterarContrato(const db::Dataset& q, const Contadores& contadores) {
    TForm_CadContrato* f = Form_CadContrato();
    f->opcao = TForm_CadContrato::Opcao::Alterando;
    f->pacote = q.fieldByName("pacote").asInteger();
    // This box identifies the contract from here on: the passenger query, the check boxes and the
    // save read the code back from it.
    f->codigo->SetValue(q.fieldByName("codigo").asInteger());
    f->cliente->SetValue(q.fieldByName("cliente").asInteger());
    f->nome->SetText(q.fieldByName("nome").asString());
    // The key is set before the list of options is open; UniFormShow opens the list and moves it
    // to this key.
    f->forma->SetKeyValue(q.fieldByName("forma").asInt64());
    f->data->SetDateTime(q.fieldByName("data").asDate());
    f->valor->SetDecimalValue(q.fieldByName("valor").asDecimal());
    // Flags are stored as the letters S and N; a value other than S shows as unchecked.
    f->ckdocumentos->SetChecked(q.fieldByName("documentacao_ok").asString() == "S");
    f->ckpago->SetChecked(q.fieldByName("pago").asString() == "S");
    f->edtobservacao->SetText(q.fieldByName("observacao").asString());
    // A filled data_finalizado is what makes a contract finished. Its text serves just for the
    // line under the title.
    f->finalizado = !q.fieldByName("data_finalizado").isNull();
    if (f->finalizado) f->dataFinalizado = q.fieldByName("data_finalizado").asDate().text();
    mostraContadores(*f, contadores);
    f->ShowModal();
}

// Builds the controls and wires their handlers. The two data sources are bound to datasets of the
// main module, so the lists, the price box and the grid follow whichever row those datasets stand
// on; the queries themselves are opened in UniFormShow.
TForm_CadContrato::TForm_CadContrato()
    : DataSource1(UniMainModule().qforma_pacote), DataSource2(UniMainModule().qcliente_contrato) {
    SetCaption("Contrato");
    SetClientSize(777, 600);
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Contrato", {.height = 46, .heading = "h3"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    lbfinalizado = make<TUniLabel>(UniContainerPanel1, "lbfinalizado")->align(alBottom)->height(20)
                       ->alignment(taCenter)->bold()->fontColor(clWhite)->visible(false);

    UniGroupBox1 = make<TUniGroupBox>(this, "UniGroupBox1")->align(alClient);
    UniGroupBox1->SetBorder(false);

    UniContainerPanel3 = make<TUniContainerPanel>(UniGroupBox1, "UniContainerPanel3")->align(alTop)->height(27)
                             ->color(rgb(255, 255, 128));
    const auto counter = [this](const char* name, const char* caption, int width) {
        return make<TUniLabel>(UniContainerPanel3, name)->align(alLeft)->width(width)->margins(6, 5, 2, 0)
            ->caption(caption)->bold()->fontColor(clGray);
    };
    UniLabel2 = counter("UniLabel2", "Mínimo de pessoas: ", 128);
    minimo = counter("minimo", "0", 36);
    UniLabel5 = counter("UniLabel5", "Total Vagas:", 80);
    vagas = counter("vagas", "0", 36);
    UniLabel8 = counter("UniLabel8", "Vendidos:", 64);
    vendidos = counter("vendidos", "0", 36);
    UniLabel7 = counter("UniLabel7", "Em andamento:", 98);
    andamento = counter("andamento", "0", 36);
    UniLabel13 = counter("UniLabel13", "Saldo:", 44);
    saldo = counter("saldo", "0", 40);

    const auto rotulo = [this](TUniControl* parent, const char* name, const char* caption, int x, int y) {
        return make<TUniLabel>(parent, name)->bounds(x, y, 200, 16)->caption(caption);
    };
    rotulo(UniGroupBox1, "lbcodigo", "Código", 8, 32);
    // Read-only, since the code comes from alterarContrato or from the insert in salvaNovo. Until
    // then it counts as 0, which gravaFlag and ckforaClick take to mean that there is no row to
    // update yet.
    codigo = make<TUniNumberEdit>(UniGroupBox1, "codigo")->bounds(8, 50, 80, 28)->decimals(0)->alignment(taRightJustify)
                 ->readOnly()->tabStop(false);
    rotulo(UniGroupBox1, "lbreservado", "Reservado", 96, 32);
    // Filled from _qtde_reservas when the form is shown; salvarClick parses this text back to
    // compare the held seats with the passengers typed.
    reservado = make<TUniEdit>(UniGroupBox1, "reservado")->bounds(96, 50, 80, 28)->upperCase()->maxLength(10)
                    ->readOnly()->tabStop(false)->color(rgb(255, 255, 128));
    rotulo(UniGroupBox1, "lbdata", "Data", 184, 32);
    data = make<TUniDateTimePicker>(UniGroupBox1, "data")->bounds(184, 50, 110, 28)->readOnly()->tabStop(false);
    rotulo(UniGroupBox1, "lbcliente", "Cliente", 302, 32);
    cliente = make<TUniNumberEdit>(UniGroupBox1, "cliente")->bounds(302, 50, 70, 28)->decimals(0)->decimalSeparator(',')
                  ->onEnter([this] { clienteEnter(); })->onExit([this] { clienteExit(); });
    nome = make<TUniEdit>(UniGroupBox1, "nome")->bounds(376, 50, 350, 28)->readOnly()->tabStop(false)
               ->placeholder("Nome")->label("Nome");
    UniSpeedButton5 = make<TUniSpeedButton>(UniGroupBox1, "UniSpeedButton5")->bounds(730, 50, 32, 28)
                          ->glyph("fa fa-search")->hint("Pesquisar cliente")->tabStop(false)
                          ->onClick([this] { UniSpeedButton5Click(); });
    codigo->OnEnter = [this] { clienteEnter(); };
    codigo->OnExit = [this] { clienteExit(); };

    rotulo(UniGroupBox1, "lbforma", "Condição", 8, 84);
    forma = make<TUniDBLookupComboBox>(UniGroupBox1, "forma")->bounds(8, 102, 420, 28)->listSource(&DataSource1)
                ->keyField("codigo")->listField("descricao")->onChange([this] { formaChange(); });
    rotulo(UniGroupBox1, "lbvalorpacote", "Valor do pacote", 436, 84);
    // Shows the price of the row qforma_pacote stands on, not one looked up from forma's key. That
    // is why formaChange has to move the dataset.
    UniDBNumberEdit1 = make<TUniDBNumberEdit>(UniGroupBox1, "UniDBNumberEdit1")->bounds(436, 102, 110, 28)
                           ->dataSource(&DataSource1)->dataField("valor")->alignment(taRightJustify)->enabled(false);
    ckdocumentos = make<TUniCheckBox>(UniGroupBox1, "ckdocumentos")->bounds(560, 106, 120, 22)->caption("Documentos Ok")
                       ->bold()->onClick([this] { ckdocumentosClick(); });
    ckpago = make<TUniCheckBox>(UniGroupBox1, "ckpago")->bounds(686, 106, 70, 22)->caption("Pago")->bold()
                 ->onClick([this] { ckpagoClick(); });

    rotulo(UniGroupBox1, "lbformapagamento", "Forma de pagaemento", 8, 136);
    UniDBLookupComboBox1 = make<TUniDBLookupComboBox>(UniGroupBox1, "UniDBLookupComboBox1")->bounds(8, 154, 420, 28)
                               ->listSource(&DataSource1)->keyField("codigo")->listField("descricao")
                               ->onChange([this] { formaChange(); });
    rotulo(UniGroupBox1, "lbvalor", "Valor pago", 436, 136);
    valor = make<TUniFormattedNumberEdit>(UniGroupBox1, "valor")->bounds(436, 154, 130, 28)->alignment(taRightJustify)
                ->decimals(2)->decimalSeparator(',')->thousandSeparator('.');
    rotulo(UniGroupBox1, "lbpassageiros", "Passageiros", 576, 136);
    // Shows totqtde, the same field recalculaValor multiplies the price by.
    UniDBNumberEdit2 = make<TUniDBNumberEdit>(UniGroupBox1, "UniDBNumberEdit2")->bounds(576, 154, 80, 28)
                           ->dataSource(&DataSource2)->dataField("totqtde")->decimals(0)->readOnly();

    rotulo(UniGroupBox1, "lbobservacao", "Observação", 8, 188);
    edtobservacao = make<TUniEdit>(UniGroupBox1, "edtobservacao")->bounds(8, 206, 735, 28);
    // A sale away from the premises may be withdrawn within 7 days without penalty.
    ckfora = make<TUniCheckBox>(UniGroupBox1, "ckfora")->bounds(436, 186, 300, 20)->caption("Venda fora do estabelecimento")
                 ->bold()->onClick([this] { ckforaClick(); });
    lbcredito = make<TUniLabel>(UniGroupBox1, "lbcredito")->bounds(220, 188, 210, 16)->bold()->fontColor(rgb(21, 87, 36));

    UniPanel1 = make<TUniPanel>(UniGroupBox1, "UniPanel1")->bounds(0, 240, 777, 238);
    UniPanel1->SetBorder(false);
    // Two rows of boxes: the person and the document, then birth, the child's papers and boarding.
    rotulo(UniPanel1, "lbnomeclie", "Passageiro", 8, 4);
    nomeclie = make<TUniEdit>(UniPanel1, "nomeclie")->bounds(8, 22, 196, 28)->upperCase();
    buscapassageiro = make<TUniSpeedButton>(UniPanel1, "buscapassageiro")->bounds(206, 22, 28, 28)
                          ->glyph("fa fa-user-plus")->hint("Buscar passageiro entre os clientes")->tabStop(false)
                          ->onClick([this] { buscapassageiroClick(); });
    rotulo(UniPanel1, "lbtipodocumento", "Documento", 240, 4);
    tipodocumento = make<TUniComboBox>(UniPanel1, "tipodocumento")->bounds(240, 22, 136, 28);
    // The list's order matters: entry 0 is the default for a new passenger and the fallback in
    // UniDBGrid1DblClick when a stored type is not in the list.
    tipodocumento->SetItems(session::documentos::tipos());
    tipodocumento->SetItemIndex(0);
    rotulo(UniPanel1, "lbrg", "Nº do documento", 382, 4);
    rg = make<TUniEdit>(UniPanel1, "rg")->bounds(382, 22, 112, 28);
    rotulo(UniPanel1, "lborgaoemissor", "Órgão emissor", 500, 4);
    orgaoemissor = make<TUniEdit>(UniPanel1, "orgaoemissor")->bounds(500, 22, 96, 28)->upperCase()->maxLength(20)
                       ->placeholder("SSP/SP");
    rotulo(UniPanel1, "lbcpf", "CPF", 602, 4);
    // The backslashes make the dots and the dash fixed characters of the mask, so just the eleven
    // digits are typed.
    cpf = make<TUniEdit>(UniPanel1, "cpf")->bounds(602, 22, 160, 28)->mask("999\\.999\\.999\\-99");

    rotulo(UniPanel1, "lbnascimento", "Nascimento", 8, 54);
    nascimento = make<TUniDateTimePicker>(UniPanel1, "nascimento")->bounds(8, 72, 108, 28);
    rotulo(UniPanel1, "lbcamiseta", "Camiseta", 122, 54);
    tamanhocamiseta = make<TUniEdit>(UniPanel1, "tamanhocamiseta")->bounds(122, 72, 64, 28)->upperCase()->maxLength(10);
    autorizacao = make<TUniCheckBox>(UniPanel1, "autorizacao")->bounds(192, 76, 170, 22)->caption("Autorização de viagem")
                      ->hint("Menor de 16 anos: a autorização de viagem foi apresentada");
    lbresponsavel = rotulo(UniPanel1, "lbresponsavel", "Responsável que viaja junto", 366, 54);
    responsavel = make<TUniEdit>(UniPanel1, "responsavel")->bounds(366, 72, 306, 28)->upperCase()->maxLength(150);
    lbembarque = rotulo(UniPanel1, "lbembarque", "Embarque", 520, 54)->visible(false);
    embarque = make<TUniComboBox>(UniPanel1, "embarque")->bounds(520, 72, 152, 28)->label("Embarque")->visible(false)
                   ->hint("Onde o passageiro embarca: o primeiro local, a menos que escolha outro");
    UniButton1 = make<TUniButton>(UniPanel1, "UniButton1")->bounds(678, 72, 84, 28)->caption("Incluir")
                     ->onClick([this] { UniButton1Click(); });
    // Reached by Tab: with the documents' columns it scrolls sideways, and the keyboard scrolls it.
    UniDBGrid1 = make<TUniDBGrid>(UniPanel1, "UniDBGrid1")->bounds(8, 106, 754, 126)->dataSource(&DataSource2)
                     ->label("Passageiros do contrato");
    UniDBGrid1->SetReadOnly(true);
    UniDBGrid1->SetPageSize(0);
    UniDBGrid1->SetTitles(true);
    UniDBGrid1->SetLines(true, true);
    UniDBGrid1->SetColumnResize(true);
    UniDBGrid1->SetLoadMask("Loading data...");
    UniDBGrid1->AddColumn("nome", "Nome", 64);
    UniDBGrid1->AddColumn("tipo_documento", "Documento", 100);
    UniDBGrid1->AddColumn("rg", "Nº do documento", 116);
    UniDBGrid1->AddColumn("orgao_emissor", "Órgão emissor", 100);
    UniDBGrid1->AddColumn("cpf", "CPF", 121);
    UniDBGrid1->AddColumn("nascimento", "Nascimento", 131);
    UniDBGrid1->AddColumn("camiseta", "Camiseta", 124);
    UniDBGrid1->AddColumn("autorizacao_viagem", "Autorização", 90);
    UniDBGrid1->AddColumn("responsavel", "Responsável", 200);
    UniDBGrid1->OnDblClick = [this] { UniDBGrid1DblClick(); };

    // The bottom bar: Fechar 350 px on the left, Salvar the rest.
    TUniContainerPanel* botoes = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alBottom)->height(73);
    fechar = make<TUniButton>(botoes, "fechar")->align(alLeft)->width(350)->tabStop(false)
                 ->caption(iconCaption("fa fa-close fa-2x", " Fechar"))->fontColor(clWhite)->cls("BotaoVermelho")
                 ->onClick([this] { fecharClick(); });
    salvar = make<TUniButton>(botoes, "salvar")->align(alClient)->tabStop(false)
                 ->caption(iconCaption("fa fa-save fa-2x", " Salvar"))->fontColor(clWhite)->cls("BotaoVerde")
                 ->onClick([this] { salvarClick(); });

    SetActiveControl(cliente);
    OnShow = [this] { UniFormShow(); };
    OnClose = [this] { UniFormClose(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

// Runs when the form is shown and depends on pacote, opcao, finalizado and, for an existing
// contract, codigo, which novoContrato and alterarContrato set before calling ShowModal.
void TForm_CadContrato::UniFormShow() {
    session::TUniMainModule& mm = UniMainModule();
    db::Dataset& qforma_pacote = mm.qforma_pacote;
    // Each dataset is closed, given its parameter and opened again, because the rows of an open
    // query belong to the parameter it was opened with, here possibly another package.
    qforma_pacote.close();
    qforma_pacote.paramByName("pacote").setInteger(pacote);
    qforma_pacote.open();
    // An existing contract shows its own option's price from the start.
    if (forma->HasKey()) qforma_pacote.locate("codigo", forma->KeyValueInt());

    db::Dataset& qcliente_contrato = mm.qcliente_contrato;
    qcliente_contrato.close();
    // With a blank code the list opens for contract 0. Passengers added to it get the real code in
    // gravaPassageiros, once the insert has produced one.
    qcliente_contrato.paramByName("contrato").setInteger(inteiro(*codigo));
    qcliente_contrato.open();
    // The number of passengers the contract was opened with. salvarClick holds an existing
    // contract to it: opened with 3, it is saved with 3, though one may be replaced by another.
    qtde_passageiros = static_cast<std::int32_t>(qcliente_contrato.recordCount());
    // With boarding points, each passenger's is chosen beside the boxes and listed in the grid.
    db::Dataset& qlocal_embarque = mm.qlocal_embarque;
    qlocal_embarque.close();
    qlocal_embarque.paramByName("pacote").setInteger(pacote);
    qlocal_embarque.open();
    locais_ = session::locaisDoPacote(*mm.conexao, pacote);
    if (!locais_.empty()) {
        std::vector<std::string> itens;
        // The entries keep the order of locais_, so an index in embarque is also an index in
        // locais_. UniButton1Click and UniDBGrid1DblClick depend on this.
        for (const session::LocalEmbarque& l : locais_) itens.push_back(session::rotuloLocal(l));
        embarque->SetItems(std::move(itens));
        embarque->SetItemIndex(0);
        lbembarque->SetVisible(true);
        embarque->SetVisible(true);
        // Makes room for the boarding box at 520. The guardian's box starts at 366: at its first
        // width of 306 it would reach 672, while at 148 it ends at 514, 6 pixels short.
        responsavel->SetWidth(148);
        UniDBGrid1->AddColumn("nomeembarque", "Embarque", 200);
    }

    // For a new contract the box keeps the unchecked state novoContrato gave it.
    if (opcao == Opcao::Alterando) {
        db::Dataset q(mm.conexao, "qaux");
        q.setSql("select fora_estabelecimento from contrato where codigo = :codigo");
        q.paramByName("codigo").setInteger(inteiro(*codigo));
        q.open();
        ckfora->SetChecked(!q.isEmpty() && q.fieldByName("fora_estabelecimento").asString() == "S");
    }
    mostraCredito();
    reservado->SetText(std::to_string(mm._qtde_reservas));
    nascimento->SetText(kSemData);
    // A new contract is dated the day it is saved.
    if (opcao == Opcao::Novo) data->SetDateTime(db::Date::today());
    salvar->SetEnabled(!finalizado);
    // Column 0 is the passenger's name, the first one added, widened here from 64.
    UniDBGrid1->Columns(0).Width = 350;
    if (finalizado) somenteLeitura();
}

// Has two callers: UniFormShow, for a contract already finished, and salvarClick, when another
// session finished it while this editor was open. Setting finalizado also makes salvarClick and
// the grid's double click do nothing and lets fecharClick close without asking. ckdocumentos and
// ckpago stay enabled, so papers and payment can still be marked.
void TForm_CadContrato::somenteLeitura() {
    finalizado = true;
    salvar->SetEnabled(false);
    // The boxes are of different classes, and a braced list in a range-for needs one element type,
    // hence the casts to their common base.
    for (EditBase* caixa : {static_cast<EditBase*>(cliente), static_cast<EditBase*>(valor),
                            static_cast<EditBase*>(edtobservacao), static_cast<EditBase*>(nomeclie),
                            static_cast<EditBase*>(rg), static_cast<EditBase*>(orgaoemissor),
                            static_cast<EditBase*>(cpf), static_cast<EditBase*>(tamanhocamiseta),
                            static_cast<EditBase*>(responsavel)})
        caixa->SetReadOnly(true);
    tipodocumento->SetEnabled(false);
    autorizacao->SetEnabled(false);
    buscapassageiro->SetEnabled(false);
    nascimento->SetReadOnly(true);
    forma->SetReadOnly(true);
    UniDBLookupComboBox1->SetReadOnly(true);
    UniSpeedButton5->SetEnabled(false);
    UniButton1->SetEnabled(false);
    ckfora->SetEnabled(false);
    // The label's visibility tells whether the header has already grown. Without this test a
    // second call would add another 20 pixels, the height of the label, so the test must come
    // before SetVisible below.
    if (!lbfinalizado->Visible()) {
        // The line goes under the title: the header grows by it, and the editor with it.
        UniContainerPanel1->SetHeight(UniContainerPanel1->Height() + 20);
        SetClientSize(Width(), Height() + 20);
    }
    // The date is left out when dataFinalizado is empty, so the sentence still reads correctly.
    lbfinalizado->SetCaption("Contrato finalizado" + (dataFinalizado.empty() ? std::string() : " em " + dataFinalizado) +
                             ": somente leitura");
    lbfinalizado->SetVisible(true);
}

void TForm_CadContrato::UniFormClose() {
    if (UniMainModule().qlocal_embarque.state() == db::DatasetState::Browse) UniMainModule().qlocal_embarque.close();
    // Passengers not saved go with the editor.
    db::Dataset& qcliente_contrato = UniMainModule().qcliente_contrato;
    if (qcliente_contrato.active()) {
        // A row still being typed is cancelled first; cancelUpdates then discards the rows posted
        // to the dataset but not applied. After a successful save this runs too, when
        // gravaPassageiros has already applied them.
        if (qcliente_contrato.state() != db::DatasetState::Browse) qcliente_contrato.cancel();
        qcliente_contrato.cancelUpdates();
    }
}

void TForm_CadContrato::UniFormKeyDown(int& Key) {
    // Key 27 is Esc. It goes through fecharClick, so an unfinished entry is asked about and a new
    // contract's held seats are released.
    if (Key == 27) fecharClick();
}

void TForm_CadContrato::clienteEnter() {
    // A lone 0 is cleared on entry, so the code typed next does not join onto it. A blank box is
    // left alone.
    if (!cliente->Text().empty() && inteiro(*cliente) == 0) cliente->Clear();
}

void TForm_CadContrato::clienteExit() {
    // nome has to follow the code: salvarClick tests nome, not cliente, to decide whether a client
    // was chosen.
    nome->SetText(UniMainModule().retornaDescricao("cliente", "nome", inteiro(*cliente)));
    mostraCredito();
}

void TForm_CadContrato::mostraCredito() {
    const session::financeiro::Centavos c = session::financeiro::creditoDoCliente(*UniMainModule().conexao, inteiro(*cliente));
    // The amount is in centavos. An empty caption removes the previous client's credit when this
    // one has none. The credit is shown for information: valor is not reduced by it here.
    lbcredito->SetCaption(c > 0 ? "Crédito do cliente: R$ " + session::financeiro::texto(c) : std::string());
}

void TForm_CadContrato::UniSpeedButton5Click() {
    // Inside the callback the parameter codigo hides the form's box of the same name; it is the
    // chosen client's code, not the contract's.
    registers::escolherCliente([this](std::int32_t codigo, const std::string& escolhido) {
        cliente->SetValue(codigo);
        nome->SetText(escolhido);
        mostraCredito();
    });
}

void TForm_CadContrato::formaChange() {
    // Moving the dataset updates the price box and the price recalculaValor will use. valor itself
    // is left as it is until a passenger is added or taken off.
    if (forma->HasKey()) UniMainModule().qforma_pacote.locate("codigo", forma->KeyValueInt());
}

// Sets valor to the option's price times the number of passengers and replaces an amount typed by
// hand. It depends on qforma_pacote standing on the chosen option.
void TForm_CadContrato::recalculaValor() {
    session::TUniMainModule& mm = UniMainModule();
    const db::Field& totqtde = mm.qcliente_contrato.fieldByName("totqtde");
    // Without a total there is nothing to multiply, and valor keeps what it shows.
    if (totqtde.isNull()) return;
    const db::Dataset& formas = mm.qforma_pacote;
    // With no option available the price is zero, so valor becomes zero and salvarClick will not
    // accept it.
    const db::Decimal preco =
        formas.active() && !formas.isEmpty() ? formas.fieldByName("valor").asDecimal() : db::Decimal{};
    // Multiplies whole units and keeps the scale, so nothing is rounded: 1500.00 at scale 2 is
    // 150000 units, and 3 passengers make 450000 units, or 4500.00.
    valor->SetDecimalValue(db::Decimal{preco.units * totqtde.asInt64(), preco.scale});
}

// Checks the boxes and adds them to the list as one passenger. The checks come before append, so a
// refusal leaves the list untouched and the boxes as typed, with the focus on the one to correct.
void TForm_CadContrato::UniButton1Click() {
    if (nomeclie->Text().empty()) {
        ShowMessage("O nome é de preenchiemento obrigatório.");
        nomeclie->SetFocus();
        return;
    }
    // A passport, an RNE/CRNM or a birth certificate may travel without a CPF; one typed is checked.
    const std::string tipo = tipodocumento->Text().empty() ? session::documentos::tipos().front() : tipodocumento->Text();
    const bool semCpf = !session::documentos::exigeCpf(tipo) && session::documentos::cpfVazio(cpf->Text());
    if (!semCpf && !SetCPF(cpf->Text())) {
        ShowMessage("O cpf é inválido!");
        cpf->SetFocus();
        return;
    }
    // Longer than its column is refused, never cut.
    const db::Dataset& campos = UniMainModule().qcliente_contrato;
    for (auto [caixa, rotulo, campo] :
         {std::tuple{nomeclie, "Passageiro", "nome"}, std::tuple{rg, "Nº do documento", "rg"},
          std::tuple{orgaoemissor, "Órgão emissor", "orgao_emissor"}, std::tuple{tamanhocamiseta, "Camiseta", "camiseta"},
          std::tuple{responsavel, "Responsável que viaja junto", "responsavel"}}) {
        // The limit is the size of the dataset's own field, so these checks follow the column's
        // width without a number repeated here.
        const std::string recusa =
            excede(rotulo, caixa->Text(), static_cast<std::size_t>(campos.fieldByName(campo).size()));
        if (recusa.empty()) continue;
        ShowMessage(recusa);
        caixa->SetFocus();
        return;
    }
    // The date of birth is optional: dia stays empty when the box was not filled, the range check
    // is then skipped and the field is left unset below.
    std::optional<db::Date> dia;
    if (nascimento->Text() != kSemData) dia = nascimento->DateTime();
    if (const std::string fora =
            dia ? session::datas::recusa(*dia, session::datas::nascimentos(db::Date::today()), "A data de nascimento")
                : std::string();
        !fora.empty()) {
        ShowMessage(fora);
        nascimento->SetFocus();
        return;
    }

    db::Dataset& qcliente_contrato = UniMainModule().qcliente_contrato;
    // The row is pending in the dataset after post and has no contract code yet; gravaPassageiros
    // fills the code in and sends it to the database.
    qcliente_contrato.append();
    qcliente_contrato.fieldByName("nome").setString(nomeclie->Text());
    qcliente_contrato.fieldByName("tipo_documento").setString(tipo);
    qcliente_contrato.fieldByName("rg").setString(rg->Text());
    qcliente_contrato.fieldByName("orgao_emissor").setString(orgaoemissor->Text());
    // A passenger travelling without a CPF is stored with an empty string, not with the text of
    // the masked box.
    qcliente_contrato.fieldByName("cpf").setString(semCpf ? std::string() : cpf->Text());
    qcliente_contrato.fieldByName("camiseta").setString(tamanhocamiseta->Text());
    qcliente_contrato.fieldByName("autorizacao_viagem").setString(autorizacao->Checked() ? "S" : "N");
    qcliente_contrato.fieldByName("responsavel").setString(responsavel->Text());
    if (dia) qcliente_contrato.fieldByName("nascimento").setDate(*dia);
    // The index is checked against the list because a combo box with nothing selected gives a
    // negative one. Without boarding points local_embarque stays unset.
    if (const int i = embarque->ItemIndex(); !locais_.empty() && i >= 0 && i < static_cast<int>(locais_.size()))
        qcliente_contrato.fieldByName("local_embarque").setInteger(locais_[static_cast<std::size_t>(i)].codigo);
    qcliente_contrato.post();
    // Comes after post, so that the total already includes the new passenger.
    recalculaValor();

    limpaPassageiro();
    nomeclie->SetFocus();
}

// Empties the boxes for the next passenger. The shirt size and the boarding point are left as they
// are; both saves also read the shirt box, for the contract's own tamanho_camiseta.
void TForm_CadContrato::limpaPassageiro() {
    nomeclie->Clear();
    tipodocumento->SetItemIndex(0);
    rg->Clear();
    orgaoemissor->Clear();
    cpf->Clear();
    nascimento->SetText(kSemData);
    autorizacao->SetChecked(false);
    responsavel->Clear();
}

void TForm_CadContrato::buscapassageiroClick() {
    // Here codigo is the chosen client's code and hides the contract's box. The client's data only
    // fill the boxes: the passenger joins the list when Incluir is clicked, with the same checks
    // as one typed by hand.
    registers::escolherCliente([this](std::int32_t codigo, const std::string&) {
        if (codigo <= 0) return;
        const session::documentos::DoCliente c = session::documentos::doCliente(*UniMainModule().conexao, codigo);
        if (!c.existe) return;
        // Clears first, so a client registered without a date of birth does not take over the date
        // of the passenger typed before. It also returns the document type to the first entry.
        limpaPassageiro();
        nomeclie->SetText(c.nome);
        rg->SetText(c.rg);
        orgaoemissor->SetText(c.orgao);
        cpf->SetText(c.cpf);
        if (c.nascimento) nascimento->SetDateTime(*c.nascimento);
        nomeclie->SetFocus();
    });
}

// Editing a passenger means taking the row out of the list and back into the boxes; Incluir then
// adds it as a new row. Until that is done the list is one short, and salvarClick refuses an
// existing contract with a different count.
void TForm_CadContrato::UniDBGrid1DblClick() {
    // A finished contract's passengers stay as printed.
    if (finalizado) return;
    db::Dataset& qcliente_contrato = UniMainModule().qcliente_contrato;
    // npos means that the grid has no current row, as with an empty list, so there is nothing to
    // take back.
    if (!qcliente_contrato.active() || qcliente_contrato.recNo() == db::Dataset::npos) return;
    nomeclie->SetText(qcliente_contrato.fieldByName("nome").asString());
    const std::vector<std::string>& tipos = session::documentos::tipos();
    const auto tipo = std::find(tipos.begin(), tipos.end(), qcliente_contrato.fieldByName("tipo_documento").asString());
    tipodocumento->SetItemIndex(tipo == tipos.end() ? 0 : static_cast<int>(tipo - tipos.begin()));
    rg->SetText(qcliente_contrato.fieldByName("rg").asString());
    orgaoemissor->SetText(qcliente_contrato.fieldByName("orgao_emissor").asString());
    cpf->SetText(qcliente_contrato.fieldByName("cpf").asString());
    tamanhocamiseta->SetText(qcliente_contrato.fieldByName("camiseta").asString());
    autorizacao->SetChecked(qcliente_contrato.fieldByName("autorizacao_viagem").asString() == "S");
    responsavel->SetText(qcliente_contrato.fieldByName("responsavel").asString());
    // No date (NULL or 30/12/1899) shows as an empty box, and is added again as none.
    const db::Field& dia = qcliente_contrato.fieldByName("nascimento");
    if (dia.isNull() || dia.asDate() == db::Date::zero()) nascimento->SetText(kSemData);
    else nascimento->SetDateTime(dia.asDate());
    // The passenger's point, the first when none was chosen or it is gone.
    if (!locais_.empty()) {
        int i = 0;
        const db::Field& local = qcliente_contrato.fieldByName("local_embarque");
        // A null local_embarque ends the loop before its first turn, which leaves index 0, the
        // first point.
        for (std::size_t j = 0; !local.isNull() && j < locais_.size(); ++j)
            if (locais_[j].codigo == local.asInteger()) i = static_cast<int>(j);
        embarque->SetItemIndex(i);
    }
    // Removed only after the boxes are filled, because the field reads above depend on this row
    // being the current one.
    qcliente_contrato.remove();
    recalculaValor();
}

// Writes one flag of an existing contract at once, so closing without saving does not undo it. A
// column name cannot be a query parameter, so coluna becomes part of the SQL text and must be a
// literal from this code, as both callers pass.
void TForm_CadContrato::gravaFlag(const char* coluna, bool ligado) {
    const std::int32_t contrato = inteiro(*codigo);
    // A contract not saved yet has no row to update.
    if (contrato <= 0) return;
    session::TUniMainModule& mm = UniMainModule();
    db::Dataset q(mm.conexao, "qaux");
    q.setSql(std::string("update contrato set ") + coluna + " = :valor where codigo = :codigo");
    q.paramByName("valor").setString(ligado ? "S" : "N");
    q.paramByName("codigo").setInteger(contrato);
    q.execute();
}

void TForm_CadContrato::ckdocumentosClick() { gravaFlag("documentacao_ok", ckdocumentos->Checked()); }

void TForm_CadContrato::ckpagoClick() { gravaFlag("pago", ckpago->Checked()); }

void TForm_CadContrato::ckforaClick() {
    const std::int32_t contrato = inteiro(*codigo);
    if (contrato <= 0) return;  // a new contract takes it with its save
    session::TUniMainModule& mm = UniMainModule();
    // The box has already changed when the handler runs, so this is the new state; the one to go
    // back to is its opposite.
    const bool fora = ckfora->Checked();
    std::int32_t autorizadoPor = 0;
    if (session::cancelamento::foraPrecisaSupervisor(data->DateTime(), db::Date::today())) {
        const auto sup = pedeAutorizacao(std::string(fora ? "marcar" : "desmarcar") + " a venda fora do estabelecimento "
                                         "do contrato " + std::to_string(contrato) + ", depois do dia da venda");
        if (!sup) {
            // Nothing was authorised or written, so the box returns to what the database still
            // holds.
            ckfora->SetChecked(!fora);
            return;
        }
        // The supervisor's code is recorded beside the user's. It stays 0 when the change needed
        // no authorisation.
        autorizadoPor = sup->codigo;
    }
    session::cancelamento::marcaForaEstabelecimento(*mm.conexao, contrato, fora, mm._usuario, autorizadoPor);
}

// Despite its name it stores nothing: it just tells whether the number is a valid CPF.
bool TForm_CadContrato::SetCPF(const std::string& Value) { return session::cpfValido(Value); }

// Saves the passenger list under the given contract and then repairs the seats. Both callers run
// it inside db::transact on the same connection pool, so that passengers, seats and contract are
// saved together; it opens no transaction of its own.
void TForm_CadContrato::gravaPassageiros(std::int32_t contrato) {
    db::Dataset& qcliente_contrato = UniMainModule().qcliente_contrato;
    // Passengers typed into a new contract have no code yet, so the contract's code is set row by
    // row before anything is sent.
    for (qcliente_contrato.first(); !qcliente_contrato.eof(); qcliente_contrato.next()) {
        qcliente_contrato.edit();
        qcliente_contrato.fieldByName("contrato").setInteger(contrato);
        qcliente_contrato.post();
    }
    // Has to come before the seat queries, which look for the passengers in the cliente_contrato
    // table and not in the dataset.
    qcliente_contrato.applyUpdates();

    // A seat whose passenger was taken off stays the contract's, and goes to the first passenger
    // left without a seat, in the list's order (one taken off and typed again, say).
    const std::shared_ptr<db::Pool>& conexao = UniMainModule().conexao;
    // The ids are gathered before any update, because giving a seat to another passenger changes
    // the very condition this query selects by. Seats that have no passenger are not picked.
    std::vector<std::int64_t> soltas;
    {
        db::Dataset q(conexao, "qaux");
        q.setSql("select m.id from modeloonibus_contrato m where m.contrato = :contrato and m.passageiro is not null "
                 "and not exists (select 1 from cliente_contrato c where c.codigo = m.passageiro and c.contrato = "
                 "m.contrato) order by m.poltrona");
        q.paramByName("contrato").setInteger(contrato);
        q.open();
        for (q.first(); !q.eof(); q.next()) soltas.push_back(q.fieldByName("id").asInt64());
    }
    for (std::int64_t id : soltas) {
        db::Dataset q(conexao, "qaux");
        // Runs again for each seat, since the update just made gives one more passenger a seat.
        // Example: passenger 12 is taken off and typed again as 15; the seat still names 12, and
        // 15, the lowest code without a seat, gets it.
        q.setSql("select c.codigo from cliente_contrato c where c.contrato = :contrato and not exists (select 1 from "
                 "modeloonibus_contrato m where m.passageiro = c.codigo) order by c.codigo limit 1");
        q.paramByName("contrato").setInteger(contrato);
        q.open();
        const bool alguem = !q.isEmpty();
        // Read before close, because q is reused below for the update and its row is then gone.
        const std::int64_t passageiro = alguem ? q.fieldByName("codigo").asInt64() : 0;
        q.close();
        q.setSql("update modeloonibus_contrato set passageiro = :passageiro where id = :id");
        // When nobody is left without a seat, the passenger is set to null: the seat stays with
        // the contract but no longer names someone who was taken off.
        if (alguem) q.paramByName("passageiro").setInteger(passageiro);
        else q.paramByName("passageiro").setNull();
        q.paramByName("id").setInteger(id);
        q.execute();
    }
}

// Checks the form, then hands a new contract to salvaNovo or updates an existing one here. The
// checks need no transaction, and the first one that fails ends the handler with the editor open.
void TForm_CadContrato::salvarClick() {
    // A finished contract is read-only; Salvar is disabled for it, and refused here too.
    if (finalizado) return;
    session::TUniMainModule& mm = UniMainModule();
    db::Dataset& qcliente_contrato = mm.qcliente_contrato;
    if (nome->Text().empty()) return ShowMessage("Atenção! O nome é de preenchimento obrigatório!");
    if (!forma->HasKey() || forma->KeyValueInt() <= 0) return ShowMessage("Atenção! A forma é de preenchimento obrigatório!");
    const db::Decimal zero{};
    if (valor->DecimalValue() < zero) {
        ShowMessage("Atenção! O valor pago não pode ser negativo.");
        valor->SetFocus();
        return;
    }
    // Negative amounts were refused just above, so what this stops is zero.
    if (!(valor->DecimalValue() > zero)) return ShowMessage("Atenção! O valor é de preenchimento obrigatório!");
    // Counts the rows of the list as it stands on screen, pending ones included.
    const auto passageiros = static_cast<std::int64_t>(qcliente_contrato.recordCount());
    const char* difere = "Atenção! A quantidade de passageiros difere da quantidade reservada!";
    const auto reservados = db::parseInt64(reservado->Text()).value_or(0);
    if (opcao == Opcao::Novo) {
        // With seats held and no passenger typed there is nothing to sell: 3 held and none typed
        // stops here. Any other difference, such as 3 held and 4 typed, is put to the seller
        // further down.
        if (reservados != passageiros && passageiros == 0) return ShowMessage(difere);
    } else if (opcao == Opcao::Alterando && passageiros != qtde_passageiros) {
        return ShowMessage("Atenção! A quantidade de passageiros difere da quantidade original: " +
                           std::to_string(qtde_passageiros));
    }
    // Longer than its column is refused, never cut.
    for (auto [caixa, rotulo, maximo] : {std::tuple{edtobservacao, "Observação", std::size_t{1000}},
                                         std::tuple{tamanhocamiseta, "Camiseta", std::size_t{20}}}) {
        const std::string recusa = excede(rotulo, caixa->Text(), maximo);
        if (recusa.empty()) continue;
        ShowMessage(recusa);
        caixa->SetFocus();
        return;
    }

    if (opcao == Opcao::Novo) {
        // Passengers typed other than held: the hold may follow them, under the rule of the seats.
        if (reservados != passageiros &&
            MessageDlg(std::string(difere) + " Deseja alterar a reserva de " + std::to_string(reservados) + " para " +
                           std::to_string(passageiros) + " e gravar o contrato?",
                       mtConfirmation, mbYesNo) != mrYes)
            return;
        // salvaNovo closes the form itself, or leaves it open when the seats are not enough, so
        // nothing may follow it here.
        salvaNovo();
        return;
    }

    // The boxes are read before the transaction starts: inteiro throws on a code out of range, and
    // at this point nothing has been locked or written.
    const std::int32_t codigoCliente = inteiro(*cliente);
    const std::int64_t codigoForma = forma->KeyValueInt();
    const db::Decimal valorPago = valor->DecimalValue().rescaled(2);
    const std::int32_t contrato = inteiro(*codigo);
    // Carries the outcome out of the lambda, so that the message is shown after the transaction
    // has ended and not while the row is locked.
    bool encerrado = false;
    db::transact(*mm.conexao, [&] {
        db::Dataset q(mm.conexao, "qaux");
        // A contract printed (finished) by another session since the editor opened stays as printed.
        q.setSql("select data_finalizado from contrato where codigo = :codigo for update");
        q.paramByName("codigo").setInteger(contrato);
        q.open();
        // The row was read with FOR UPDATE, so it stays locked until the transaction ends and no
        // other session can finish the contract between this check and the update.
        encerrado = !q.isEmpty() && !q.fieldByName("data_finalizado").isNull();
        if (encerrado) dataFinalizado = q.fieldByName("data_finalizado").asDate().text();
        q.close();
        // Leaves just the lambda, before anything is written; the code after the transaction tells
        // the user.
        if (encerrado) return;
        // Written even when nothing of its own changed (versao): a cluster's other nodes then see
        // the check of data_finalizado conflict with a print there.
        q.setSql("update contrato set  cliente = :cliente, valor = :valor,  forma = :forma, tamanho_camiseta = "
                 ":tamanho_camiseta, observacao = :observacao, versao = versao + 1 where codigo = :codigo");
        q.paramByName("cliente").setInteger(codigoCliente);
        q.paramByName("valor").setDecimal(valorPago);
        q.paramByName("forma").setInteger(codigoForma);
        q.paramByName("tamanho_camiseta").setString(tamanhocamiseta->Text());
        q.paramByName("observacao").setString(edtobservacao->Text());
        q.paramByName("codigo").setInteger(contrato);
        q.execute();
        // Part of the same transaction: if saving the passengers fails, the contract's new values
        // are not kept either.
        gravaPassageiros(contrato);
    });
    if (encerrado) {
        // dataFinalizado was filled inside the transaction, so the line under the title shows the
        // date the other session recorded.
        somenteLeitura();
        ShowMessage("Atenção! O contrato já se encontra encerrado e não pode ser alterado.");
        return;
    }
    Close();
}

// Inserts the contract, ends its seat hold and saves the passengers in one transaction. The order
// matters: the seats are counted first, the insert supplies the code, and the passengers are
// written once it is known that they fit. The form closes only on success.
void TForm_CadContrato::salvaNovo() {
    session::TUniMainModule& mm = UniMainModule();
    const auto passageiros = static_cast<std::int32_t>(mm.qcliente_contrato.recordCount());
    const std::int32_t codigoCliente = inteiro(*cliente);
    const std::int64_t codigoForma = forma->KeyValueInt();
    const db::Decimal valorPago = valor->DecimalValue().rescaled(2);
    std::int32_t novo = 0, reservadas = 0;
    std::optional<session::Vagas> semVagas;
    // The contract, the end of its hold and its passengers: all or nothing.
    try {
        db::transact(*mm.conexao, [&] {
            // semVagas lives outside the lambda, so it is cleared at the start of each run; a
            // refusal left from an earlier run would otherwise be reported after a successful one.
            semVagas.reset();
            // Taken before consumeHold, so the count still treats this contract's held seats as
            // occupied. That is why only the passengers beyond the hold are compared with it
            // below.
            const session::Vagas v = session::travaVagas(*mm.conexao, pacote);
            db::Dataset q(mm.conexao, "qaux");
            q.setSql("insert into contrato( pacote, cliente, data, valor, status, forma, usuario,  tamanho_camiseta, "
                     "pago, documentacao_ok, observacao, fora_estabelecimento)values(:pacote,:cliente,:data,:valor, "
                     "\"A\", :forma,:usuario,:tamanho_camiseta, \"N\", \"N\",:observacao, :fora)");
            q.paramByName("fora").setString(ckfora->Checked() ? "S" : "N");
            q.paramByName("pacote").setInteger(pacote);
            q.paramByName("cliente").setInteger(codigoCliente);
            q.paramByName("data").setDate(db::Date::today());
            q.paramByName("valor").setDecimal(valorPago);
            q.paramByName("forma").setInteger(codigoForma);
            q.paramByName("usuario").setInteger(mm._usuario);
            q.paramByName("tamanho_camiseta").setString(tamanhocamiseta->Text());
            q.paramByName("observacao").setString(edtobservacao->Text());
            q.execute();
            // The code the insert itself generated: another seller's contract can never be taken for it.
            novo = static_cast<std::int32_t>(q.lastInsertId());
            // The hold ends with the sale, and its passengers take its place. A hold released
            // meanwhile (its process found dead after a database restart, say) ends nothing: the
            // passengers must then fit the seats still free, as passengers beyond the hold must.
            reservadas = mm.consumeHold();
            // Held 3 and typed 5 gives 2 that need free seats. Held 3 and typed 2 gives -1, and no
            // check is needed. If the hold is gone, reservadas is 0 and the 5 must fit.
            const std::int32_t tomados = passageiros - reservadas;
            if (tomados > 0 && !session::cabem(v, tomados)) {
                semVagas = v;
                // Leaving by exception makes transact undo the insert above; a plain return would
                // let it be committed. The count is copied to semVagas first, for the message.
                // Other exceptions are not caught here and go on to the caller.
                throw Recusa();
            }
            gravaPassageiros(novo);
        });
    } catch (const Recusa&) {
    }
    // Set only when the seats did not suffice. The two messages tell a hold no longer in force
    // from one too small to grow, and the editor stays open with what was typed.
    if (semVagas) {
        const std::string restam = session::restamVagas(semVagas->livres());
        if (reservadas == 0)
            ShowMessage("Atenção! A reserva deste contrato não está mais em vigor e o pacote não tem vagas para os " +
                        std::to_string(passageiros) + " passageiros: " + restam + ". Nada foi gravado.");
        else
            ShowMessage("Atenção! Não há vagas para aumentar a reserva de " + std::to_string(reservadas) + " para " +
                        std::to_string(passageiros) + ": além das reservadas, " + restam + ". Nada foi gravado.");
        return;
    }
    // Done after the transaction has succeeded, so the box does not show the code of a contract
    // that was undone.
    codigo->SetValue(novo);
    // The hold was used up by this sale, so the next editor must not show its seats as reserved.
    mm._qtde_reservas = 0;
    Close();
}

void TForm_CadContrato::fecharClick() {
    // A finished contract has no unsaved entry to lose, so it closes without asking.
    if (finalizado) {
        Close();
        return;
    }
    // The answer arrives in retornofechar, which does the closing; nothing after this call may
    // assume that the form is closed.
    MessageDlg("Tem certeza que deseja cancelar o lançamento/alteração?", mtConfirmation, mbYesNo,
               [this](int Result) { retornofechar(Result); });
}

void TForm_CadContrato::retornofechar(int Result) {
    // Without a Yes the editor stays as it was, with the typed passengers and the held seats kept.
    if (Result != mrYes) return;
    session::TUniMainModule& mm = UniMainModule();
    // The seats held for the contract go back once: the ledger forgets the hold as it releases it.
    if (opcao == Opcao::Novo) mm.releaseHold();
    mm._qtde_reservas = 0;
    // Closing runs UniFormClose, which discards the passengers not saved.
    Close();
}

}  // namespace contracts
