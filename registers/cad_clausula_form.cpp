/*
 * Edits one clause through data-bound controls: DataSource1 points at the session's qclausula, so
 * what is typed belongs to its current row and no value is copied back by hand. The row must
 * already be in insert or edit mode when the form shows. Salvar checks the fields, posts the row
 * and closes; Fechar and Escape ask first, and a yes cancels the row and closes.
 */
#include "registers/cad_clausula_form.h"

#include "session/main_module.h"

namespace registers {

using session::UniMainModule;

TForm_CadClausula::TForm_CadClausula() : DataSource1(UniMainModule().qclausula) {
    SetCaption("Cláusula");
    SetClientSize(767, 434);
    SetBorderStyle(bsNone);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Cláusula", {.height = 46, .heading = "h3"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;

    UniGroupBox1 = make<TUniGroupBox>(this, "UniGroupBox1")->align(alTop)->height(283)->margins(8, 3, 8, 3);
    UniLabel1 = make<TUniLabel>(UniGroupBox1, "UniLabel1")->bounds(11, 10, 120, 18)->caption("Código");
    codigo = make<TUniDBNumberEdit>(UniGroupBox1, "codigo")->bounds(11, 30, 120, 30)->tabStop(false)
                 ->dataSource(&DataSource1)->dataField("codigo")->enabled(false);
    codigo->SetReadOnly(true);
    codigo->SetDecimalPrecision(0);
    UniLabel1->SetFocusControl(codigo);
    UniLabel2 = make<TUniLabel>(UniGroupBox1, "UniLabel2")->bounds(145, 10, 200, 18)->caption("Ordem da clausula");
    ordem = make<TUniDBNumberEdit>(UniGroupBox1, "ordem")->bounds(145, 30, 120, 30)->tabStop(false)
                ->decimalSeparator(',')->dataSource(&DataSource1)->dataField("ordem");
    UniLabel2->SetFocusControl(ordem);
    UniLabel3 = make<TUniLabel>(UniGroupBox1, "UniLabel3")->bounds(11, 76, 200, 18)->caption("Descrição");
    descricao = make<TUniDBMemo>(UniGroupBox1, "descricao")->bounds(11, 96, 729, 117)
                    ->dataSource(&DataSource1)->dataField("descricao");
    UniLabel3->SetFocusControl(descricao);

    UniContainerPanel2 = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alBottom)->height(99);
    fechar = make<TUniButton>(UniContainerPanel2, "fechar")->align(alLeft)->width(350)->margins(3)
                 ->caption(iconCaption("fa fa-close", "Fechar"))->fontColor(clWhite)->cls("BotaoVermelho")
                 ->onClick([this] { fecharClick(); });
    salvar = make<TUniButton>(UniContainerPanel2, "salvar")->align(alClient)->margins(3)
                 ->caption(iconCaption("fa fa-save", "Salvar"))->fontColor(clWhite)->cls("BotaoVerde")
                 ->onClick([this] { salvarClick(); });

    // Typing starts at the order number, since codigo is disabled and cannot take the focus.
    SetActiveControl(ordem);
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

// Both checks return before the post, so a refused row stays in insert or edit mode and the editor
// stays open over it.
void TForm_CadClausula::salvarClick() {
    if (descricao->Text().empty()) {
        ShowMessage("Atenção! A descrição é de preenchimento obrigatório!");
        return;
    }
    // The position must be above zero: 0 and -1 stop here, 1 goes on.
    if (ordem->Value() <= 0) {
        ShowMessage("Atenção! A ordem é de preenchimento obrigatório!");
        return;
    }
    // Post comes before Close: if it throws, Close is not reached and the editor is still there to
    // correct the row.
    UniMainModule().qclausula.post();
    Close();
}

// Changes nothing itself; the row is left alone until the answer reaches retornofechar.
void TForm_CadClausula::fecharClick() {
    MessageDlg("Tem certeza que deseja cancelar o lançamento/alteração?", mtConfirmation, mbYesNo,
               [this](int Result) { retornofechar(Result); });
}

void TForm_CadClausula::retornofechar(int Result) {
    // Without a clear yes the pending row and the editor stay as they were, and typing can go on.
    if (Result != mrYes) return;
    UniMainModule().qclausula.cancel();
    Close();
}

void TForm_CadClausula::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

}  // namespace registers
