#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "config/settings.h"
#include "db/dataset.h"
#include "server/session_module.h"

namespace db {
class Pool;
}
namespace ui {
class TUniForm;
}

namespace session {

// The session module: one per browser session. It holds the signed-in user and the work under
// way, and the named datasets and operations several screens share.
// Its connection `conexao` is the process's pool: a dataset borrows a connection only for one
// operation, so idle sessions hold none.
class TUniMainModule : public server::SessionModule {
public:
    // When the named datasets are declared: at once, or once the user signs in (a page's login
    // screen needs none of them, and a flood of login screens then costs little).
    enum class Datasets { Agora, NaEntrada };
    TUniMainModule();  // the settings of this process
    explicit TUniMainModule(const config::Database& settings, Datasets quando = Datasets::Agora);
    ~TUniMainModule() override;

    std::shared_ptr<db::Pool> conexao;

    // Session values.
    std::int32_t _usuario = 0;
    std::string _nomeusuario;
    bool _supervisor = false;
    std::int32_t _qtde_reservas = 0;
    std::int32_t _pacote_selecionado = 0;

    // Named datasets, in the module's order. `qaux` is the scratch query of a handler that reads
    // it between two waits; code that may wait, and the shared operations below, use one of
    // their own (db::Dataset q(conexao, "qaux")), so a handler waiting in a modal screen never
    // finds it rewritten.
    db::Dataset qpacote;
    db::Dataset qaux;
    db::Dataset qusuarios;
    db::Dataset qcliente;
    db::Dataset qcontrato;
    db::Dataset qforma_pacote;
    db::Dataset qlistapacote;
    db::Dataset qcliente_contrato;
    db::Dataset qmodeloonibus;
    db::Dataset qclausula;
    db::Dataset qexcel;
    // The package's vehicles after its first, and its boarding points (packages screen, cached
    // until Gravar; the contract editor reads the points).
    db::Dataset qonibus_pacote;
    db::Dataset qlocal_embarque;

    // Records a seat-count hold (positive) or release (negative) of `pacote` by the signed-in user.
    void reserva(std::int32_t pacote, std::int32_t quantidade);

    // The seat-hold ledger of a sale: seats held for a new contract until the contract is saved
    // or abandoned. An open hold is a `reserva` row of +N and a `reserva_aberta` row naming this
    // process and session (session/seat_holds.h); it is released exactly once: by the contract's
    // save (consumeHold), by abandoning the contract (releaseHold), or when the session ends.
    struct SeatHold {
        std::int64_t id = 0;  // reserva_aberta.id
        std::int32_t pacote = 0;
        std::int32_t quantidade = 0;
    };
    // Holds `quantidade` seats of `pacote` when they are free: the free seats are read and the
    // `reserva` row written in one transaction that locks the package row, so two sessions
    // asking for the last seats at once cannot both have them. `saldo` gets the free seats as
    // read there. False, with nothing written, when the quantity is above them. A quantity of
    // 0 or less is written to the ledger as asked but opens no hold.
    bool holdSeats(std::int32_t pacote, std::int32_t quantidade, std::int32_t& saldo);
    // The adjustment of a package's held seats by `quantidade` (positive: more held), in one
    // transaction under the package row's lock. An increase must fit the free seats; a decrease
    // may not take off the seats of sales in progress. `saldo` gets the free seats after it, or,
    // when refused for the free seats, those there are; when refused for the sales in progress,
    // how many may still be taken off.
    enum class Ajuste { Feito, SemVagas, AbaixoDasVendas };
    Ajuste ajustaReserva(std::int32_t pacote, std::int32_t quantidade, std::int32_t& saldo);
    // Releases the session's newest open hold with its -N row; nothing when there is none, or
    // when it was already released (by another process that found this one dead).
    void releaseHold();
    // Within the transaction that saves the new contract: takes the newest open hold out of the
    // ledger (-N, its passengers now count as sold). It leaves the session's memory only once
    // that transaction commits. Returns the hold's quantity, or 0 when there was none or another
    // process had released it meanwhile.
    std::int32_t consumeHold();
    const std::vector<SeatHold>& openHolds() const { return holds_; }
    // The text of column `campo` of the row of `tabela` whose codigo is `codigo`; empty when there
    // is no such row or the value is NULL. Only the schema's tables and columns are accepted.
    std::string retornaDescricao(const std::string& tabela, const std::string& campo, std::int32_t codigo);
    // The picture of bus model `codigo` (its bytes); empty when it has none.
    std::string imagemModelo(std::int32_t codigo);
    // Orders a grid's dataset by one column, in memory: `Dir` true ascending.
    void SortColumn(db::Dataset& DataSet, const std::string& FieldName, bool Dir);
    // The program's four-part version ("1.0.1.13"); empty when the build carries none.
    static std::string VersaoExe();

