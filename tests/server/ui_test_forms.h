#pragma once
// Test screens that exercise every control kind of the forms layer, for the driver tests and
// the browser tests alike.
#include <string>
#include <vector>

#include "server/ui/ui.h"

namespace uitest {

using namespace ui;

// The first screen: a header, a search bar, every plain input, and buttons for the dialogs.
class TformTeste : public TUniForm {
public:
    TformTeste();

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniSimplePanel* barra;
    TUniLabel* lbNome;
    TUniEdit* edtNome;
    TUniEdit* edtSenha;
    TUniEdit* edtCpf;
    TUniNumberEdit* edtValor;
    TUniDateTimePicker* edtData;
    TUniCheckBox* ckAtivo;
    TUniMemo* memo;
    TUniComboBox* combo;
    TUniPanel* botoes;
    TUniButton* btnMostrar;
    TUniButton* btnPerguntar;
    TUniButton* btnPerguntarDepois;
    TUniButton* btnAbrir;
    TUniButton* btnDesabilitado;
    TUniButton* btnErro;
    TUniButton* btnSite;
    TUniSpeedButton* btnLimpar;
    TUniLabel* resultado;
    TUniLabel* rodape;
    TUniGroupBox* separador;

    int desabilitadoClicks = 0;
    std::vector<std::string> log;

    void btnMostrarClick();
    void btnPerguntarClick();
    void btnPerguntarDepoisClick();
    void btnAbrirClick();
    void UniFormKeyDown(int& Key);
};

// A modal screen over the first, with a waiting question inside and a third screen above it.
class TformModal : public TUniForm {
public:
    TformModal();

    TUniLabel* info;
    TUniEdit* edtModal;
    TUniButton* btnOk;
    TUniButton* btnPergunta;
    TUniButton* btnTerceira;
    TUniButton* btnFechar;
    int respostas = 0;
    std::string retornoTerceira;

    void btnPerguntaClick();
    void btnTerceiraClick();
};

// A third screen shown with a close callback.
class TformTerceira : public TUniForm {
public:
    TformTerceira();
    TUniButton* btnOk;
    std::string escolha;
};

TformTeste* formTeste();
TformModal* formModal();
TformTerceira* formTerceira();

}  // namespace uitest
