/*
 * Builds the packages screen and writes or deletes a package together with its payment options,
 * extra buses, boarding points and cancellation tiers. The controls show datasets kept in the
 * session's main module, so the form, its grids and the two free functions at the end work on the
 * same current rows. Novo and Alterar put qpacote into insert or edit and load the related rows;
 * additions and removals there stay pending in their datasets. Gravar checks the entries and calls
 * gravaPacote, which writes the package row before its dependants, since a new package has no code
 * until then. Cancelar drops the pending rows.
 */
#include "packages/pacote_form.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "db/counts.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "packages/ajuste_form.h"
#include "packages/passenger_export.h"
#include "packages/relacao_form.h"
#include "reports/historico_form.h"
#include "reports/relatorio_form.h"
#include "session/main_module.h"
#include "session/viagem.h"
#include "session/vagas.h"

namespace packages {

using db::DatasetState;
using session::UniMainModule;

namespace {

// The caption is markup: bigButton("fa-plus", "Novo") gives a double-size icon with the word Novo
// on the line below it. Both arguments are pasted in as they are, so pass plain literals as the
// callers here do.
std::string bigButton(const char* icon, const char* label) {
    return std::string("<i class=\"fa ") + icon + " fa-2x\"></i><br> " + label;
}

// True while a row is open for change, whether it is new or stored. Callers use it before a
// cancel, a field change or a new sort order, which depend on that state.
bool editing(const db::Dataset& ds) { return ds.state() == DatasetState::Edit || ds.state() == DatasetState::Insert; }

// An empty text counts as blank too, because the search for a character other than space, tab or
// line end then finds nothing and returns npos.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// A box left empty stores nothing.
void textoOuNada(db::Field& f, const std::string& texto) {
    // Text made of blanks is stored as null rather than as spaces; other text is stored exactly as
    // typed, with no trimming of its ends.
    if (blank(texto)) f.clear();
    else f.setString(texto);
}

// The label above an editor: made just before it, it also becomes the editor's accessible name.
void labelAt(TUniControl* parent, const std::string& name, const std::string& caption, int left, int top, int width) {
    make<TUniLabel>(parent, name)->bounds(left, top, width, 16)->caption(caption);
}

}  // namespace

// The same form object is handed out again on later calls, so what a person typed for one package
// is still in the unbound boxes when the next is opened. That is why the opening methods below
// refill or clear them.
TformPacote* formPacote() { return instance<TformPacote>(); }

// The five data sources are tied to datasets of the main module, which exist apart from this form.
// DataSource3 (the vehicle models) serves two lookups: the bound one of the first bus and the free
// one used to add more buses.
TformPacote::TformPacote()
    : DataSource1(UniMainModule().qpacote), DataSource2(UniMainModule().qforma_pacote),
      DataSource3(UniMainModule().qmodeloonibus), DataSource4(UniMainModule().qonibus_pacote),
      DataSource5(UniMainModule().qlocal_embarque) {
    session::TUniMainModule& mm = UniMainModule();
    SetCaption("Pacotes");
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
    SetKeyPreview(true);
    SetEnterMovesFocus(true);

    const TitleBar bar = titleBar(this, "Pacotes");
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;

    // The outer page control switches between list and edit panel with both tabs hidden, so a
    // person cannot leave the edit panel by clicking a tab and must go through Gravar or Cancelar.
    // The code moves between the pages with showEditPanel and showList.
    UniPageControl1 = make<TUniPageControl>(this, "UniPageControl1")->align(alClient);
    UniTabSheet1 = make<TUniTabSheet>(UniPageControl1, "UniTabSheet1")->caption("Listagem de pacotes");
    UniTabSheet1->SetTabVisible(false);
    UniTabSheet2 = make<TUniTabSheet>(UniPageControl1, "UniTabSheet2")->caption("Cadastro de pacote");
    UniTabSheet2->SetTabVisible(false);

    // ---- Page 0: the list ----
    UniSimplePanel1 = make<TUniSimplePanel>(UniTabSheet1, "UniSimplePanel1")->align(alTop)->height(57);
    edtpesquisa = make<TUniEdit>(UniSimplePanel1, "edtpesquisa")->align(alLeft)->width(305)->margins(8, 13, 4, 13)
                      ->upperCase()->label("Pesquisa");
    somenteativos = make<TUniCheckBox>(UniSimplePanel1, "somenteativos")->align(alLeft)->width(130)
                        ->margins(10, 3, 3, 3)->caption("Somente Ativos")->checked(true);
    // Returns the button so that the caller can go on chaining: a later width or margins call
    // replaces the 100 wide default, as UniButton9 does with 145.
    const auto barButton = [](TUniControl* bar, const char* name, const std::string& caption, const char* colour) {
        return make<TUniButton>(bar, name)->align(alLeft)->width(100)->margins(3, 2, 3, 2)->caption(caption)
            ->fontColor(clWhite)->cls(colour);
    };
    btnFiltrar = barButton(UniSimplePanel1, "btnFiltrar", bigButton("fa-filter", "Pesquisar"), "BotaoCinza")
                     ->onClick([this] { btnFiltrarClick(); });
    UniButton10 = barButton(UniSimplePanel1, "UniButton10", bigButton("fa-retweet", "Ajuste reserva"), "BotaoAzul")
                      ->width(125)->onClick([this] { UniButton10Click(); });
    UniButton9 = barButton(UniSimplePanel1, "UniButton9", bigButton("fa-print", "Imprimir relatório"), "BotaoAmarelo")
                     ->width(145)->onClick([this] { UniButton9Click(); });
    btnListaEmbarque = barButton(UniSimplePanel1, "btnListaEmbarque", bigButton("fa-list-alt", "Lista de embarque"),
                                 "BotaoAmarelo")
                           ->width(145)->onClick([this] { btnListaEmbarqueClick(); });
    btnRelacao = barButton(UniSimplePanel1, "btnRelacao", bigButton("fa-list-ol", "Relação de passageiros"),
                           "BotaoAmarelo")
                     ->width(200)->onClick([this] { btnRelacaoClick(); });
    UniButton11 = barButton(UniSimplePanel1, "UniButton11",
                            "<i class=\"fa fa-file-excel-o\"></i><br> Gerar planilha", "BotaoAzul")
                      ->width(125)->screenMask("Gerando planilha...")->onClick([this] { UniButton11Click(); });
    UniButton1 = barButton(UniSimplePanel1, "UniButton1", bigButton("fa-sign-out", "Fechar"), "BotaoVermelho")
                     ->onClick([this] { UniButton1Click(); });

    UniSimplePanel2 = make<TUniSimplePanel>(UniTabSheet1, "UniSimplePanel2")->align(alBottom)->height(57);
    UniButton5 = barButton(UniSimplePanel2, "UniButton5", bigButton("fa-plus", "Novo"), "BotaoVerde")
                     ->margins(250, 2, 3, 2)->onClick([this] { UniButton5Click(); });
    UniButton6 = barButton(UniSimplePanel2, "UniButton6", bigButton("fa-edit", "Alterar"), "BotaoAzul")
                     ->margins(50, 2, 3, 2)->onClick([this] { UniButton6Click(); });
    UniButton7 = barButton(UniSimplePanel2, "UniButton7", bigButton("fa-close", "Apagar"), "BotaoVermelho")
                     ->margins(50, 2, 3, 2)->onClick([this] { UniButton7Click(); });
    historico = barButton(UniSimplePanel2, "historico", bigButton("fa-history", "Histórico"), "BotaoCinza")
                    ->margins(50, 2, 3, 2)->onClick([this] { historicoClick(); });

    gridPacote = make<TUniDBGrid>(UniTabSheet1, "gridPacote")->align(alClient)->dataSource(&DataSource1)
                     ->label("Pacotes");
    gridPacote->SetReadOnly(true);
    // btnFiltrarClick passes the same 50 to setPageReading, so that one page of the grid is one
    // page read from the database. Change the two together.
    gridPacote->SetPageSize(50);
    gridPacote->SetLoadMask("Carregando dados...");
    gridPacote->SetTitles(true);
    gridPacote->SetIndicator(true);
    gridPacote->SetColumnResize(true);
    gridPacote->SetLines(true, true);
    struct Column {
        const char* field;
        const char* title;
        int width;
        bool sortable;
        bool number;
        const char* colour;
    };
    // The field names must match columns of pacoteSearchSql. Two of them, vendidos and andamento,
    // are not in its written list of pacote columns: they come with the kept seat counts joined to
    // it.
    static const Column columns[] = {
        {"ativo", "Ativo", 29, true, false, ""},
        {"codigo", "Código", 64, true, true, ""},
        {"vagas", "Vagas", 59, true, true, "#FFFF80"},
        {"minimo_pessoas", "Mínimo", 64, true, true, "#FFFF00"},
        {"numero_onibus", "Ônibus", 55, false, false, ""},
        {"vendidos", "Vendidos", 63, true, true, "#FFFF80"},
        {"andamento", "Andamento", 69, false, true, "#FFFF00"},
        {"data", "Data", 64, true, false, ""},
        {"saida", "Saída", 110, true, false, ""},
        {"pacote", "Pacote", 381, true, false, ""},
        {"juros", "Juros", 56, true, true, ""},
        {"correcao", "Multa", 61, true, true, ""},
        {"descricao", "Descrição", 500, true, false, ""},
        {"detalhes", "Detalhes", 500, true, false, ""},
    };
    for (const Column& c : columns) {
        TUniDBGridColumn& col = gridPacote->AddColumn(c.field, c.title, c.width);
        col.Sortable = c.sortable;
        col.Color = c.colour;
        // Numbers read from the right, their titles too (but the code's title stays left).
        if (c.number) col.Alignment = taRightJustify;
        // The field is wrapped in a string_view so that the comparison looks at the characters;
        // comparing the two const char pointers would compare addresses.
        if (c.number && std::string_view(c.field) != "codigo") col.TitleAlignment = taRightJustify;
    }
    // The result is dereferenced at once, so the ativo entry has to stay in the column table
    // above. The stored S and N are shown as a check box, with Sim and Não as the displayed words.
    TUniDBGridColumn& ativo = *gridPacote->ColumnByField("ativo");
    ativo.CheckBox = true;
    ativo.ValueChecked = "S";
    ativo.ValueUnchecked = "N";
    ativo.DisplayChecked = "Sim";
    ativo.DisplayUnchecked = "Não";
    gridPacote->OnColumnSort = [this](TUniDBGridColumn* Column, bool Direction) { gridPacoteColumnSort(Column, Direction); };
    gridPacote->OnDrawColumnCell = [this](int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs) {
        gridPacoteDrawColumnCell(ACol, Column, Attribs);
    };
    gridPacote->OnDblClick = [this] { gridPacoteDblClick(); };

    // ---- Page 1: the edit panel ----
    UniPageControl2 = make<TUniPageControl>(UniTabSheet2, "UniPageControl2")->align(alClient);
    UniTabSheet3 = make<TUniTabSheet>(UniPageControl2, "UniTabSheet3")->caption("Dados");
    UniTabSheet4 = make<TUniTabSheet>(UniPageControl2, "UniTabSheet4")->caption("Parágrafos extras");
    UniTabSheet5 = make<TUniTabSheet>(UniPageControl2, "UniTabSheet5")->caption("Ônibus e embarque");
    UniTabSheet6 = make<TUniTabSheet>(UniPageControl2, "UniTabSheet6")->caption("Cancelamento");

    UniSimplePanel3 = make<TUniSimplePanel>(UniTabSheet3, "UniSimplePanel3")->align(alTop)->height(250);
    TUniSimplePanel* p = UniSimplePanel3;
    labelAt(p, "UniLabel1", "Código", 8, 6, 80);
    UniDBNumberEdit1 = make<TUniDBNumberEdit>(p, "UniDBNumberEdit1")->bounds(8, 22, 80, 24)->dataSource(&DataSource1)
                           ->dataField("codigo")->decimals(0)->enabled(false)->color(clBtnFace);
    labelAt(p, "UniLabel2", "Data", 100, 6, 110);
    UniDBDateTimePicker1 = make<TUniDBDateTimePicker>(p, "UniDBDateTimePicker1")->bounds(100, 22, 110, 24)
                               ->dataSource(&DataSource1)->dataField("data")->enabled(false)->readOnly();
    UniDBCheckBox1 = make<TUniDBCheckBox>(p, "UniDBCheckBox1")->bounds(226, 22, 80, 24)->caption("Ativo")
                         ->dataSource(&DataSource1)->dataField("ativo");
    labelAt(p, "lbsaida", "Saída", 320, 6, 110);
    // Departure and return are not bound to the dataset: a single stored moment is split over a
    // date picker and a time box. mostraDatas fills the two pairs and gravaDatas joins them again
    // on saving.
    dtsaida = make<TUniDateTimePicker>(p, "dtsaida")->bounds(320, 22, 110, 24);
    labelAt(p, "lbhrsaida", "Hora da saída", 440, 6, 100);
    hrsaida = make<TUniEdit>(p, "hrsaida")->bounds(440, 22, 70, 24)->mask("99:99;1;_")->placeholder("hh:mm");
    labelAt(p, "lbretorno", "Retorno", 560, 6, 110);
    dtretorno = make<TUniDateTimePicker>(p, "dtretorno")->bounds(560, 22, 110, 24);
    labelAt(p, "lbhrretorno", "Hora do retorno", 680, 6, 110);
    hrretorno = make<TUniEdit>(p, "hrretorno")->bounds(680, 22, 70, 24)->mask("99:99;1;_")->placeholder("hh:mm");
    labelAt(p, "UniLabel3", "Pacote", 8, 54, 600);
    UniDBEdit1 = make<TUniDBEdit>(p, "UniDBEdit1")->bounds(8, 70, 760, 24)->dataSource(&DataSource1)->dataField("pacote")
                     ->upperCase()->maxLength(250);
    labelAt(p, "UniLabel4", "Vagas", 8, 102, 80);
    UniDBNumberEdit2 = make<TUniDBNumberEdit>(p, "UniDBNumberEdit2")->bounds(8, 118, 80, 24)->dataSource(&DataSource1)
                           ->dataField("vagas")->decimals(0);
    labelAt(p, "UniLabel5", "Mínimo de pessoas", 100, 102, 130);
    UniDBNumberEdit3 = make<TUniDBNumberEdit>(p, "UniDBNumberEdit3")->bounds(100, 118, 130, 24)->dataSource(&DataSource1)
                           ->dataField("minimo_pessoas")->decimals(0);
    labelAt(p, "UniLabel6", "Juros", 242, 102, 90);
    UniDBNumberEdit4 = make<TUniDBNumberEdit>(p, "UniDBNumberEdit4")->bounds(242, 118, 90, 24)->dataSource(&DataSource1)
                           ->dataField("juros")->decimals(3);
    labelAt(p, "UniLabel7", "Multa", 344, 102, 90);
    UniDBNumberEdit5 = make<TUniDBNumberEdit>(p, "UniDBNumberEdit5")->bounds(344, 118, 90, 24)->dataSource(&DataSource1)
                           ->dataField("correcao")->decimals(3);
    labelAt(p, "UniLabel8", "Modelo veículo", 446, 102, 220);
    // Bound on both sides: the list comes from the models through codigo and descricao, and the
    // chosen codigo goes into the package's modelo_onibus. Together with numero_onibus it
    // identifies the package's first bus.
    UniDBLookupComboBox1 = make<TUniDBLookupComboBox>(p, "UniDBLookupComboBox1")->bounds(446, 118, 220, 24)
                               ->listSource(&DataSource3)->keyField("codigo")->listField("descricao")
                               ->dataSource(&DataSource1)->dataField("modelo_onibus");
    UniSpeedButton5 = make<TUniSpeedButton>(p, "UniSpeedButton5")->bounds(668, 118, 28, 24)->glyph("fa fa-eraser")
                          ->hint("Limpar modelo do veículo")->onClick([this] { UniSpeedButton5Click(); });
    labelAt(p, "UniLabel9", "Número veículo", 708, 102, 110);
    UniDBNumberEdit6 = make<TUniDBNumberEdit>(p, "UniDBNumberEdit6")->bounds(708, 118, 110, 24)->dataSource(&DataSource1)
                           ->dataField("numero_onibus")->decimals(0);
    labelAt(p, "UniLabel10", "Descrição", 8, 150, 480);
    UniDBMemo1 = make<TUniDBMemo>(p, "UniDBMemo1")->bounds(8, 166, 480, 76)->dataSource(&DataSource1)
                     ->dataField("descricao")->maxLength(1500);
    labelAt(p, "UniLabel11", "Detalhamento", 500, 150, 480);
    UniDBMemo2 = make<TUniDBMemo>(p, "UniDBMemo2")->bounds(500, 166, 480, 76)->dataSource(&DataSource1)
                     ->dataField("detalhes")->maxLength(500);

    // This group is enabled or disabled as a whole when a package is opened, according to whether
    // the package is active. Its entry boxes are free ones; they reach qforma_pacote when
    // Adicionar is pressed.
    grupopagamento = make<TUniGroupBox>(UniTabSheet3, "grupopagamento")->align(alClient)->margins(8, 12, 8, 4)
                         ->caption("Incluir condições de pagamento");
    UniSimplePanel5 = make<TUniSimplePanel>(grupopagamento, "UniSimplePanel5")->align(alTop)->height(60);
    TUniSimplePanel* g = UniSimplePanel5;
    labelAt(g, "UniLabel13", "Opção", 8, 8, 70);
    // Empty from the start, so that emptying it on entry sends nothing that could overtake the typing.
    UniNumberEdit2 = make<TUniNumberEdit>(g, "UniNumberEdit2")->bounds(8, 24, 70, 24)->decimals(0)->text("")
                         ->onEnter([this] { UniNumberEdit2Enter(); });
    labelAt(g, "UniLabel14", "Descrição", 90, 8, 420);
    UniEdit1 = make<TUniEdit>(g, "UniEdit1")->bounds(90, 24, 420, 24)->maxLength(250);
    labelAt(g, "UniLabel15", "Valor", 522, 8, 110);
    UniNumberEdit1 = make<TUniFormattedNumberEdit>(g, "UniNumberEdit1")->bounds(522, 24, 110, 24)->decimals(2)
                         ->decimalSeparator(',')->thousandSeparator('.');
    UniCheckBox1 = make<TUniCheckBox>(g, "UniCheckBox1")->bounds(644, 24, 80, 24)->caption("Especial");
    UniButton2 = make<TUniButton>(g, "UniButton2")->bounds(730, 4, 100, 52)->caption(bigButton("fa-plus", "Adicionar"))
                     ->fontColor(clWhite)->cls("BotaoVerde")->onClick([this] { UniButton2Click(); });
    UniButton8 = make<TUniButton>(g, "UniButton8")->bounds(836, 4, 100, 52)->caption(bigButton("fa-trash", "Excluír"))
                     ->fontColor(clWhite)->cls("BotaoVermelho")->onClick([this] { UniButton8Click(); });
    UniDBGrid1 = make<TUniDBGrid>(grupopagamento, "UniDBGrid1")->align(alClient)->margins(4)->dataSource(&DataSource2)
                     ->label("Condições de pagamento");
    UniDBGrid1->SetReadOnly(true);
    UniDBGrid1->SetRowSelect(true);
    UniDBGrid1->SetPageSize(0);
    UniDBGrid1->SetLoadMask("Loading data...");
    UniDBGrid1->AddColumn("opcao", "Opção", 64).Alignment = taRightJustify;
    UniDBGrid1->AddColumn("descricao", "Condição", 622);
    TUniDBGridColumn& valor = UniDBGrid1->AddColumn("valor", "Valor", 100);
    valor.TitleAlignment = taRightJustify;
    valor.Alignment = taRightJustify;
    UniDBGrid1->OnDrawColumnCell = [this](int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs) {
        UniDBGrid1DrawColumnCell(ACol, Column, Attribs);
    };

    UniSimplePanel4 = make<TUniSimplePanel>(UniTabSheet3, "UniSimplePanel4")->align(alBottom)->height(57);
    UniButton3 = barButton(UniSimplePanel4, "UniButton3", bigButton("fa-save", "Gravar"), "BotaoVerde")
                     ->margins(8, 2, 3, 2)->onClick([this] { UniButton3Click(); });
    UniButton4 = barButton(UniSimplePanel4, "UniButton4", bigButton("fa-close", "Cancelar"), "BotaoVermelho")
                     ->onClick([this] { UniButton4Click(); });

    // The array holds the addresses of the member pointers so that the loop can assign them. For i
    // = 0 it creates UniDBMemo3 on field clausula1 at top 24, and for i = 3 UniDBMemo6 on
    // clausula4 at top 474, so memo and clause numbers differ by two.
    TUniDBMemo** clausulas[] = {&UniDBMemo3, &UniDBMemo4, &UniDBMemo5, &UniDBMemo6};
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        labelAt(UniTabSheet4, "UniLabel" + std::to_string(16 + i), "Parágrafo para clausula " + n, 8, 8 + i * 150, 600);
        *clausulas[i] = make<TUniDBMemo>(UniTabSheet4, "UniDBMemo" + std::to_string(3 + i))
                            ->bounds(8, 24 + i * 150, 980, 124)->dataSource(&DataSource1)->dataField("clausula" + n)
                            ->maxLength(2000);
    }

