#pragma once
#include "server/ui/ui.h"

namespace registers {

using namespace ui;

// The standard clauses of the contract with their position numbers: listed here, added and
// changed in the clause editor, deleted after a question. Supervisors only (the main menu).
class TFormClausula : public TUniForm {
public:
    TFormClausula();

    TDataSource DataSource1;
    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniContainerPanel* UniContainerPanel2;
    TUniButton* incluir;
    TUniButton* alterar;
    TUniButton* excluir;
    TUniButton* filtrar;
    TUniButton* fechar;
    TUniDBGrid* UniDBGrid1;

    void UniFormShow();
    void UniFormClose();
    void incluirClick();
    void alterarClick();
    void UniDBGrid1DblClick();
    void excluirClick();
    void retornoexcluir(int Result);
    void filtrarClick();
    void fecharClick();
    void UniFormKeyDown(int& Key);
};

// The session's clauses screen, made on first use.
TFormClausula* FormClausula();

}  // namespace registers
