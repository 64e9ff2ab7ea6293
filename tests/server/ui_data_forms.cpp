/*
 * Builds a session's two datasets and a form bound to them. The session module owns the datasets,
 * and the form's data sources refer to them, so the module must exist before the form and outlive
 * it. Nothing is opened until the form is shown; from then on the grid, navigator and editors
 * share the current row of clientes, while the image follows modelos. The event handlers work on
 * the datasets through dataModule() and leave the controls to follow.
 */
#include "tests/server/ui_data_forms.h"

#include <fstream>

#include "db/pool.h"

namespace uitest {

TestDataModule::TestDataModule(const config::Database& settings)
    : pool(db::Pool::create(settings)), clientes(pool, "clientes"), modelos(pool, "modelos") {
    clientes.setSql("select * from cliente order by nome");
    clientes.addKey("codigo");
    clientes.addText("nome", 250);
    // A stored 1980-01-02 is shown as 02/01/1980, and typed dates are read day first as well.
    clientes.addDate("nascimento").setDisplayFormat("dd/mm/yyyy").setEditMask("!99/99/0000;1;_");
    clientes.addText("cpf", 30).setEditMask("999\\.999\\.999\\-99;1;_");
    clientes.addFixedText("ativo", 1);
    // An aggregate, not a table column: it counts the rows by codigo, and edTotal shows it.
    clientes.addCount("total", "codigo");
    clientes.setUpdateTable("cliente");
    // Gives a new row its starting value, so the check box is ticked before the user types.
    clientes.afterInsert = [](db::Dataset& ds) { ds.fieldByName("ativo").setString("S"); };
    // Two indexes a field, such as nome_index_asc and nome_index_des. gridColumnSort puts the same
    // names together, so a column made sortable needs its pair here; nascimento and cpf have none.
    for (const char* f : {"codigo", "nome", "ativo"}) {
        clientes.addIndex(std::string(f) + "_index_asc", f, false);
        clientes.addIndex(std::string(f) + "_index_des", f, true);
    }
    modelos.setSql("select * from modelo_onibus order by descricao");
    modelos.addKey("codigo");
    modelos.addText("descricao", 150);
    modelos.addInteger("lugares");
    modelos.addBlob("imagem");
    modelos.setUpdateTable("modelo_onibus");
}

// The cast is unchecked: the current session's module must be a TestDataModule.
TestDataModule& dataModule() { return *static_cast<TestDataModule*>(server::currentSessionModule()); }

TformDados* formDados() { return instance<TformDados>(); }

TformDados::TformDados() : DataSource1(dataModule().clientes), DataSource2(dataModule().modelos) {
    SetCaption("Dados");
    SetWindowState(wsMaximized);
    SetBorderStyle(bsNone);
    SetKeyPreview(true);

    UniContainerPanel1 = make<TUniContainerPanel>(this, "UniContainerPanel1")->align(alTop)->height(50)->color(clTitleBar)->cls("header-custom");
    UniLabel12 = make<TUniLabel>(UniContainerPanel1, "UniLabel12")->align(alClient)->html("<p class=\"h3 text-center\" style=\"color:#fff\"><b> :: Dados ::</b></p>");
    TUniPanel* barra = make<TUniPanel>(this, "barra")->align(alBottom)->height(60);
    btnEnviar = make<TUniButton>(barra, "btnEnviar")->align(alLeft)->width(110)->margins(3)->caption(iconCaption("fa fa-upload", " Enviar"))->cls("BotaoCinza");
    btnDocumento = make<TUniButton>(barra, "btnDocumento")->align(alLeft)->width(110)->margins(3)->caption(iconCaption("fa fa-file", " Documento"))->cls("BotaoAzul");
    btnBaixar = make<TUniButton>(barra, "btnBaixar")->align(alLeft)->width(110)->margins(3)->caption(iconCaption("fa fa-download", " Baixar"))->cls("BotaoVerde");
    btnFechar = make<TUniButton>(barra, "btnFechar")->align(alRight)->width(110)->margins(3)->caption(iconCaption("fa fa-sign-out", " Fechar"))->cls("BotaoVermelho");
    btnFechar->OnClick = [this] { Close(); };
    // The member is read at the click, so envio may be created further down.
    btnEnviar->OnClick = [this] { envio->Execute(); };
    btnDocumento->OnClick = [this] { btnDocumentoClick(); };
    btnBaixar->OnClick = [this] { btnBaixarClick(); };

    paginas = make<TUniPageControl>(this, "paginas")->align(alClient);
    tabLista = make<TUniTabSheet>(paginas, "tabLista")->caption("Lista");
    tabFicha = make<TUniTabSheet>(paginas, "tabFicha")->caption("Ficha");
    tabOculta = make<TUniTabSheet>(paginas, "tabOculta")->caption("Oculta");
    // The hidden sheet still counts as a page and keeps index 2.
    tabOculta->SetTabVisible(false);

    navegador = make<TUniDBNavigator>(tabLista, "navegador")->align(alBottom)->height(43)->dataSource(&DataSource1);
    grid = make<TUniDBGrid>(tabLista, "grid")->align(alClient)->dataSource(&DataSource1);
    grid->SetRowEditor(true);
    grid->AddColumn("ativo", "Ativo", 64).CheckBox = true;
    // Assigning CheckBox yields a bool, not the column, so the second property needs a statement
    // of its own.
    grid->Columns(0).Sortable = true;
    grid->AddColumn("codigo", "Código", 64).Sortable = true;
    grid->AddColumn("nome", "Nome", 260).Sortable = true;
    grid->AddColumn("nascimento", "Nascimento", 100);
    grid->AddColumn("cpf", "CPF", 130).TitleAlignment = taRightJustify;
    grid->OnColumnSort = [this](TUniDBGridColumn* c, bool dir) { gridColumnSort(c, dir); };
    grid->OnDrawColumnCell = [this](int col, TUniDBGridColumn* c, TUniCellAttribs& a) { gridDrawColumnCell(col, c, a); };
    grid->OnDblClick = [this] { ++duplos; };

    TUniLabel* lb = make<TUniLabel>(tabFicha, "lbNome")->caption("Nome")->bounds(10, 10, 200, 18);
    edNome = make<TUniDBEdit>(tabFicha, "edNome")->bounds(10, 30, 300, 30)->dataSource(&DataSource1)->dataField("nome");
    // Ties the caption to the editor, which has no label of its own; the tests find edNome by
    // "Nome" through it.
    lb->SetFocusControl(edNome);
    edNascimento = make<TUniDBDateTimePicker>(tabFicha, "edNascimento")->bounds(320, 30, 120, 30)->label("Nascimento")
                       ->dataSource(&DataSource1)->dataField("nascimento");
    ckAtivo = make<TUniDBCheckBox>(tabFicha, "ckAtivo")->bounds(450, 30, 100, 30)->caption("Ativo")->dataSource(&DataSource1)->dataField("ativo");
    make<TUniDBNumberEdit>(tabFicha, "edTotal")->bounds(660, 0, 80, 26)->label("Total")->enabled(false)
        ->dataSource(&DataSource1)->dataField("total");
    edCodigo = make<TUniDBNumberEdit>(tabFicha, "edCodigo")->bounds(560, 30, 80, 30)->label("Código")->dataSource(&DataSource1)->dataField("codigo");
    // There is a list source but no data source or data field, so a choice writes to no record. It
    // just sets the label, for key 7 to "LEITO #7".
    modelo = make<TUniDBLookupComboBox>(tabFicha, "modelo")->bounds(10, 80, 300, 30)->label("Modelo")
                 ->listSource(&DataSource2)->keyField("codigo")->listField("descricao")
                 ->onChange([this] { escolhido->SetCaption(modelo->Text() + " #" + std::to_string(modelo->KeyValueInt())); });
    escolhido = make<TUniLabel>(tabFicha, "escolhido")->bounds(320, 80, 300, 30)->caption("-");
    // Shows the current row of modelos, whatever the lookup box has chosen.
    imagem = make<TUniDBImage>(tabFicha, "imagem")->bounds(10, 120, 200, 120)->label("Imagem do modelo")->stretch()
                 ->dataSource(&DataSource2)->dataField("imagem");
    make<TUniImage>(tabFicha, "logo")->bounds(640, 30, 120, 80)->label("Logotipo")->stretch()->url("/files/logo.jpg");
    frame = make<TUniURLFrame>(tabFicha, "frame")->bounds(220, 120, 400, 200)->label("Documento");
    envio = make<TUniFileUpload>(this, "envio")->visible(false);
    envio->SetTitle("Upload");
    envio->OnCompleted = [this](const std::string& name, const std::string& bytes) { envioCompleted(name, bytes); };
    OnKeyDown = [this](int& Key) {
        if (Key == 27) Close();
    };
    OnShow = [] {
        dataModule().clientes.open();
        dataModule().modelos.open();
    };
}

void TformDados::gridColumnSort(TUniDBGridColumn* Column, bool Direction) {
    // A descending sort on nome selects "nome_index_des".
    dataModule().clientes.setIndexName(Column->FieldName + (Direction ? "_index_asc" : "_index_des"));
}

void TformDados::gridDrawColumnCell(int, TUniDBGridColumn* Column, TUniCellAttribs& Attribs) {
    // The value comes from the row being drawn, not the current one, so each cell of an inactive
    // row turns grey.
    if (Attribs.Value("ativo") == "N") Attribs.FontColor = clGray;
    // Changes the column itself, so a width of 30 set by the user goes back to 60.
    if (Column->FieldName == "ativo" && Column->Width < 60) Column->Width = 60;
}

void TformDados::envioCompleted(const std::string&, const std::string& bytes) {
    db::Dataset& m = dataModule().modelos;
    // A dataset already editing or inserting is left as it is; the post below then writes its
    // pending values along with the picture.
    if (m.state() == db::DatasetState::Browse) m.edit();
    m.fieldByName("imagem").setBytes(bytes);
    m.post();
}

void TformDados::btnDocumentoClick() {
    const CacheFile f = NewCacheFile("html");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // frame gets its URL.
    std::ofstream(f.path) << "<!DOCTYPE html><html><body><h1 id=\"doc\">Documento de teste</h1></body></html>";
    frame->SetURL(f.url);
}

void TformDados::btnBaixarClick() {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / "vialuna-teste-lista.csv";
    // Each click overwrites the same file, again closed before it is sent. The name the user sees
    // is the one given to SendFile.
    std::ofstream(p) << "nome;cpf;\nJOÃO;123;\n";
    SendFile(p, "lista de passageiros.csv");
}

}  // namespace uitest