    // ---- "Ônibus e embarque" ----
    const auto smallButton = [](TUniControl* parent, const char* name, const char* icon, const char* label,
                                const char* colour, int left, int top) {
        return make<TUniButton>(parent, name)->bounds(left, top, 150, 34)
            ->caption(std::string("<i class=\"fa ") + icon + "\"></i> " + label)->fontColor(clWhite)->cls(colour);
    };
    painelOnibus1 = make<TUniSimplePanel>(UniTabSheet5, "painelOnibus1")->align(alTop)->height(56);
    labelAt(painelOnibus1, "lbplaca1", "Placa do ônibus 1", 8, 6, 130);
    // The first bus lives in the package row itself, so its plate and driver are bound to
    // DataSource1 and are posted with the package. Further buses are rows of qonibus_pacote,
    // edited through the group below.
    placa1 = make<TUniDBEdit>(painelOnibus1, "placa1")->bounds(8, 22, 110, 24)->dataSource(&DataSource1)
                 ->dataField("placa")->upperCase()->maxLength(10);
    labelAt(painelOnibus1, "lbmotorista1", "Motorista do ônibus 1", 130, 6, 250);
    motorista1 = make<TUniDBEdit>(painelOnibus1, "motorista1")->bounds(130, 22, 250, 24)->dataSource(&DataSource1)
                     ->dataField("motorista")->upperCase()->maxLength(100);
    lbonibus1 = make<TUniLabel>(painelOnibus1, "lbonibus1")->bounds(392, 26, 480, 16)->fontColor(clGray)
                    ->caption("O ônibus 1 é o de Modelo veículo e Número veículo; grave na aba Dados.");

