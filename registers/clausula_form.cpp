/*
 * Lists the clauses in a read-only grid and drives their changes through the session's qclausula,
 * the dataset that the grid and the editor share. Showing the screen opens it and closing the
 * screen closes it. Incluir and Alterar put a row into insert or edit mode and then run the
 * editor, which posts or cancels that same row; Excluir removes the current row once the user has
 * confirmed.
 */
#include "registers/clausula_form.h"

#include "registers/cad_clausula_form.h"
#include "session/main_module.h"

namespace registers {

using session::UniMainModule;

TFormClausula* FormClausula() { return instance<TFormClausula>(); }

TFormClausula::TFormClausula() : DataSource1(UniMainModule().qclausula) {
    SetCaption("Cláusulas");
    SetWindowState(wsMaximized);
    SetBorderStyle(bsNone);
    SetColor(clWhite);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Cláusulas");
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;

    UniContainerPanel2 = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alTop)->height(96)->color(clWhite);
    // Gives the toolbar buttons one look and returns the button, so that each call can chain its
    // own onClick.
    const auto button = [this](const char* name, const char* icon, const char* label) {
        return make<TUniButton>(UniContainerPanel2, name)->align(alLeft)->size(90, 90)->margins(3)
            ->caption(iconCaption(icon, label))->fontColor(clWhite)->cls("BotaoCinza");
    };
    incluir = button("incluir", "fa fa-filter", "Incluir")->onClick([this] { incluirClick(); });
    alterar = button("alterar", "fa fa-filter", "Alterar")->onClick([this] { alterarClick(); });
    excluir = button("excluir", "fa fa-filter", "Excluir")->onClick([this] { excluirClick(); });
    filtrar = button("filtrar", "fa fa-filter", "Filtrar")->onClick([this] { filtrarClick(); });
    fechar = button("fechar", "fa fa-sign-out", "Fechar")->onClick([this] { fecharClick(); });

    UniDBGrid1 = make<TUniDBGrid>(this, "UniDBGrid1")->align(alClient)->dataSource(&DataSource1);
    UniDBGrid1->SetReadOnly(true);
    UniDBGrid1->SetRowSelect(true);
    UniDBGrid1->SetColumnMove(true);
    UniDBGrid1->SetColumnResize(true);
    UniDBGrid1->SetTitleFontSize(15);
    UniDBGrid1->SetCellFontSize(13);
    UniDBGrid1->SetPageSize(50);
    UniDBGrid1->SetLoadMask("Loading data...");
    UniDBGrid1->AddColumn("codigo", "Código", 64).ReadOnly = true;
    UniDBGrid1->AddColumn("data", "Data", 74);
    UniDBGrid1->AddColumn("ordem", "Ordem", 74);
    UniDBGrid1->AddColumn("descricao", "Descrição", 1007);
    UniDBGrid1->OnDblClick = [this] { UniDBGrid1DblClick(); };

    OnShow = [this] { UniFormShow(); };
    OnClose = [this] { UniFormClose(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

// A dataset still open is closed first, so that each showing runs the query again and picks up
// rows changed in the meantime.
void TFormClausula::UniFormShow() {
    db::Dataset& qclausula = UniMainModule().qclausula;
    if (qclausula.active()) qclausula.close();
    qclausula.open();
}

void TFormClausula::UniFormClose() { UniMainModule().qclausula.close(); }

namespace {

// The clause editor over the row just put into insert or edit mode; returns once it closed.
void editClause() { UiState::current().create<TForm_CadClausula>()->ShowModal(); }

}  // namespace

void TFormClausula::incluirClick() {
    db::Dataset& qclausula = UniMainModule().qclausula;
    if (!qclausula.active()) return;
    // The append must come before the editor, which has no insert call of its own: it posts or
    // cancels the row it finds.
    qclausula.append();
    editClause();
}

void TFormClausula::alterarClick() {
    db::Dataset& qclausula = UniMainModule().qclausula;
    // npos means that there is no current row, as in an empty list, so there is nothing to edit.
    if (!qclausula.active() || qclausula.recNo() == db::Dataset::npos) return;
    qclausula.edit();
    editClause();
}

void TFormClausula::UniDBGrid1DblClick() { alterarClick(); }

// Only asks; the row is deleted in retornoexcluir, when the answer is yes.
void TFormClausula::excluirClick() {
    db::Dataset& qclausula = UniMainModule().qclausula;
    if (!qclausula.active() || qclausula.recNo() == db::Dataset::npos) return;
    MessageDlg("Tem certeza que deseja excluir o registro?", mtConfirmation, mbYesNo,
               [this](int Result) { retornoexcluir(Result); });
}

void TFormClausula::retornoexcluir(int Result) {
    db::Dataset& qclausula = UniMainModule().qclausula;
    // The checks of excluirClick are repeated because the answer comes through a callback, by
    // which time the dataset could be closed or without a row. The row removed is the one current
    // at the answer.
    if (Result != mrYes || !qclausula.active() || qclausula.recNo() == db::Dataset::npos) return;
    qclausula.remove();
}

// Takes no search text: closing and opening again reloads the list.
void TFormClausula::filtrarClick() {
    db::Dataset& qclausula = UniMainModule().qclausula;
    qclausula.close();
    qclausula.open();
}

void TFormClausula::fecharClick() { Close(); }

// Escape leaves without a question, as pending edits are settled in the editor.
void TFormClausula::UniFormKeyDown(int& Key) {
    if (Key == 27) Close();
}

}  // namespace registers
