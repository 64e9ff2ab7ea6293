#include "registers/cliente_form.h"

#include "db/statement.h"
#include "session/main_module.h"

namespace registers {

using session::UniMainModule;

TformCliente* formCliente() { return instance<TformCliente>(); }

TformCliente::TformCliente() : DataSource1(UniMainModule().qcliente) {
    SetCaption("Clientes");
    SetClientSize(992, 503);
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);
    SetEnterMovesFocus(true);

    UniContainerPanel1 = make<TUniContainerPanel>(this, "UniContainerPanel1")->align(alTop)->height(65)
                             ->color("#009D4F")->cls("header-custom");
    UniLabel12 = make<TUniLabel>(UniContainerPanel1, "UniLabel12")->align(alClient)->alignment(taCenter)
                     ->html("<p class=\"h2 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em "
                            "0.05em #5A6268;\"><b> :: Clientes ::</b></p>");
    UniLabel12->SetFontName("Verdana");
    UniLabel12->SetFontBold(true);

    UniSimplePanel1 = make<TUniSimplePanel>(this, "UniSimplePanel1")->align(alTop)->height(57);
    edtpesquisa = make<TUniEdit>(UniSimplePanel1, "edtpesquisa")->align(alLeft)->width(305)->margins(8, 13, 4, 13)
                      ->tabStop(false)->label("Pesquisa");
    btnFiltrar = make<TUniButton>(UniSimplePanel1, "btnFiltrar")->align(alLeft)->width(100)->margins(3)
                     ->caption(iconCaption("fa fa-filter", "Pesquisar"))->fontColor(clWhite)->cls("BotaoCinza")
                     ->onClick([this] { btnFiltrarClick(); });
    somenteativos = make<TUniCheckBox>(UniSimplePanel1, "somenteativos")->align(alLeft)->width(130)
                        ->margins(10, 3, 3, 3)->caption("Somente Ativos")->checked(true);
    UniButton1 = make<TUniButton>(UniSimplePanel1, "UniButton1")->align(alRight)->width(100)->margins(3)
                     ->caption(iconCaption("fa fa-sign-out", "Fechar"))->fontColor(clWhite)->cls("BotaoVermelho")
                     ->onClick([this] { UniButton1Click(); });

    UniDBNavigator3 = make<TUniDBNavigator>(this, "UniDBNavigator3")->align(alBottom)->height(43)
                          ->dataSource(&DataSource1);
    UniDBNavigator3->SetVisibleButtons({"insert", "edit", "post", "cancel", "refresh"});

    gridCliente = make<TUniDBGrid>(this, "gridCliente")->align(alClient)->dataSource(&DataSource1);
    gridCliente->SetRowEditor(true);
    gridCliente->SetPageSize(50);
    gridCliente->SetLoadMask("Carregando dados...");
    gridCliente->SetTitles(true);
    gridCliente->SetIndicator(true);
    gridCliente->SetColumnResize(true);
    gridCliente->SetLines(true, true);
    struct Coluna {
        const char* field;
        const char* title;
        int width;
        bool sortable;
    };
    static constexpr Coluna colunas[] = {
        {"ativo", "Ativo", 64, true},           {"codigo", "Código", 64, true},
        {"data", "Data", 64, true},             {"nome", "Nome", 260, true},
        {"endereco", "Endereço", 297, true},    {"numero", "Número", 64, true},
        {"bairro", "Bairro", 178, true},        {"complemento", "Complemento", 138, true},
        {"cidade", "Cidade", 176, true},        {"uf", "UF", 40, true},
        {"cep", "CEP", 89, true},               {"telefone", "Telefone", 124, true},
        {"celular", "Celular", 124, true},      {"email", "Email", 261, true},
        {"estadocivil", "Estado civil", 93, true}, {"profissao", "Profissão", 139, true},
        {"sexo", "Sexo", 40, true},             {"nascimento", "Nascimento", 76, true},
        {"rg", "RG", 113, true},                {"ssp", "SSP", 34, false},
        {"cpf", "CPF", 122, true},              {"nacionalidade", "Nacionalidade", 121, false},
    };
    db::Dataset& qcliente = UniMainModule().qcliente;
    for (const Coluna& c : colunas) {
        gridCliente->AddColumn(c.field, c.title, c.width).Sortable = c.sortable;
        // A value the dataset refuses is reported under the column's title.
        qcliente.fieldByName(c.field).setTitle(c.title);
    }
    TUniDBGridColumn& ativo = *gridCliente->ColumnByField("ativo");
    ativo.CheckBox = true;
    ativo.ValueChecked = "S";
    ativo.ValueUnchecked = "N";
    ativo.DisplayChecked = "Sim";
    ativo.DisplayUnchecked = "Não";
    gridCliente->ColumnByField("codigo")->ReadOnly = true;
    gridCliente->OnColumnSort = [this](TUniDBGridColumn* Column, bool Direction) { gridClienteColumnSort(Column, Direction); };
    gridCliente->OnDblClick = [this] { gridClienteDblClick(); };

    SetActiveControl(edtpesquisa);
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };

    // The rows of the last search stay in the session; a fresh grid shows no sort arrow, so they
    // come back in the search's own order.
    if (qcliente.state() == db::DatasetState::Inactive || qcliente.state() == db::DatasetState::Browse)
        qcliente.setIndexName("");
}

std::string clienteSearchSql(bool somenteAtivos) {
    const std::string A = somenteAtivos ? "S" : "";
    // A client saved without a name still shows up on an empty search, where it can be named.
    return "select * from cliente  where case when (\"" + A + "\" = \"\") then true else ativo = \"" + A + "\" end " +
           "   and ((ifnull(nome, \"\") like :pesquisa)) " + " order by nome ";
}

void TformCliente::btnFiltrarClick() {
    db::Dataset& qcliente = UniMainModule().qcliente;
    qcliente.close();
    qcliente.setSql(clienteSearchSql(somenteativos->Checked()));
    qcliente.paramByName("pesquisa").setString(db::likeContains(edtpesquisa->Text()));
    qcliente.open();
}

void TformCliente::gridClienteColumnSort(TUniDBGridColumn* Column, bool Direction) {
    UniMainModule().SortColumn(UniMainModule().qcliente, Column->FieldName, Direction);
}

void TformCliente::gridClienteDblClick() {
    if (!_pesquisando) return;
    db::Dataset& qcliente = UniMainModule().qcliente;
    // Only a row that is there can be chosen.
    if (!qcliente.active() || qcliente.recNo() == db::Dataset::npos) return;
    _codigo = qcliente.fieldByName("codigo").asInteger();
    _nome = qcliente.fieldByName("nome").asString();
    SetModalResult(mrOk);
}

void TformCliente::UniButton1Click() { Close(); }

void TformCliente::UniFormKeyDown(int& Key) {
    if (Key == 27) Close();
}

}  // namespace registers