    grupoonibus = make<TUniGroupBox>(UniTabSheet5, "grupoonibus")->align(alTop)->height(230)->margins(8, 4, 8, 4)
                      ->caption("Mais ônibus do pacote");
    painelNovoOnibus = make<TUniSimplePanel>(grupoonibus, "painelNovoOnibus")->align(alTop)->height(94);
    TUniSimplePanel* o = painelNovoOnibus;
    labelAt(o, "lbmodelo", "Modelo", 8, 4, 200);
    // Unlike the first bus's lookup this one has no data source or data field, so choosing a model
    // changes no row. poeOnibus reads its key when the person adds or alters a bus.
    cbmodelo = make<TUniDBLookupComboBox>(o, "cbmodelo")->bounds(8, 20, 200, 24)->listSource(&DataSource3)
                   ->keyField("codigo")->listField("descricao");
    labelAt(o, "lbnumero", "Número", 220, 4, 70);
    edtnumero = make<TUniNumberEdit>(o, "edtnumero")->bounds(220, 20, 70, 24)->decimals(0)->text("");
    labelAt(o, "lbplaca", "Placa", 302, 4, 100);
    edtplaca = make<TUniEdit>(o, "edtplaca")->bounds(302, 20, 100, 24)->upperCase()->maxLength(10);
    labelAt(o, "lbmotorista", "Motorista", 414, 4, 250);
    edtmotorista = make<TUniEdit>(o, "edtmotorista")->bounds(414, 20, 250, 24)->upperCase()->maxLength(100);
    btnAdicionarOnibus = smallButton(o, "btnAdicionarOnibus", "fa-plus", "Adicionar ônibus", "BotaoVerde", 8, 54)
                             ->onClick([this] { btnAdicionarOnibusClick(); });
    btnAlterarOnibus = smallButton(o, "btnAlterarOnibus", "fa-edit", "Alterar ônibus", "BotaoAzul", 164, 54)
                           ->onClick([this] { btnAlterarOnibusClick(); });
    btnExcluirOnibus = smallButton(o, "btnExcluirOnibus", "fa-trash", "Excluir ônibus", "BotaoVermelho", 320, 54)
                           ->onClick([this] { btnExcluirOnibusClick(); });
    gridOnibus = make<TUniDBGrid>(grupoonibus, "gridOnibus")->align(alClient)->margins(4)->dataSource(&DataSource4)
                     ->label("Ônibus do pacote");
    gridOnibus->SetReadOnly(true);
    gridOnibus->SetRowSelect(true);
    gridOnibus->SetPageSize(0);
    gridOnibus->AddColumn("descmodelo", "Modelo", 220);
    gridOnibus->AddColumn("numero_onibus", "Número", 70).Alignment = taRightJustify;
    gridOnibus->AddColumn("placa", "Placa", 100);
    gridOnibus->AddColumn("motorista", "Motorista", 250);
    gridOnibus->OnDblClick = [this] { gridOnibusDblClick(); };

    grupoembarque = make<TUniGroupBox>(UniTabSheet5, "grupoembarque")->align(alClient)->margins(8, 4, 8, 4)
                        ->caption("Locais de embarque");
    painelNovoLocal = make<TUniSimplePanel>(grupoembarque, "painelNovoLocal")->align(alTop)->height(94);
    TUniSimplePanel* l = painelNovoLocal;
    labelAt(l, "lbordem", "Ordem", 8, 4, 60);
    edtordem = make<TUniNumberEdit>(l, "edtordem")->bounds(8, 20, 60, 24)->decimals(0)->text("");
    labelAt(l, "lblocal", "Local", 80, 4, 250);
    edtlocal = make<TUniEdit>(l, "edtlocal")->bounds(80, 20, 250, 24)->upperCase()->maxLength(150);
    labelAt(l, "lbendereco", "Endereço", 342, 4, 280);
    edtendereco = make<TUniEdit>(l, "edtendereco")->bounds(342, 20, 280, 24)->maxLength(250);
    labelAt(l, "lbhora", "Hora", 634, 4, 70);
    edthora = make<TUniEdit>(l, "edthora")->bounds(634, 20, 70, 24)->mask("99:99;1;_")->placeholder("hh:mm");
    btnAdicionarLocal = smallButton(l, "btnAdicionarLocal", "fa-plus", "Adicionar local", "BotaoVerde", 8, 54)
                            ->onClick([this] { btnAdicionarLocalClick(); });
    btnAlterarLocal = smallButton(l, "btnAlterarLocal", "fa-edit", "Alterar local", "BotaoAzul", 164, 54)
                          ->onClick([this] { btnAlterarLocalClick(); });
    btnExcluirLocal = smallButton(l, "btnExcluirLocal", "fa-trash", "Excluir local", "BotaoVermelho", 320, 54)
                          ->onClick([this] { btnExcluirLocalClick(); });
    gridLocais = make<TUniDBGrid>(grupoembarque, "gridLocais")->align(alClient)->margins(4)->dataSource(&DataSource5)
                     ->label("Locais de embarque");
    gridLocais->SetReadOnly(true);
    gridLocais->SetRowSelect(true);
    gridLocais->SetPageSize(0);
    gridLocais->AddColumn("ordem", "Ordem", 60).Alignment = taRightJustify;
    gridLocais->AddColumn("local", "Local", 250);
    gridLocais->AddColumn("endereco", "Endereço", 320);
    gridLocais->AddColumn("hora", "Hora", 70);
    gridLocais->OnDblClick = [this] { gridLocaisDblClick(); };

    // ---- "Cancelamento" ----
    lbregra = make<TUniLabel>(UniTabSheet6, "lbregra")->bounds(8, 8, 640, 36)
                  ->caption("Multa de cancelamento pelo cliente, em percentual do valor do contrato, conforme os dias "
                            "entre o cancelamento e a saída. Deixe vazias as faixas que não usar.");
    // Each tier gets a row 52 lower than the one before: the first label is at 52 with its box at
    // 68, the second at 104 and 120. The note below is placed by the same arithmetic, so it moves
    // down if kFaixas grows.
    for (int i = 0; i < kFaixas; ++i) {
        const std::string n = std::to_string(i + 1);
        const int y = 52 + i * 52;
        labelAt(UniTabSheet6, "lbdiasFaixa" + n, "Faixa " + n + ": a partir de quantos dias antes da saída", 8, y, 330);
        diasFaixa[i] = make<TUniNumberEdit>(UniTabSheet6, "diasFaixa" + n)->bounds(8, y + 16, 120, 26)->decimals(0)
                           ->alignment(taRightJustify)->text("");
        labelAt(UniTabSheet6, "lbpercentualFaixa" + n, "Faixa " + n + ": multa (%)", 350, y, 200);
        percentualFaixa[i] = make<TUniNumberEdit>(UniTabSheet6, "percentualFaixa" + n)->bounds(350, y + 16, 120, 26)
                                 ->decimals(2)->decimalSeparator(',')->alignment(taRightJustify)->text("");
    }
    lbregraNota = make<TUniLabel>(UniTabSheet6, "lbregraNota")->bounds(8, 52 + kFaixas * 52, 640, 70)->fontColor(clGray)
                      ->caption("Com menos dias que a última faixa vale a multa dela; uma multa maior só com a "
                                "autorização de um supervisor e o motivo (os custos que a agência comprova). Venda fora "
                                "do estabelecimento cancelada em até 7 dias da data do contrato: sem multa.");

