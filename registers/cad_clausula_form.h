#pragma once
#include "server/ui/ui.h"

namespace registers {

using namespace ui;

// The clause editor: the position number and text of the current row of qclausula, which the
// clauses screen put into insert or edit mode; it posts or cancels that row and closes. A new
// editor is made for every opening.
class TForm_CadClausula : public TUniForm {
public:
    TForm_CadClausula();

    TDataSource DataSource1;
    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniGroupBox* UniGroupBox1;
    TUniLabel* UniLabel1;
    TUniDBNumberEdit* codigo;
    TUniLabel* UniLabel2;
    TUniDBNumberEdit* ordem;
    TUniLabel* UniLabel3;
    TUniDBMemo* descricao;
    TUniContainerPanel* UniContainerPanel2;
    TUniButton* fechar;
    TUniButton* salvar;

    void salvarClick();
    void fecharClick();
    void retornofechar(int Result);
    void UniFormKeyDown(int& Key);
};

}  // namespace registers