    // Event handlers.
    void UniGUIMainModuleCreate();
    void UniGUIMainModuleSessionTimeout(int& ExtendTimeOut);
    void qclienteAfterInsert(db::Dataset& DataSet);
    void qclienteBeforePost(db::Dataset& DataSet);
    void qusuariosAfterInsert(db::Dataset& DataSet);
    void qusuariosBeforePost(db::Dataset& DataSet);
    void qusuariosAfterPost(db::Dataset& DataSet);
    // The users' post, in a transaction that refuses to retire the last active supervisor.
    void qusuariosPost(db::Dataset& DataSet, const std::function<void()>& write);
    void qexcelBeforeOpen(db::Dataset& DataSet);

    void onSessionTimeout(int& extendMs) override { UniGUIMainModuleSessionTimeout(extendMs); }
    std::string userLogin() const override { return _nomeusuario; }
    std::string accountKey() const override { return _usuario ? std::to_string(_usuario) : std::string(); }
    // A retired user's session does nothing more: it ends with the end page. The user's rights
    // are read again from the database at least every `releituraDireitos`, at the first event
    // after a save of this process's users screen, and at every event while a screen for
    // supervisors only is open (TelaDeSupervisor): demoted meanwhile, those screens close and the
    // event is not handled.
    bool beforeEvent() override;
    std::chrono::milliseconds releituraDireitos{2000};
    // The history's triggers name the user working on this thread.
    void onThread() override;
    void signedIn() override;

    // Whether the signed-in user is a supervisor now, read from the database (session/direitos.h),
    // for every action for supervisors only; updates `_supervisor`. A user no longer active gets
    // false, and the session ends after the current event.
    bool supervisorAgora();
    // `aviso` is called, on the session's thread, whenever a read of the rights finds
    // `_supervisor` changed (a promotion or a demotion, here or on another process): what shows
    // the rights (the main menu's buttons) follows them in the reply to the event being handled.
    // Returns the number that semAviso takes to stop it.
    int aoMudarSupervisor(std::function<void()> aviso);
    void semAviso(int numero);

    // While it lives, the screen `form` (for supervisors only) is open: each event then reads the
    // rights again.
    class TelaDeSupervisor {
    public:
        explicit TelaDeSupervisor(ui::TUniForm* form);
        ~TelaDeSupervisor();
        TelaDeSupervisor(const TelaDeSupervisor&) = delete;
        TelaDeSupervisor& operator=(const TelaDeSupervisor&) = delete;

    private:
        TUniMainModule* module_;
        ui::TUniForm* form_;
    };

private:
    void declareDatasets();
    // Sets `_supervisor` as read, telling those who asked when it changed.
    void defineSupervisor(bool supervisor);
    // Takes the hold `h` out of the ledger in the caller's transaction; false when another
    // process had already done it.
    bool closeHold(const SeatHold& h);

    std::vector<SeatHold> holds_;
    std::vector<ui::TUniForm*> telasDeSupervisor_;
    std::vector<std::pair<int, std::function<void()>>> avisosSupervisor_;
    int proximoAviso_ = 0;
    bool avisoAgendado_ = false;
    bool declarados_ = false;
    std::chrono::steady_clock::time_point direitosLidos_{};
    std::uint64_t versaoLida_ = 0;  // of the users' rows saved on this process (usersChanged)
};

// The columns qmodeloonibus reads: a model's picture only by its digest (imagem_md5).
constexpr const char* kModeloOnibusColunas = "codigo, descricao, lugares, imagem_md5";

// Columns several datasets read alike, declared once. The client's own columns, nome to ssp
// (`qcliente`; beside a contract in `qcontrato` and the contract document's
// `contratoimpressao`): their select list ("cliente.nome, …, cliente.ssp") and fields.
extern const char* const kColunasCliente;
void addCamposCliente(db::Dataset& ds);
// The package's own first columns (codigo to valor) as `pacote.*` reads them.
void addCamposPacote(db::Dataset& ds);
// The contract's four clauses, clausula1 to clausula4.
void addClausulas(db::Dataset& ds);

// The current session's module. Every screen handler runs inside a session; outside one this
// throws std::logic_error.
TUniMainModule& UniMainModule();

// Users retired (ativo cleared) while the process runs, by code, shared by every session: their
// open sessions end at their next request. Making a user active again takes the code out.
void noteUserActive(std::int32_t codigo, bool active);
bool userRetired(std::int32_t codigo);
// Counts the saves of the users screen on this process: every session reads its user's rights
// again at its next event after one (those of other processes within `releituraDireitos`).
void usersChanged();
std::uint64_t usersVersion();

// "1.0.1.13" from a version text of up to four numbers 0 to 65535 (missing ones are 0);
// empty when the text is empty or not such a version.
std::string versionText(const std::string& version);

}  // namespace session