    // The dataset's own messages name the fields as the screen labels them.
    static const std::pair<const char*, const char*> titles[] = {
        {"codigo", "Código"}, {"data", "Data"},       {"pacote", "Pacote"},   {"vagas", "Vagas"},
        {"minimo_pessoas", "Mínimo de pessoas"},      {"juros", "Juros"},     {"correcao", "Multa"},
        {"modelo_onibus", "Modelo veículo"},          {"numero_onibus", "Número veículo"},
        {"descricao", "Descrição"}, {"detalhes", "Detalhamento"}, {"saida", "Saída"}, {"retorno", "Retorno"},
        {"placa", "Placa do ônibus 1"}, {"motorista", "Motorista do ônibus 1"},
        {"clausula1", "Parágrafo para clausula 1"},   {"clausula2", "Parágrafo para clausula 2"},
        {"clausula3", "Parágrafo para clausula 3"},   {"clausula4", "Parágrafo para clausula 4"},
    };
    for (const auto& [field, title] : titles) mm.qpacote.fieldByName(field).setTitle(title);
    for (const auto& [field, title] : {std::pair{"opcao", "Opção"}, {"descricao", "Descrição"}, {"valor", "Valor"}})
        mm.qforma_pacote.fieldByName(field).setTitle(title);
    for (const auto& [field, title] : {std::pair{"placa", "Placa"}, {"motorista", "Motorista"}, {"numero_onibus", "Número"}})
        mm.qonibus_pacote.fieldByName(field).setTitle(title);
    for (const auto& [field, title] : {std::pair{"local", "Local"}, {"endereco", "Endereço"}, {"ordem", "Ordem"}})
        mm.qlocal_embarque.fieldByName(field).setTitle(title);

    // A row left being edited stays in the session; a fresh grid shows no sort arrow, so the rows
    // come back in the search's own order.
    if (!editing(mm.qpacote)) mm.qpacote.setIndexName("");

