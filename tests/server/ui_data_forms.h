#pragma once
// A test screen with every data-aware control and the browser operations (upload, download,
// URL frame), over datasets of a test session module.
#include <memory>
#include <string>

#include "config/settings.h"
#include "db/dataset.h"
#include "server/session_module.h"
#include "server/ui/ui.h"

namespace uitest {

using namespace ui;

// The session module of the data tests: its datasets outlive the screens bound to them.
class TestDataModule : public server::SessionModule {
public:
    explicit TestDataModule(const config::Database& settings);
    std::shared_ptr<db::Pool> pool;
    db::Dataset clientes;
    db::Dataset modelos;
};
TestDataModule& dataModule();

class TformDados : public TUniForm {
public:
    TformDados();

    TDataSource DataSource1, DataSource2;
    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniPageControl* paginas;
    TUniTabSheet* tabLista;
    TUniTabSheet* tabFicha;
    TUniTabSheet* tabOculta;
    TUniDBGrid* grid;
    TUniDBNavigator* navegador;
    TUniDBEdit* edNome;
    TUniDBDateTimePicker* edNascimento;
    TUniDBCheckBox* ckAtivo;
    TUniDBNumberEdit* edCodigo;
    TUniDBLookupComboBox* modelo;
    TUniLabel* escolhido;
    TUniDBImage* imagem;
    TUniFileUpload* envio;
    TUniButton* btnEnviar;
    TUniButton* btnDocumento;
    TUniButton* btnBaixar;
    TUniButton* btnFechar;
    TUniURLFrame* frame;
    int duplos = 0;

    void gridColumnSort(TUniDBGridColumn* Column, bool Direction);
    void gridDrawColumnCell(int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs);
    void envioCompleted(const std::string& name, const std::string& bytes);
    void btnDocumentoClick();
    void btnBaixarClick();
};
TformDados* formDados();

}  // namespace uitest
