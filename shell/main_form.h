#pragma once
#include "server/ui/ui.h"

namespace shell {

using namespace ui;

// The main screen: fills the page for the rest of the session once the user signed in. Its
// buttons open the other screens over it; six of them work only for supervisors.
class TMainForm : public TUniForm {
public:
    TMainForm();
    ~TMainForm() override;

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniContainerPanel* UniContainerPanel2;
    TUniGroupBox* UniGroupBox3;
    TUniButton* clausulas;
    TUniButton* usuarios;
    TUniButton* clientes;
    TUniButton* Modeloonibus;
    TUniGroupBox* UniGroupBox1;
    TUniButton* pacotes;
    TUniButton* contratos;
    TUniButton* contasreceber;  // open instalments and the day's cash, for every user
    TUniButton* painel;         // the agency at a glance in charts, for every user
    TUniButton* backup;
    TUniButton* agencia;        // the agency's own data, for supervisors
    TUniGroupBox* UniGroupBox2;
    TUniLabel* lbagencia;       // supervisors read it while the agency's data hold placeholder values
    TUniImage* UniImage1;

    void UniFormShow();
    void clausulasClick();
    // Whether the user is a supervisor now (read from the database); if not, says so.
    bool supervisor();
    void usuariosClick();
    void clientesClick();
    void ModeloonibusClick();
    void pacotesClick();
    void contratosClick();
    void contasreceberClick();
    void painelClick();
    void backupClick();
    void agenciaClick();

private:
    void avisaAgencia();
    int avisoDireitos_ = 0;
};

// The session's main screen.
TMainForm* MainForm();

}  // namespace shell