    SetActiveControl(edtpesquisa);
    OnShow = [this] { UniFormShow(); };
    OnClose = [this] { UniFormClose(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

// The grid's columns and what its handlers read, the seats from the counts the database keeps;
// the clauses, which no list shows, are read when a package is opened (pacoteInteiroSql).
std::string pacoteSearchSql(bool somenteAtivos, std::size_t pieces) {
    // The value pasted into the SQL is one of two constants chosen here, not something typed. The
    // typed text goes in through the parameter :pesquisa, which appears twice in the statement,
    // for name and description, and is bound once by name.
    const std::string A = somenteAtivos ? "S" : "";
    // A row without a name (none is saved so) is not listed: it would head the list.
    std::string sql = "select pacote.codigo, pacote.data, pacote.usuario, pacote.pacote, pacote.descricao, pacote.vagas, "
                      "pacote.ativo, pacote.detalhes, pacote.minimo_pessoas, pacote.valor, pacote.modelo_onibus, pacote.juros, "
                      "pacote.correcao, pacote.numero_onibus, pacote.saida, pacote.retorno, pacote.placa, pacote.motorista, "
                      "null as clausula1, "
                      "null as clausula2, null as clausula3, null as clausula4, " + std::string(db::kKeptSeats) +
                      " from pacote " + db::keptSeatsJoin("pacote.codigo") +
                      " where case when (\"" + A + "\" = \"\") then true else pacote.ativo = \"" + A + "\" end "
                      "   and pacote.pacote <> \"\" and ((pacote.pacote like :pesquisa) or (ifnull(pacote.descricao, \"\") like :pesquisa)) ";
    // One condition is added for each piece, and they are joined by and, so a package must hold
    // them all as well as pass the like test. Three pieces give :trigrama0, :trigrama1 and
    // :trigrama2; the caller has to bind exactly those names.
    for (std::size_t i = 0; i < pieces; ++i)
        sql += "and pacote.codigo in (select t.pacote from pacote_trigrama t where t.trigrama = :trigrama" + std::to_string(i) + ") ";
    return sql;
}

std::string pacoteInteiroSql() {
    // The asterisk brings the four clauses that the list query returns as null. The seat counts
    // are joined here as well, so the reread row still has the columns the grid and the reserve
    // adjustment use.
    return "select pacote.*, " + std::string(db::kKeptSeats) + " from pacote " + db::keptSeatsJoin("pacote.codigo", ":codigo") +
           " where pacote.codigo = :codigo";
}

// The inner pages are reset to Dados, because the form is reused and may have been left on another
// tab with the previous package.
void TformPacote::showEditPanel() {
    UniPageControl1->SetActivePage(UniTabSheet2);
    UniPageControl2->SetActivePage(UniTabSheet3);
    UniDBEdit1->SetFocus();
}

// Copies the current row's two moments into the unbound boxes. Call it after append or edit has
// put qpacote on the right row; calling it earlier would show another package's dates, and
// gravaDatas would then write them into this one.
void TformPacote::mostraDatas() {
    const db::Dataset& qpacote = UniMainModule().qpacote;
    const auto mostra = [&](const char* campo, TUniDateTimePicker* dia, TUniEdit* hora) {
        const db::Field& f = qpacote.fieldByName(campo);
        if (f.isNull()) {
            dia->SetText("");
            hora->SetText("");
            return;
        }
        // The picker gets the day alone and the box the hour and minute: a stored 2025-03-14 07:30
        // shows as that day and 07:30. In these patterns nn is the minutes, since mm is the month.
        dia->SetDateTime(f.asDateTime().date());
        hora->SetText(db::formatDateTime(f.asDateTime(), "hh:nn"));
    };
    mostra("saida", dtsaida, hrsaida);
    mostra("retorno", dtretorno, hrretorno);
}

// Both moments are read and checked together before either field is changed, so a refusal leaves
// the dataset's dates as they were. It returns false after having shown the message, and the
// caller just stops.
bool TformPacote::gravaDatas() {
    std::optional<db::DateTime> saida, retorno;
    try {
        saida = session::viagem::momento(dtsaida->DateTime(), hrsaida->Text(), "da saída");
        retorno = session::viagem::momento(dtretorno->DateTime(), hrretorno->Text(), "do retorno");
    } catch (const db::InvalidValue& e) {
        ShowMessage(e.what());
        return false;
    }
    // An empty text means the pair is accepted. The check comes after both conversions because it
    // needs the two moments side by side.
    if (const std::string recusa = session::viagem::recusaDatas(saida, retorno); !recusa.empty()) {
        ShowMessage(recusa);
        return false;
    }
    db::Dataset& qpacote = UniMainModule().qpacote;
    // A field is changed only where it differs from what was typed, so saving a package with
    // untouched dates does not set them again. A missing moment clears a field that had one and
    // leaves a null field alone.
    const auto grava = [&](const char* campo, const std::optional<db::DateTime>& m) {
        db::Field& f = qpacote.fieldByName(campo);
        if (!m) {
            if (!f.isNull()) f.clear();
        } else if (f.isNull() || f.asDateTime() != *m) {
            f.setDateTime(*m);
        }
    };
    grava("saida", saida);
    grava("retorno", retorno);
    return true;
}

// Reads the stored tiers straight from the database, not from a dataset, and spreads them over the
// fixed rows of boxes. Rows past the stored ones are emptied, which also removes what the
// previously opened package left there.
void TformPacote::mostraFaixas(std::int32_t pacote) {
    const std::vector<session::cancelamento::Faixa> faixas =
        session::cancelamento::faixasDoPacote(*UniMainModule().conexao, pacote);
    for (int i = 0; i < kFaixas; ++i) {
        // With two stored tiers, i = 0 and 1 are filled and the later rows become blank. Blank
        // boxes matter: faixasDigitadas skips a row whose two boxes are both blank, while a shown
        // 0 would be read as a tier.
        const bool tem = static_cast<std::size_t>(i) < faixas.size();
        diasFaixa[i]->SetText(tem ? std::to_string(faixas[static_cast<std::size_t>(i)].dias) : std::string());
        if (tem) percentualFaixa[i]->SetDecimalValue(faixas[static_cast<std::size_t>(i)].percentual);
        else percentualFaixa[i]->SetText("");
    }
}

// Two results must be kept apart: nothing means an entry was refused and the message already
// shown, while an empty list means the package has no tiers and is a valid answer. Rows left blank
// in the middle are skipped, so filling the first and third gives a list of two.
std::optional<std::vector<session::cancelamento::Faixa>> TformPacote::faixasDigitadas() {
    std::vector<session::cancelamento::Faixa> out;
    for (int i = 0; i < kFaixas; ++i) {
        if (diasFaixa[i]->IsBlank() && percentualFaixa[i]->IsBlank()) continue;
        const std::string n = std::to_string(i + 1);
        if (diasFaixa[i]->IsBlank() || percentualFaixa[i]->IsBlank()) {
            UniPageControl2->SetActivePage(UniTabSheet6);
            ShowMessage("Atenção! Informe os dias e a multa da faixa " + n + " da regra de cancelamento, ou deixe as "
                        "duas vazias.");
            return std::nullopt;
        }
        // A part after the comma is found by rounding and comparing: 2,5 becomes 3, which is not
        // equal to 2,5, and is refused. A number such as 30,0 keeps its value when rounded and
        // passes.
        const db::Decimal dias = diasFaixa[i]->DecimalValue();
        if (dias.scale > 0 && dias.rescaled(0) != dias) {
            ShowMessage("Atenção! Os dias da faixa " + n + " da regra de cancelamento devem ser um número inteiro.");
            return std::nullopt;
        }
        // The days are limited before the cast so that a huge entry cannot overflow an int: 250000
        // becomes 100000 and -40 becomes -1, still negative for the check that follows. The
        // percentage is rounded to two places, half away from zero, so 10,555 is taken as 10,56.
        out.push_back({static_cast<int>(std::clamp<std::int64_t>(dias.rescaled(0).units, -1, 100000)),
                       percentualFaixa[i]->DecimalValue().rescaled(2)});
    }
    // The tiers are judged as a whole once they are all read. On a refusal the Cancelamento tab is
    // brought forward first, since the person pressed Gravar on another tab and would not see the
    // boxes the message speaks of.
    if (const std::string recusa = session::cancelamento::recusaFaixas(out); !recusa.empty()) {
        UniPageControl2->SetActivePage(UniTabSheet6);
        ShowMessage(recusa);
        return std::nullopt;
    }
    return out;
}

// Goes back to the list as it stands, without searching again, so the person finds the grid where
// it was.
void TformPacote::showList() {
    UniEdit1->Clear();
    UniPageControl1->SetActivePage(UniTabSheet1);
}

// The dataset is closed before the parameter changes and then opened again, so the rows shown
// belong to the package given. Code 0 stands for a package not saved yet.
void TformPacote::openOptions(std::int32_t pacote) {
    db::Dataset& qforma_pacote = UniMainModule().qforma_pacote;
    qforma_pacote.close();
    // No package yet: NULL matches no row, not even options an older installation left under 0.
    if (pacote == 0) qforma_pacote.paramByName("pacote").setNull();
    else qforma_pacote.paramByName("pacote").setInteger(pacote);
    qforma_pacote.open();
}

void TformPacote::openOnibusELocais(std::int32_t pacote) {
    session::TUniMainModule& mm = UniMainModule();
    // Buses and boarding points take the same parameter and follow the same rule for code 0 as the
    // payment options, so one loop serves both.
    for (db::Dataset* ds : {&mm.qonibus_pacote, &mm.qlocal_embarque}) {
        ds->close();
        if (pacote == 0) ds->paramByName("pacote").setNull();
        else ds->paramByName("pacote").setInteger(pacote);
        ds->open();
    }
    // The entry boxes are free controls and keep their text when another package is opened.
    // Without clearing them, a plate or place typed for one package could be added to the next.
    cbmodelo->ClearKeyValue();
    for (TUniEdit* e : {edtplaca, edtmotorista, edtlocal, edtendereco, edthora}) e->Clear();
    edtnumero->Clear();
    edtordem->Clear();
}

void TformPacote::UniFormShow() {
    UniPageControl1->SetActivePage(UniTabSheet1);
    UniPageControl2->SetActivePage(UniTabSheet3);
    // The models are opened the first time and reread on later showings, so that changes made to
    // them meanwhile appear in the lookups. The reread waits for the browse state so as not to
    // disturb a row being edited.
    db::Dataset& qmodeloonibus = UniMainModule().qmodeloonibus;
    if (!qmodeloonibus.active()) qmodeloonibus.open();
    else if (qmodeloonibus.state() == DatasetState::Browse) qmodeloonibus.refresh();
    btnFiltrarClick();
}

// Every opening searches again and reads the models and options afresh: the rows of this one,
// kept, would only weigh on the session until it ends. A row being edited stays.
void TformPacote::UniFormClose() {
    session::TUniMainModule& mm = UniMainModule();
    for (db::Dataset* ds : {&mm.qpacote, &mm.qforma_pacote, &mm.qmodeloonibus, &mm.qonibus_pacote, &mm.qlocal_embarque})
        if (ds->state() == DatasetState::Browse) ds->close();
}

void TformPacote::btnFiltrarClick() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    qpacote.close();
    // The pieces are computed once, and this same list sets the number of conditions in the SQL
    // and the values bound below. Taking them from different texts would leave a parameter without
    // a value or bind a name that is not there.
    const std::vector<std::string> pieces = db::textPieces(edtpesquisa->Text());
    // The statement must be set before the parameters are bound and the dataset opened, since the
    // trigram parameters exist in it by number. In the page order given next, codigo follows the
    // name so that packages with equal names keep a definite order from page to page.
    qpacote.setSql(pacoteSearchSql(somenteativos->Checked(), pieces.size()));
    // Only the page the grid shows is read, and its seats counted. Without a text the search is
    // every (active) package, which the database keeps counted.
    qpacote.setPageReading(50, "pacote, codigo",
                           edtpesquisa->Text().empty() ? db::keptCountSql("pacote", somenteativos->Checked(), "pacote") : "");
    // The text is passed through likeContains and bound as a parameter, so it never becomes part
    // of the SQL itself.
    qpacote.paramByName("pesquisa").setString(db::likeContains(edtpesquisa->Text()));
    for (std::size_t i = 0; i < pieces.size(); ++i)
        qpacote.paramByName("trigrama" + std::to_string(i)).setString(pieces[i]);
    qpacote.open();
}

void TformPacote::gridPacoteColumnSort(TUniDBGridColumn* Column, bool Direction) {
    UniMainModule().SortColumn(UniMainModule().qpacote, Column->FieldName, Direction);
}

void TformPacote::gridPacoteDrawColumnCell(int, TUniDBGridColumn*, TUniCellAttribs& Attribs) {
    // Runs for the cells of a row and reads that row's own ativo through Attribs, not the
    // dataset's current record. Inactive packages come out in grey.
    if (Attribs.Value("ativo") == "N") Attribs.FontColor = clBtnFace;
}

void TformPacote::UniButton5Click() {
    session::TUniMainModule& mm = UniMainModule();
    showEditPanel();
    // The new row must exist before its fields can be set, and mostraDatas has to follow it to
    // show the new row's dates instead of those of the package last viewed. Nothing is stored yet:
    // Cancelar drops the row.
    mm.qpacote.append();
    mm.qpacote.fieldByName("ativo").setString("S");
    mm.qpacote.fieldByName("usuario").setInteger(mm._usuario);
    mm.qpacote.fieldByName("data").setDate(db::Date::today());
    mostraDatas();
    openOptions(0);
    openOnibusELocais(0);
    mostraFaixas(0);
    // A new package is active, so it takes payment options before its first save; they get its
    // code when it is saved.
    grupopagamento->SetEnabled(true);
}

void TformPacote::UniButton6Click() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    // Leaves quietly when the search found nothing. A row that is already being edited skips the
    // reread below, because rereading would replace what the person has typed with the stored
    // values.
    if (!qpacote.active() || qpacote.isEmpty()) return;
    // The list left the clauses out: the package is read whole, as it is now, before its edit.
    if (qpacote.state() == DatasetState::Browse && !qpacote.rereadCurrentRow(pacoteInteiroSql())) {
        ShowMessage("Atenção! Este pacote foi excluído por outro usuário.");
        btnFiltrarClick();
        return;
    }
    showEditPanel();
    // The edit starts after the reread, so the person works on current values and the bound memos
    // hold the real clauses rather than the nulls of the list query. Posting those nulls would
    // risk wiping the stored text.
    qpacote.edit();
    mostraDatas();
    openOptions(qpacote.fieldByName("codigo").asInteger());
    openOnibusELocais(qpacote.fieldByName("codigo").asInteger());
    mostraFaixas(qpacote.fieldByName("codigo").asInteger());
    // Payment options can be added or removed only while the package is active; for an inactive
    // one the group is shown but disabled.
    grupopagamento->SetEnabled(qpacote.fieldByName("ativo").asString() == "S");
}

void TformPacote::gridPacoteDblClick() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    // The grid has two uses. Normally a double click edits the package; when the form was opened
    // to pick one, it records the code and name in _codigo and _nome and ends the form with mrOk,
    // so the opener can read them.
    if (!_pesquisando) return UniButton6Click();
    if (!qpacote.active() || qpacote.recNo() == db::Dataset::npos) return;
    _codigo = qpacote.fieldByName("codigo").asInteger();
    _nome = qpacote.fieldByName("pacote").asString();
    SetModalResult(mrOk);
}

void TformPacote::UniButton3Click() {
    // The checks run from the cheapest to the transaction, and each refusal returns with the edit
    // panel open and the row still being edited, so the person can correct it and press Gravar
    // again. Zero and negative numbers are told apart to give a fitting message.
    db::Dataset& qpacote = UniMainModule().qpacote;
    if (blank(qpacote.fieldByName("pacote").asString())) {
        ShowMessage("É necessário definir o nome do pacote!");
        return;
    }
    if (qpacote.fieldByName("minimo_pessoas").asInteger() == 0) {
        ShowMessage("É necessário definir o mínimo de pessoas!");
        return;
    }
    if (qpacote.fieldByName("minimo_pessoas").asInteger() < 0) {
        ShowMessage("Atenção! O mínimo de pessoas não pode ser negativo.");
        return;
    }
    if (qpacote.fieldByName("vagas").asInteger() == 0) {
        ShowMessage("É necessário definir as vagas para poder continuar!");
        return;
    }
    if (qpacote.fieldByName("vagas").asInteger() < 0) {
        ShowMessage("Atenção! As vagas não podem ser negativas.");
        return;
    }
    // From here the unbound boxes are gathered. The dates go into the package row now, while the
    // tiers are merely read and handed to gravaPacote, because they have to be written with the
    // package's code inside its transaction.
    if (!gravaDatas()) return;
    const auto faixas = faixasDigitadas();
    if (!faixas) return;
    // This is a question, not a refusal. With buses of 46 and 28 seats the total is 74: 74
    // vacancies pass in silence and 80 ask for confirmation. When no seats are known the total is
    // 0 and nothing is asked.
    if (const std::int64_t lugares = lugaresDosOnibus();
        lugares > 0 && qpacote.fieldByName("vagas").asInteger() > lugares &&
        MessageDlg("Atenção! As " + std::to_string(qpacote.fieldByName("vagas").asInteger()) + " vagas passam dos " +
                       std::to_string(lugares) + " lugares dos ônibus do pacote. Deseja gravar assim mesmo?",
                   mtConfirmation, mbYesNo) != mrYes)
        return;
    // An empty answer means the package was written. With a refusal the panel stays as it is;
    // showList is reached on success alone.
    if (const std::string recusa = gravaPacote(&*faixas); !recusa.empty()) {
        ShowMessage(recusa);
        return;
    }
    showList();
}

