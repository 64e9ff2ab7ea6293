#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/ui/ui.h"
#include "session/cancelamento.h"

namespace packages {

using namespace ui;

// The packages screen: the list of packages with their seats sold and held (page 0), and the
// edit panel of one package with its payment options (page 1). A package and its pending
// options are saved in one transaction.
class TformPacote : public TUniForm {
public:
    TformPacote();

    // Picker mode, set by the opener; a double click then hands back the row's code and name.
    bool _pesquisando = false;
    std::int32_t _codigo = 0;
    std::string _nome;

    TDataSource DataSource1;  // qpacote
    TDataSource DataSource2;  // qforma_pacote
    TDataSource DataSource3;  // qmodeloonibus
    TDataSource DataSource4;  // qonibus_pacote
    TDataSource DataSource5;  // qlocal_embarque

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniPageControl* UniPageControl1;

    // Page 0: the list.
    TUniTabSheet* UniTabSheet1;
    TUniSimplePanel* UniSimplePanel1;
    TUniEdit* edtpesquisa;
    TUniCheckBox* somenteativos;
    TUniButton* btnFiltrar;
    TUniButton* UniButton10;
    TUniButton* UniButton9;
    TUniButton* btnListaEmbarque;  // the boarding manifest of the current package
    TUniButton* btnRelacao;        // the passenger list of each bus (mostrarRelacao)
    TUniButton* UniButton11;
    TUniButton* UniButton1;
    TUniSimplePanel* UniSimplePanel2;
    TUniButton* UniButton5;
    TUniButton* UniButton6;
    TUniButton* UniButton7;
    TUniButton* historico;
    TUniDBGrid* gridPacote;

    // Page 1: the edit panel.
    TUniTabSheet* UniTabSheet2;
    TUniPageControl* UniPageControl2;
    TUniTabSheet* UniTabSheet3;  // "Dados"
    TUniTabSheet* UniTabSheet4;  // "Parágrafos extras"
    TUniSimplePanel* UniSimplePanel3;
    TUniDBNumberEdit* UniDBNumberEdit1;
    TUniDBDateTimePicker* UniDBDateTimePicker1;
    TUniDBCheckBox* UniDBCheckBox1;
    TUniDBEdit* UniDBEdit1;
    TUniDBNumberEdit* UniDBNumberEdit2;
    TUniDBNumberEdit* UniDBNumberEdit3;
    TUniDBNumberEdit* UniDBNumberEdit4;
    TUniDBNumberEdit* UniDBNumberEdit5;
    TUniDBLookupComboBox* UniDBLookupComboBox1;
    TUniSpeedButton* UniSpeedButton5;
    TUniDBNumberEdit* UniDBNumberEdit6;
    TUniDBMemo* UniDBMemo1;
    TUniDBMemo* UniDBMemo2;
    // The trip: departure and return, each a day and an hour ("hh:mm").
    TUniDateTimePicker* dtsaida;
    TUniEdit* hrsaida;
    TUniDateTimePicker* dtretorno;
    TUniEdit* hrretorno;
    TUniGroupBox* grupopagamento;
    TUniSimplePanel* UniSimplePanel5;
    TUniNumberEdit* UniNumberEdit2;
    TUniEdit* UniEdit1;
    TUniFormattedNumberEdit* UniNumberEdit1;
    TUniCheckBox* UniCheckBox1;
    TUniButton* UniButton2;
    TUniButton* UniButton8;
    TUniDBGrid* UniDBGrid1;
    TUniSimplePanel* UniSimplePanel4;
    TUniButton* UniButton3;
    TUniButton* UniButton4;
    TUniDBMemo* UniDBMemo3;
    TUniDBMemo* UniDBMemo4;
    TUniDBMemo* UniDBMemo5;
    TUniDBMemo* UniDBMemo6;

    // "Ônibus e embarque": the first vehicle's plate and driver, the package's other vehicles and
    // its boarding points, cached until Gravar.
    TUniTabSheet* UniTabSheet5;
    TUniSimplePanel* painelOnibus1;
    TUniLabel* lbonibus1;
    TUniDBEdit* placa1;
    TUniDBEdit* motorista1;
    TUniGroupBox* grupoonibus;
    TUniSimplePanel* painelNovoOnibus;
    TUniDBLookupComboBox* cbmodelo;
    TUniNumberEdit* edtnumero;
    TUniEdit* edtplaca;
    TUniEdit* edtmotorista;
    TUniButton* btnAdicionarOnibus;
    TUniButton* btnAlterarOnibus;
    TUniButton* btnExcluirOnibus;
    TUniDBGrid* gridOnibus;
    TUniGroupBox* grupoembarque;
    TUniSimplePanel* painelNovoLocal;
    TUniNumberEdit* edtordem;
    TUniEdit* edtlocal;
    TUniEdit* edtendereco;
    TUniEdit* edthora;
    TUniButton* btnAdicionarLocal;
    TUniButton* btnAlterarLocal;
    TUniButton* btnExcluirLocal;
    TUniDBGrid* gridLocais;

