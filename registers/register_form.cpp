#include "registers/register_form.h"

namespace registers {

RegisterForm::RegisterForm(db::Dataset& data, const std::string& title, int width, int height)
    : DataSource1(data), data_(data) {
    SetClientSize(width, height);
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);
    SetEnterMovesFocus(true);

    const TitleBar bar = titleBar(this, title);
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;

    UniSimplePanel1 = make<TUniSimplePanel>(this, "UniSimplePanel1")->align(alTop)->height(57);
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void RegisterForm::closeDataOnClose() {
    // The rows of this opening, kept, would only weigh on the session until it ends; the
    // statement stays. A row being edited stays too.
    OnClose = [this] {
        if (data_.state() == db::DatasetState::Browse) data_.close();
    };
}

void RegisterForm::addSearch(int searchWidth, bool upperCase, bool tabStop) {
    edtpesquisa = make<TUniEdit>(UniSimplePanel1, "edtpesquisa")->align(alLeft)->width(searchWidth)
                      ->margins(8, 13, 4, 13)->tabStop(tabStop)->label("Pesquisa");
    if (upperCase) edtpesquisa->SetCharCase(ecUpperCase);
    btnFiltrar = addBarButton("btnFiltrar", "fa fa-filter", "Pesquisar", 100);
    btnFiltrar->OnClick = [this] { btnFiltrarClick(); };
    SetActiveControl(edtpesquisa);
}

TUniButton* RegisterForm::addBarButton(const std::string& name, const std::string& icon, const std::string& caption,
                                       int width) {
    return make<TUniButton>(UniSimplePanel1, name)->align(alLeft)->width(width)->margins(3)
        ->caption(iconCaption(icon, caption))->fontColor(clWhite)->cls("BotaoCinza");
}

TUniDBGrid* RegisterForm::addGrid(const std::string& name, std::initializer_list<Column> columns) {
    UniButton1 = make<TUniButton>(UniSimplePanel1, "UniButton1")->align(alRight)->width(100)->margins(3)
                     ->caption(iconCaption("fa fa-sign-out", "Fechar"))->fontColor(clWhite)->cls("BotaoVermelho")
                     ->onClick([this] { UniButton1Click(); });

    UniDBNavigator3 = make<TUniDBNavigator>(this, "UniDBNavigator3")->align(alBottom)->height(43)
                          ->dataSource(&DataSource1);
    UniDBNavigator3->SetVisibleButtons({"insert", "edit", "post", "cancel", "refresh"});

    TUniDBGrid* grid = make<TUniDBGrid>(this, name)->align(alClient)->dataSource(&DataSource1);
    grid->SetRowEditor(true);
    grid->SetPageSize(50);
    grid->SetLoadMask("Carregando dados...");
    grid->SetTitles(true);
    grid->SetIndicator(true);
    grid->SetColumnResize(true);
    grid->SetLines(true, true);
    for (const Column& c : columns) {
        grid->AddColumn(c.field, c.title, c.width).Sortable = c.sortable;
        // A value the dataset refuses is reported under the column's title.
        data_.fieldByName(c.field).setTitle(c.title);
    }
    grid->ColumnByField("codigo")->ReadOnly = true;

    // The rows of the clients' last search stay in the session; a fresh grid shows no sort arrow,
    // so they come back in the search's own order.
    if (data_.state() == db::DatasetState::Inactive || data_.state() == db::DatasetState::Browse)
        data_.setIndexName("");
    return grid;
}

void RegisterForm::flagColumn(TUniDBGrid* grid, const std::string& field, const std::string& shownYes,
                              const std::string& shownNo) {
    TUniDBGridColumn& c = *grid->ColumnByField(field);
    c.CheckBox = true;
    c.ValueChecked = "S";
    c.ValueUnchecked = "N";
    c.DisplayChecked = shownYes;
    c.DisplayUnchecked = shownNo;
}

void RegisterForm::pickCurrentRow(const std::string& nameField) {
    // Only a row that is there can be chosen.
    if (!data_.active() || data_.recNo() == db::Dataset::npos) return;
    _codigo = data_.fieldByName("codigo").asInteger();
    _nome = data_.fieldByName(nameField).asString();
    SetModalResult(mrOk);
}

void RegisterForm::UniButton1Click() { Close(); }

void RegisterForm::UniFormKeyDown(int& Key) {
    if (Key == 27) Close();
}

}  // namespace registers