void TformPacote::UniButton4Click() {
    session::TUniMainModule& mm = UniMainModule();
    // The option row being typed is cancelled before the package row it belongs to, and the loop
    // below then discards the changes that were already posted to the pending sets. A removed
    // option, bus or point comes back this way, since its removal had not been written.
    if (editing(mm.qforma_pacote)) mm.qforma_pacote.cancel();
    mm.qpacote.cancel();
    // The options, vehicles and points added or deleted since Novo or Alterar are not written.
    for (db::Dataset* ds : {&mm.qforma_pacote, &mm.qonibus_pacote, &mm.qlocal_embarque}) {
        if (editing(*ds)) ds->cancel();
        if (ds->active()) ds->cancelUpdates();
    }
    showList();
}

void TformPacote::UniButton7Click() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    // The person is asked first and the active flag is tested afterwards, so an inactive package
    // is refused even after a yes. Whether contracts exist is decided later in excluiPacote, under
    // the package's lock.
    if (!qpacote.active() || qpacote.isEmpty()) return;
    if (MessageDlgTitle("Excluír", "Tem certeza que deseja excluir o registro?", mtConfirmation, mbYesNo) != mrYes) return;
    if (qpacote.fieldByName("ativo").asString() != "S") {
        ShowMessage("O registro não está ativo e não pode ser excluído");
        return;
    }
    if (const std::string recusa = excluiPacote(); !recusa.empty()) ShowMessage(recusa);
}

void TformPacote::UniButton9Click() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    if (!qpacote.active() || qpacote.isEmpty()) return;
    reports::mostrarRelatorioPacote(qpacote.fieldByName("codigo").asInteger());
}

void TformPacote::historicoClick() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    if (!qpacote.active() || qpacote.recNo() == db::Dataset::npos) return;
    reports::mostrarHistoricoPacote(qpacote.fieldByName("codigo").asInteger());
}

void TformPacote::btnListaEmbarqueClick() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    if (!qpacote.active() || qpacote.isEmpty()) return;
    reports::mostrarListaEmbarque(qpacote.fieldByName("codigo").asInteger());
}

void TformPacote::btnRelacaoClick() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    if (!qpacote.active() || qpacote.isEmpty()) return;
    mostrarRelacao(qpacote.fieldByName("codigo").asInteger());
}

void TformPacote::UniButton10Click() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    // Without a package there is nothing to adjust (a hold for package 0 would belong to none).
    if (!qpacote.active() || qpacote.recNo() == db::Dataset::npos) return;
    const auto numero = [&](const char* campo) { return qpacote.fieldByName(campo).asInt64(); };
    // The free seats are the vacancies less those sold and those in progress: 46 - 30 - 4 leaves
    // 12. They come from the list's row, which may be older than the database, so the dialog's own
    // save checks again. The dialog waits, and the search after it brings the new counts.
    ajustarReserva(qpacote.fieldByName("codigo").asInteger(), numero("vagas") - numero("vendidos") - numero("andamento"));
    btnFiltrarClick();
}

void TformPacote::UniButton11Click() { exportPassengerList(UniMainModule().qpacote); }

void TformPacote::UniSpeedButton5Click() {
    db::Dataset& qpacote = UniMainModule().qpacote;
    // Outside insert or edit there is no row to change and the click does nothing. Clearing stores
    // 0, the value lugaresDosOnibus takes as no model.
    if (!editing(qpacote)) return;
    qpacote.fieldByName("modelo_onibus").setInteger(0);
}

void TformPacote::UniButton1Click() { Close(); }

void TformPacote::UniFormKeyDown(int& Key) {
    // On the edit panel key 27 takes the same path as Cancelar, so pending options, buses and
    // points are discarded along with the package row; simply closing would leave them behind. On
    // the list it closes the form.
    if (Key != 27) return;
    if (UniPageControl1->ActivePage() == UniTabSheet2) UniButton4Click();
    else Close();
}

// ---- Payment options ----

void TformPacote::UniNumberEdit2Enter() { UniNumberEdit2->Clear(); }

void TformPacote::UniButton2Click() {
    session::TUniMainModule& mm = UniMainModule();
    // The three entries are checked before a row is appended, so a refusal leaves no half-filled
    // row in the grid. The option stays pending until gravaPacote writes it.
    const db::Decimal opcao = UniNumberEdit2->DecimalValue();
    if (opcao == db::Decimal{}) {
        ShowMessage("Você precisa definir um número para opção para poder continuar!");
        return;
    }
    if (blank(UniEdit1->Text())) {
        ShowMessage("Você precisa definir uma descrição para opção para poder continuar!");
        return;
    }
    const db::Decimal valor = UniNumberEdit1->DecimalValue();
    if (valor == db::Decimal{}) {
        ShowMessage("Você precisa definir um valor para poder continuar!");
        return;
    }
    db::Dataset& qforma_pacote = mm.qforma_pacote;
    // An option needs an open dataset to be appended to. Opening with 0 gives an empty one, ready
    // for rows of a package without a code.
    if (!qforma_pacote.active()) openOptions(0);
    const db::Field& codigo = mm.qpacote.fieldByName("codigo");
    qforma_pacote.append();
    try {
        // Until the package is saved it has no code: 0 stands for it, the save puts in the real one.
        qforma_pacote.fieldByName("pacote").setInteger(codigo.isNull() ? 0 : codigo.asInteger());
        qforma_pacote.fieldByName("opcao").setDecimal(opcao);
        qforma_pacote.fieldByName("descricao").setString(UniEdit1->Text());
        qforma_pacote.fieldByName("valor").setDecimal(valor);
        qforma_pacote.fieldByName("especial").setString(UniCheckBox1->Checked() ? "S" : "N");
        qforma_pacote.post();
    } catch (...) {
        // Without the cancel a failed field or post would leave the dataset in insert with an
        // unfinished row on show. The error is then passed on, and the boxes keep what was typed
        // because they are cleared further down.
        qforma_pacote.cancel();
        throw;
    }
    UniNumberEdit2->SetFocus();
    UniNumberEdit2->Clear();
    UniNumberEdit1->Clear();
    UniEdit1->Clear();
}

void TformPacote::UniButton8Click() {
    db::Dataset& qforma_pacote = UniMainModule().qforma_pacote;
    // With no current row there is nothing to remove. The removal is pending like the additions:
    // Gravar carries it out and Cancelar takes it back.
    if (!qforma_pacote.active() || qforma_pacote.recNo() == db::Dataset::npos) return;
    qforma_pacote.remove();
}

void TformPacote::UniDBGrid1DrawColumnCell(int, TUniDBGridColumn*, TUniCellAttribs& Attribs) {
    if (Attribs.Value("especial") == "S") Attribs.FontColor = clRed;
}

// ---- Vehicles and boarding points ----

std::int64_t TformPacote::lugaresDosOnibus() {
    // Adds the seats of the first bus, looked up by its model in the open models list, to those of
    // the other buses, whose rows carry their own seat number. For a first bus of 46 and two
    // others of 46 and 28 the result is 120. An unknown or absent model adds nothing.
    session::TUniMainModule& mm = UniMainModule();
    std::int64_t lugares = 0;
    db::Dataset& modelos = mm.qmodeloonibus;
    const std::int32_t primeiro = mm.qpacote.fieldByName("modelo_onibus").asInteger();
    if (primeiro != 0 && modelos.active() && modelos.locate("codigo", std::int64_t{primeiro}))
        lugares += modelos.fieldByName("lugares").asInteger();
    db::Dataset& o = mm.qonibus_pacote;
    if (!o.active()) return lugares;
    // The walk leaves the bus dataset past its last row, so a caller that depends on the current
    // bus must remember its position first.
    for (o.first(); !o.eof(); o.next()) lugares += o.fieldByName("lugares").asInteger();
    return lugares;
}