    // "Cancelamento": the package's rule, up to four tiers of days before the departure → penalty.
    static constexpr int kFaixas = 4;
    TUniTabSheet* UniTabSheet6;
    TUniLabel* lbregra;
    TUniNumberEdit* diasFaixa[kFaixas];
    TUniNumberEdit* percentualFaixa[kFaixas];
    TUniLabel* lbregraNota;

    void UniFormShow();
    void UniFormClose();
    void btnFiltrarClick();
    void gridPacoteColumnSort(TUniDBGridColumn* Column, bool Direction);
    void gridPacoteDrawColumnCell(int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs);
    void UniButton5Click();
    void UniButton6Click();
    void gridPacoteDblClick();
    void UniButton3Click();
    void UniButton4Click();
    void UniButton7Click();
    void UniButton9Click();
    void btnListaEmbarqueClick();
    void btnRelacaoClick();
    void UniButton10Click();
    void historicoClick();
    void UniButton11Click();
    void UniSpeedButton5Click();
    void UniButton1Click();
    void UniFormKeyDown(int& Key);

    // Payment options.
    void UniNumberEdit2Enter();
    void UniButton2Click();
    void UniButton8Click();
    void UniDBGrid1DrawColumnCell(int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs);

    // Vehicles and boarding points.
    void btnAdicionarOnibusClick();
    void btnAlterarOnibusClick();
    void btnExcluirOnibusClick();
    void gridOnibusDblClick();
    void btnAdicionarLocalClick();
    void btnAlterarLocalClick();
    void btnExcluirLocalClick();
    void gridLocaisDblClick();

private:
    // Opens the edit panel on its "Dados" tab, the package's name box in focus.
    void showEditPanel();
    // The departure and return boxes from the record being edited.
    void mostraDatas();
    // The departure and return typed, into the record; false (the message shown) when refused.
    bool gravaDatas();
    // Back to the list; the option boxes start empty next time.
    void showList();
    // Re-reads the payment options of package `pacote` (0: a new package, none), dropping unsaved
    // changes.
    void openOptions(std::int32_t pacote);
    // The same for the other vehicles and the boarding points.
    void openOnibusELocais(std::int32_t pacote);
    // The vehicle typed in the boxes into the current row of qonibus_pacote (appended when
    // `novo`); false (the message shown) when refused.
    bool poeOnibus(bool novo);
    bool poeLocal(bool novo);
    // The seats of the package's vehicles with a known model, 0 when none is known.
    std::int64_t lugaresDosOnibus();
    // The cancellation rule's boxes from the package's tiers (the usual ones for a new package).
    void mostraFaixas(std::int32_t pacote);
    // The tiers typed; nothing (the message shown) when refused.
    std::optional<std::vector<session::cancelamento::Faixa>> faixasDigitadas();
};

// The session's packages screen, made on first use.
TformPacote* formPacote();

// The search statement: only active packages when `somenteAtivos`; the typed text is the
// parameter :pesquisa, a LIKE pattern (db::likeContains) matched against name and description.
// With `pieces` pieces of the typed text (db::textPieces), the parameters :trigrama0..., it reads
// only the packages whose name or description holds them all (table pacote_trigrama), and the
// LIKEs decide among those.
// It reads the grid's columns, the seats from the counts the database keeps, and no clauses.
std::string pacoteSearchSql(bool somenteAtivos, std::size_t pieces = 0);
// One package whole (its parameter :codigo), clauses included: read when it is opened to edit.
std::string pacoteInteiroSql();

// Saving and deleting a package, each in one transaction. A refusal that the rows decide
// (another user deleted the package, it has contracts) writes nothing and is returned as the
// message to show; empty when done. A database error propagates; either way the datasets are
// left as they were (the package still being typed, its options still pending).
// Saves the package being typed in `qpacote`, then the pending options of `qforma_pacote`
// stamped with the package's code (a new package's code comes from its own insert).
// The vehicles (qonibus_pacote) and boarding points (qlocal_embarque) pending go in the same
// transaction: a vehicle that holds seats of the package cannot leave it, nor a boarding point
// that passengers of contracts not cancelled board at, nor may two vehicles share a model and
// number; the package's row is written first (session::travaPacote), as by every seat taken on one
// of its other vehicles and every contract saved. With `faixas`, the package's cancellation rule
// becomes them in the same transaction.
std::string gravaPacote(const std::vector<session::cancelamento::Faixa>* faixas = nullptr);
// Deletes the current package of `qpacote` with its payment options, other vehicles and boarding
// points, unless a contract sells it.
std::string excluiPacote();

}  // namespace packages