bool TformPacote::poeOnibus(bool novo) {
    // Serves both Adicionar and Alterar: novo decides between a new row and the current one. It
    // returns false after showing the reason, with the dataset still unedited, because the checks
    // all come before append or edit.
    session::TUniMainModule& mm = UniMainModule();
    db::Dataset& o = mm.qonibus_pacote;
    if (!novo && (!o.active() || o.recNo() == db::Dataset::npos)) {
        ShowMessage("Atenção! Escolha na lista o ônibus a alterar (duplo clique).");
        return false;
    }
    if (!cbmodelo->HasKey() || cbmodelo->KeyValueInt() == 0) {
        ShowMessage("Atenção! Escolha o modelo do ônibus.");
        return false;
    }
    const db::Decimal numero = edtnumero->DecimalValue();
    if (edtnumero->IsBlank() || numero.rescaled(0).units < 1) {
        ShowMessage("Atenção! Informe o número do ônibus (1 ou mais).");
        return false;
    }
    const std::int64_t modelo = cbmodelo->KeyValueInt(), n = numero.rescaled(0).units;
    // A vehicle is its model and number: the package's first, or another of the list, may not be it.
    const bool doPrimeiro = mm.qpacote.fieldByName("modelo_onibus").asInteger() == modelo &&
                            mm.qpacote.fieldByName("numero_onibus").asInteger() == n;
    // The first bus is compared separately because it is stored in the package row and not in this
    // list. If it already matches, the loop does not start.
    bool repetido = doPrimeiro;
    const std::size_t atual = o.recNo();
    for (std::size_t i = 0; i < o.recordCount() && !repetido; ++i) {
        // When altering, the row itself is left out of the comparison; otherwise changing just the
        // plate of bus number 2 would be refused as a repeat of bus number 2.
        if (!novo && i == atual) continue;
        o.moveTo(i);
        repetido = o.fieldByName("modelo_onibus").asInteger() == modelo && o.fieldByName("numero_onibus").asInteger() == n;
    }
    // The loop moves the current row, and edit acts on the current row, so without going back the
    // change would land on whichever bus was looked at last. A new bus needs no return, as append
    // makes its own row.
    if (!novo && atual != db::Dataset::npos) o.moveTo(atual);
    if (repetido) {
        ShowMessage("Atenção! O pacote já tem o ônibus " + cbmodelo->Text() + " número " + std::to_string(n) + ".");
        return false;
    }
    const db::Field& codigo = mm.qpacote.fieldByName("codigo");
    // The package's code goes into new rows only; an altered row already has it. For an unsaved
    // package 0 is written for now, and carimba replaces it during the save.
    if (novo) o.append();
    else o.edit();
    try {
        if (novo) o.fieldByName("pacote").setInteger(codigo.isNull() ? 0 : codigo.asInteger());
        o.fieldByName("modelo_onibus").setInteger(modelo);
        o.fieldByName("numero_onibus").setInteger(n);
        textoOuNada(o.fieldByName("placa"), edtplaca->Text());
        textoOuNada(o.fieldByName("motorista"), edtmotorista->Text());
        o.post();
    } catch (...) {
        // Takes the dataset out of edit or insert before the error goes on, so the list is not
        // left with a half-changed bus and the next attempt starts clean.
        o.cancel();
        throw;
    }
    // The model's name and seats, as the list reads them with the row.
    const bool achou = mm.qmodeloonibus.locate("codigo", modelo);
    // descmodelo and lugares are not fields the person fills in, so the posted row would show no
    // model name and lugaresDosOnibus would count outdated seats until the list was read again. A
    // model that is not found counts 0 seats.
    o.setComputedValue(o.recNo(), "descmodelo", db::Datum::text(cbmodelo->Text()));
    o.setComputedValue(o.recNo(), "lugares",
                       db::Datum::integer(achou ? mm.qmodeloonibus.fieldByName("lugares").asInteger() : 0));
    cbmodelo->ClearKeyValue();
    edtnumero->Clear();
    edtplaca->Clear();
    edtmotorista->Clear();
    return true;
}

void TformPacote::btnAdicionarOnibusClick() { poeOnibus(true); }

void TformPacote::btnAlterarOnibusClick() { poeOnibus(false); }

void TformPacote::btnExcluirOnibusClick() {
    db::Dataset& o = UniMainModule().qonibus_pacote;
    if (!o.active() || o.recNo() == db::Dataset::npos) return;
    // A vehicle holding seats is refused when the package is saved.
    o.remove();
}

void TformPacote::gridOnibusDblClick() {
    db::Dataset& o = UniMainModule().qonibus_pacote;
    if (!o.active() || o.recNo() == db::Dataset::npos) return;
    // Copies the row into the entry boxes and leaves it current, which is how Alterar ônibus knows
    // the row to change. Selecting another row afterwards makes that one the target, with the
    // boxes still holding this one's values.
    cbmodelo->SetKeyValue(o.fieldByName("modelo_onibus").asInteger());
    edtnumero->SetText(std::to_string(o.fieldByName("numero_onibus").asInteger()));
    edtplaca->SetText(o.fieldByName("placa").asString());
    edtmotorista->SetText(o.fieldByName("motorista").asString());
}

bool TformPacote::poeLocal(bool novo) {
    session::TUniMainModule& mm = UniMainModule();
    db::Dataset& l = mm.qlocal_embarque;
    // Altering needs a current row; adding does not. As with the buses, the whole entry is checked
    // before append or edit, so a refusal changes no row.
    if (!novo && (!l.active() || l.recNo() == db::Dataset::npos)) {
        ShowMessage("Atenção! Escolha na lista o local a alterar (duplo clique).");
        return false;
    }
    if (blank(edtlocal->Text())) {
        ShowMessage("Atenção! Informe o local de embarque.");
        return false;
    }
    // The hour is optional: an empty box gives nothing and is stored as null further down, while
    // an entry that is not a time raises InvalidValue and is refused with the typed text in the
    // message.
    std::optional<db::DateTime> hora;
    try {
        hora = db::parseTimeText(edthora->Text());
    } catch (const db::InvalidValue&) {
        ShowMessage("Atenção! A hora do embarque \"" + edthora->Text() + "\" não é válida (use hh:mm).");
        return false;
    }
    std::int64_t ordem = 0;
    if (edtordem->IsBlank()) {
        // After the last one.
        const std::size_t atual = l.recNo();
        // The highest order is searched from 0, so an empty list gives 1 and a list with 1, 2 and
        // 5 gives 6; gaps are not filled.
        for (l.first(); !l.eof(); l.next()) ordem = std::max<std::int64_t>(ordem, l.fieldByName("ordem").asInteger());
        ++ordem;
        if (!novo) {
            // When altering, a blank order means the point keeps the one it has. The walk above
            // ended past the last row, so the position must be restored both to read that order
            // and for the edit below to reach the right point.
            l.moveTo(atual);
            ordem = l.fieldByName("ordem").asInteger();
        }
    } else {
        ordem = edtordem->DecimalValue().rescaled(0).units;
        if (ordem < 1 || ordem > 999) {
            ShowMessage("Atenção! A ordem do local de embarque deve ser de 1 a 999.");
            return false;
        }
    }
    const db::Field& codigo = mm.qpacote.fieldByName("codigo");
    if (novo) l.append();
    else l.edit();
    try {
        if (novo) l.fieldByName("pacote").setInteger(codigo.isNull() ? 0 : codigo.asInteger());
        l.fieldByName("ordem").setInteger(ordem);
        l.fieldByName("local").setString(edtlocal->Text());
        textoOuNada(l.fieldByName("endereco"), edtendereco->Text());
        // The time of day is stored as a DateTime on the zero date, as parseTimeText returns it.
        // Clearing in the other branch matters when altering, where the old hour would otherwise
        // remain.
        if (hora) l.fieldByName("hora").setDateTime(*hora);
        else l.fieldByName("hora").clear();
        l.post();
    } catch (...) {
        // The same protection as for the buses: the unfinished row is dropped, the error goes on
        // and the typed values stay in the boxes.
        l.cancel();
        throw;
    }
    for (TUniEdit* e : {edtlocal, edtendereco, edthora}) e->Clear();
    edtordem->Clear();
    return true;
}

void TformPacote::btnAdicionarLocalClick() { poeLocal(true); }

void TformPacote::btnAlterarLocalClick() { poeLocal(false); }

void TformPacote::btnExcluirLocalClick() {
    db::Dataset& l = UniMainModule().qlocal_embarque;
    // The removal stays pending, so the passenger check happens once, at the save, against what is
    // stored at that moment.
    if (!l.active() || l.recNo() == db::Dataset::npos) return;
    // A point passengers board at is refused when the package is saved.
    l.remove();
}

void TformPacote::gridLocaisDblClick() {
    db::Dataset& l = UniMainModule().qlocal_embarque;
    if (!l.active() || l.recNo() == db::Dataset::npos) return;
    edtordem->SetText(std::to_string(l.fieldByName("ordem").asInteger()));
    edtlocal->SetText(l.fieldByName("local").asString());
    edtendereco->SetText(l.fieldByName("endereco").asString());
    // A point without an hour leaves the box empty; formatting a null would show a time that
    // nobody entered.
    edthora->SetText(l.fieldByName("hora").isNull() ? std::string()
                                                    : db::formatDateTime(l.fieldByName("hora").asDateTime(), "hh:nn"));
}

// ---- Saving and deleting ----

namespace {

// The cached rows added before the package had a code get the one its insert gave it.
void carimba(db::Dataset& ds, std::int32_t codigo) {
    for (ds.first(); !ds.eof(); ds.next()) {
        // Rows with their own codigo are already stored and belong to the package, and rows that
        // carry the right package need no change. For a new package saved as 57, rows holding 0
        // become 57; for an existing one the added rows already have its code and are skipped.
        if (!ds.fieldByName("codigo").isNull() || ds.fieldByName("pacote").asInteger() == codigo) continue;
        // The row is changed through edit and post so that the new code becomes part of the
        // pending change that applyUpdates writes next. Calling this after applyUpdates would be
        // too late.
        ds.edit();
        ds.fieldByName("pacote").setInteger(codigo);
        ds.post();
    }
}

// Why the package's vehicles and points as they stand in the datasets cannot replace those
// stored, read under the package's lock; empty when they can.
std::string recusaOnibusELocais(session::TUniMainModule& mm, std::int32_t pacote) {
    // First the list as it would be after saving is compared with the first bus, then the stored
    // rows are compared with that list. What is stored but no longer listed is leaving the
    // package, and it may leave only if nobody depends on it.
    db::Dataset& o = mm.qonibus_pacote;
    db::Dataset& l = mm.qlocal_embarque;
    const std::int32_t modelo1 = mm.qpacote.fieldByName("modelo_onibus").asInteger();
    const std::int32_t numero1 = mm.qpacote.fieldByName("numero_onibus").asInteger();
    std::vector<std::pair<std::int32_t, std::int32_t>> finais;
    for (o.first(); !o.eof(); o.next()) {
        const std::pair<std::int32_t, std::int32_t> v{o.fieldByName("modelo_onibus").asInteger(),
                                                      o.fieldByName("numero_onibus").asInteger()};
        // poeOnibus already refuses this, but the first bus's model and number are bound fields on
        // another tab and can be changed after the list was filled, so the clash has to be looked
        // for again here.
        if (v == std::pair{modelo1, numero1})
            return "Atenção! O ônibus " + o.fieldByName("descmodelo").asString() + " número " + std::to_string(v.second) +
                   " já é o ônibus 1 do pacote (Modelo veículo e Número veículo): tire-o da lista de mais ônibus.";
        finais.push_back(v);
    }
    // A package not yet inserted has no stored buses or points, so nothing can be leaving it.
    if (pacote == 0) return {};
    // The query uses the main module's connection, the one gravaPacote's transaction runs on, and
    // so reads under the lock taken there.
    db::Dataset q(mm.conexao, "qaux");
    // Every vehicle that leaves the package, with the seats it holds.
    q.setSql("select o.modelo_onibus, o.numero_onibus, o.placa, m.descricao, (select count(*) from "
             "modeloonibus_contrato s where s.pacote = o.pacote and s.modelo_onibus = o.modelo_onibus and "
             "s.numero_onibus = o.numero_onibus) as poltronas from pacote_onibus o left join modelo_onibus m on "
             "m.codigo = o.modelo_onibus where o.pacote = :pacote");
    q.paramByName("pacote").setInteger(pacote);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const std::pair<std::int32_t, std::int32_t> v{q.fieldByName("modelo_onibus").asInteger(),
                                                      q.fieldByName("numero_onibus").asInteger()};
        // A stored bus stays if it is still listed or has become the first bus. Moving model 3
        // number 1 from the list to the Dados tab is therefore no departure, and its seats do not
        // block it.
        if (std::find(finais.begin(), finais.end(), v) != finais.end() || v == std::pair{modelo1, numero1}) continue;
        const std::int64_t n = q.fieldByName("poltronas").asInt64();
        // A bus with no occupied seat may go. The refusal stops at the first bus that has some, so
        // with two such buses the person hears of the second on the next attempt.
        if (n == 0) continue;
        const std::string placa = q.fieldByName("placa").asString();
        return "Atenção! O ônibus " + q.fieldByName("descricao").asString() + " número " + std::to_string(v.second) +
               (placa.empty() ? "" : " (placa " + placa + ")") + " tem " + std::to_string(n) +
               (n == 1 ? " poltrona ocupada" : " poltronas ocupadas") +
               " e não pode sair do pacote. Libere as poltronas no mapa antes.";
    }
    // Every boarding point that leaves, with its passengers; those who chose none board at the first.
    std::vector<std::int32_t> ficam;
    // Points added in this session have no codigo yet and are not in the database, so they cannot
    // appear in the query below. What is collected are the codes of stored points that remain.
    for (l.first(); !l.eof(); l.next())
        if (!l.fieldByName("codigo").isNull()) ficam.push_back(l.fieldByName("codigo").asInteger());
    q.close();
    // The inner select picks the package's first point by order and then code, and passengers
    // without a chosen point are counted there. With 3 who chose it and 2 who chose none, removing
    // it is refused for 5 passengers. Contracts with status C are left out.
    q.setSql("select e.codigo, e.local, (select count(*) from cliente_contrato cc join contrato c on c.codigo = "
             "cc.contrato where c.pacote = e.pacote and c.status <> \"C\" and (cc.local_embarque = e.codigo or "
             "(cc.local_embarque is null and e.codigo = (select f.codigo from local_embarque f where f.pacote = "
             "e.pacote order by f.ordem, f.codigo limit 1)))) as passageiros from local_embarque e "
             "where e.pacote = :pacote");
    q.paramByName("pacote").setInteger(pacote);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        // Points that stay are passed over whatever their passengers, so changing the place,
        // address or hour of a point in use is allowed; it is the removal that is checked.
        if (std::find(ficam.begin(), ficam.end(), q.fieldByName("codigo").asInteger()) != ficam.end()) continue;
        const std::int64_t n = q.fieldByName("passageiros").asInt64();
        if (n == 0) continue;
        return "Atenção! O local de embarque " + q.fieldByName("local").asString() + " tem " + std::to_string(n) +
               (n == 1 ? " passageiro" : " passageiros") +
               " e não pode ser excluído. Troque o local deles no contrato antes.";
    }
    return {};
}

}  // namespace

std::string gravaPacote(const std::vector<session::cancelamento::Faixa>* faixas) {
    // Returns an empty text when the package was saved and otherwise the reason to show; a
    // database error leaves as an exception. A null faixas leaves the stored tiers untouched,
    // while an empty list is still passed on to gravaFaixas as the new set.
    session::TUniMainModule& mm = UniMainModule();
    db::Dataset& qpacote = mm.qpacote;
    db::Dataset& qforma_pacote = mm.qforma_pacote;
    db::Dataset& qonibus = mm.qonibus_pacote;
    db::Dataset& qlocais = mm.qlocal_embarque;
    std::string recusa;
    db::transact(*mm.conexao, [&] {
        // The reason lives outside the body, so it is emptied on entry: should the body run again,
        // a refusal from the earlier run does not survive into a successful one.
        recusa.clear();
        // 0 marks a package being inserted, which has no stored row to lock and no stored buses or
        // points to compare. In the edit state the code identifies the row to lock.
        const std::int32_t existente =
            qpacote.state() == DatasetState::Edit ? qpacote.fieldByName("codigo").asInteger() : 0;
        // The row written first and locked until the end, so that a delete cannot slip in
        // between, on any node.
        if (qpacote.state() == DatasetState::Edit && !session::travaPacote(*mm.conexao, existente)) {
            recusa = "Atenção! Este pacote foi excluído por outro usuário e não pode ser gravado.";
            return;
        }
        // Noted before anything is written, so that the two sets are gone through later only if
        // one of them has changes waiting.
        const bool veiculos = (qonibus.active() && qonibus.updatesPending()) || (qlocais.active() && qlocais.updatesPending());
        if (qonibus.active() && qlocais.active()) {
            // The check stands before the post on purpose: on a refusal the package row is still
            // in edit or insert, and the person can correct it and save again.
            recusa = recusaOnibusELocais(mm, existente);
            if (!recusa.empty()) return;
        }
        // The package goes first because its dependants need its code, and an insert has that code
        // only after this post. The code is therefore read from the dataset on the next line and
        // not taken from existente.
        qpacote.post();
        const std::int32_t codigo = qpacote.fieldByName("codigo").asInteger();
        if (faixas) session::cancelamento::gravaFaixas(*mm.conexao, codigo, *faixas);
        // What was checked above is the package's, whose row travaPacote wrote first: a seat taken
        // on one of its other vehicles, or a contract's passengers saved, on another node at once
        // write it too, and conflict.
        if (veiculos) {
            for (db::Dataset* ds : {&qonibus, &qlocais}) {
                // One set may have changes while the other has none or is closed, so they are
                // tested one by one. Within a set the code is stamped before the rows are applied;
                // the other way round, new rows would be stored under package 0.
                if (!ds->updatesPending()) continue;
                carimba(*ds, codigo);
                ds->applyUpdates();
            }
        }
        // Leaves the body in the ordinary way, with no reason set, so a package without option
        // changes still counts as saved.
        if (!qforma_pacote.active() || !qforma_pacote.updatesPending()) return;
        // Options added before the package had a code get the one its insert gave it.
        carimba(qforma_pacote, codigo);
        qforma_pacote.applyUpdates();
    });
    return recusa;
}

std::string excluiPacote() {
    // Works on the current row of qpacote and returns an empty text when the package was deleted,
    // or the reason to show when it was not. The question to the person and the test of the active
    // flag belong to the caller.
    session::TUniMainModule& mm = UniMainModule();
    db::Dataset& qpacote = mm.qpacote;
    // The code is copied before the transaction starts, because remove takes away the row it is
    // read from while the statements still need it.
    const std::int32_t codigo = qpacote.fieldByName("codigo").asInteger();
    std::string recusa;
    db::transact(*mm.conexao, [&] {
        recusa.clear();
        db::Dataset q(mm.conexao, "qaux");
        // One query object serves the check and the deletions: it is closed, given the new text
        // and bound again. Statements passed here must use the parameter :pacote, which takes the
        // package's code.
        const auto statement = [&](const char* sql) {
            q.close();
            q.setSql(sql);
            q.paramByName("pacote").setInteger(codigo);
        };
        // Every new contract writes the package's row first (session::travaVagas), so none can be
        // written for it until the end, on this node or another.
        session::travaPacote(*mm.conexao, codigo);
        // One contract is enough to refuse, so a single row is asked for. The check follows the
        // lock above; made before it, a contract could be written between the check and the
        // deletion.
        statement("select codigo from contrato where pacote = :pacote limit 1 for update");
        q.open();
        if (!q.isEmpty()) {
            recusa = "O pacote possui contratos e não pode ser excluído.";
            return;
        }
        // With its options go its other vehicles and its boarding points, which nothing else names:
        // no contract, so no seat and no passenger.
        for (const char* sql : {"delete from forma_pacote where pacote = :pacote",
                                "delete from pacote_onibus where pacote = :pacote",
                                "delete from local_embarque where pacote = :pacote"}) {
            // The dependent rows are deleted with the package still in place and inside the same
            // transaction, so an error part way undoes them together.
            statement(sql);
            q.execute();
        }
        // Removed last, through the dataset, so that the row also disappears from the list on the
        // screen. On a refusal this line is not reached and the list keeps the package.
        qpacote.remove();
    });
    return recusa;
}

}  // namespace packages
