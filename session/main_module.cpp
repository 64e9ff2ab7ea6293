#include "session/main_module.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "config/settings.h"
#include "db/errors.h"
#include "db/pool.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/transaction.h"
#include "server/log.h"
#include "server/random.h"
#include "server/session.h"
#include "server/ui/form.h"
#include "server/user_error.h"
#include "session/cpf.h"
#include "session/direitos.h"
#include "session/password.h"
#include "session/seat_holds.h"
#include "session/vagas.h"
#include "version.h"

namespace session {

TUniMainModule::TUniMainModule() : TUniMainModule(config::current().db) {}

TUniMainModule::TUniMainModule(const config::Database& settings, Datasets quando)
    : conexao(db::Pool::forSettings(settings)),
      qpacote(conexao, "qpacote"),
      qaux(conexao, "qaux"),
      qusuarios(conexao, "qusuarios"),
      qcliente(conexao, "qcliente"),
      qcontrato(conexao, "qcontrato"),
      qforma_pacote(conexao, "qforma_pacote"),
      qlistapacote(conexao, "qlistapacote"),
      qcliente_contrato(conexao, "qcliente_contrato"),
      qmodeloonibus(conexao, "qmodeloonibus"),
      qclausula(conexao, "qclausula"),
      qexcel(conexao, "qexcel"),
      qonibus_pacote(conexao, "qonibus_pacote"),
      qlocal_embarque(conexao, "qlocal_embarque") {
    qcliente.afterInsert = [this](db::Dataset& ds) { qclienteAfterInsert(ds); };
    qcliente.beforePost = [this](db::Dataset& ds) { qclienteBeforePost(ds); };
    qusuarios.afterInsert = [this](db::Dataset& ds) { qusuariosAfterInsert(ds); };
    qusuarios.beforePost = [this](db::Dataset& ds) { qusuariosBeforePost(ds); };
    qusuarios.afterPost = [this](db::Dataset& ds) { qusuariosAfterPost(ds); };
    qusuarios.aroundPost = [this](db::Dataset& ds, const std::function<void()>& write) { qusuariosPost(ds, write); };
    qexcel.beforeOpen = [this](db::Dataset& ds) { qexcelBeforeOpen(ds); };
    // The history's triggers name the signed-in user of every write of this session's thread.
    db::setThreadActor(&_usuario, &_nomeusuario);
    if (quando == Datasets::Agora) signedIn();
}

void TUniMainModule::signedIn() {
    if (declarados_) return;
    declarados_ = true;
    declareDatasets();
    UniGUIMainModuleCreate();
}

TUniMainModule::~TUniMainModule() {
    // However the session ends (a reload, its time-out, the server stopping), the seats it
    // still holds for a contract never saved go back to the package.
    while (!holds_.empty()) {
        // An exception leaving a destructor would end the whole process, so a failed release is
        // logged and the loop goes on with the next hold.
        try {
            releaseHold();
        } catch (const std::exception& e) {
            server::logError(std::string("reserva em andamento não liberada ao encerrar a sessão: ") + e.what());
            // releaseHold takes the hold out of memory only when it succeeds; without this pop a
            // failing release would be tried again forever.
            holds_.pop_back();
        }
    }
    // Comes after the releases, so their writes still run with the actor set, and before the
    // members it points to are destroyed.
    db::clearThreadActor(&_usuario);
}

// Both having no current session and having one whose module is of another type give a null
// pointer from the cast, and so the exception.
TUniMainModule& UniMainModule() {
    auto* module = dynamic_cast<TUniMainModule*>(server::currentSessionModule());
    if (!module) throw std::logic_error("Nenhuma sessão ativa neste ponto do programa.");
    return *module;
}

void TUniMainModule::UniGUIMainModuleCreate() {
    for (db::Dataset* ds : {&qcliente, &qusuarios, &qpacote})
        for (std::size_t i = 0; i < ds->fieldCount(); ++i) {
            const db::Field& f = ds->field(i);
            // A lookup field gets no index, so SortColumn has none to select for it.
            if (f.isLookup()) continue;
            // The suffixes are the ones SortColumn puts together: for the field "nome" these two
            // lines create "nome_index_asc" and "nome_index_des". Change them in both places.
            ds->addIndex(f.name() + "_index_asc", f.name(), false);
            ds->addIndex(f.name() + "_index_des", f.name(), true);
        }
}

// The value is in milliseconds: 600000 is ten minutes.
void TUniMainModule::UniGUIMainModuleSessionTimeout(int& ExtendTimeOut) { ExtendTimeOut = 600000; }

void TUniMainModule::qclienteAfterInsert(db::Dataset& DataSet) { DataSet.fieldByName("ativo").setString("S"); }

// Without this default a user saved with the field untouched would not count as active:
// qusuariosAfterPost would put the code among the retired ones and end that user's sessions.
void TUniMainModule::qusuariosAfterInsert(db::Dataset& DataSet) { DataSet.fieldByName("ativo").setString("S"); }

namespace {

bool semTexto(const db::Field& f) { return f.isNull() || f.asString().find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

void TUniMainModule::qusuariosBeforePost(db::Dataset& DataSet) {
    // The list is by login: a user without one could neither sign in nor be found there.
    if (semTexto(DataSet.fieldByName("login"))) throw db::InvalidValue("Atenção! Informe o login do usuário.");
    // The row holds the stored hash until a password is typed over it; a typed one is stored
    // as its hash, and an empty one never: the stored value stays.
    db::Field& senha = DataSet.fieldByName("senha");
    const db::Datum stored = senha.oldValue();
    if (senha.value() == stored) return;
    if (senha.isNull() || senha.asString().empty()) return senha.setValue(stored);
    if (const std::string problem = newPasswordProblem(senha.asString(), config::current().minPasswordLength); !problem.empty())
        throw db::InvalidValue("Atenção! " + problem);
    senha.setString(hashPassword(senha.asString()));
}

void TUniMainModule::qusuariosPost(db::Dataset& DataSet, const std::function<void()>& write) {
    // Whether the row stops being an active supervisor, and whether its login is another user's,
    // is decided after the users' rule row is written (travaTabela): two saves of users queue
    // there on one server and conflict on a cluster, so that two supervisors retiring each other
    // at once cannot leave the agency without one, nor two new users take one login.
    // A try the database refused is made again with the password as typed, not as hashed.
    const db::Datum senhaDigitada = DataSet.fieldByName("senha").value();
    db::transact(*conexao, [&] {
        if (DataSet.state() != db::DatasetState::Browse) DataSet.fieldByName("senha").setValue(senhaDigitada);
        travaTabela(*conexao, "usuario");
        // A login typed now (logins two users already shared before stay until one is changed).
        const db::Field& login = DataSet.fieldByName("login");
        const db::Datum antes = login.oldValue();
        const bool novo = DataSet.state() == db::DatasetState::Insert || antes.isNull() ||
                          antes.bytes != (login.isNull() ? std::string() : login.asString());
        if (novo && !login.isNull() && !login.asString().empty()) {
            // The same login as sign-in takes it (the column's collation: case, accents and
            // trailing blanks do not count).
            db::Dataset outros(conexao, "qusuariosmesmologin");
            outros.setSql("select codigo from usuario where login = :login and codigo <> :codigo");
            outros.addInteger("codigo");
            outros.paramByName("login").setString(login.asString());
            const db::Field& codigo = DataSet.fieldByName("codigo");
            outros.paramByName("codigo").setInteger(codigo.isNull() ? 0 : codigo.asInteger());
            outros.open();
            if (!outros.isEmpty())
                throw db::InvalidValue("Atenção! O login " + login.asString() +
                                       " já é usado por outro usuário: escolha outro.");
        }
        const bool staysSupervisor =
            DataSet.fieldByName("ativo").asString() == "S" && DataSet.fieldByName("supervisor").asString() == "S";
        if (DataSet.state() == db::DatasetState::Edit && !staysSupervisor) {
            db::Dataset ativos(conexao, "qsupervisores");
            ativos.setSql("select codigo from usuario where ativo = \"S\" and supervisor = \"S\"");
            ativos.addInteger("codigo");
            ativos.open();
            const bool wasOne = ativos.locate("codigo", static_cast<std::int64_t>(DataSet.fieldByName("codigo").asInteger()));
            const std::size_t supervisores = ativos.recordCount();
            ativos.close();
            if (wasOne && supervisores <= 1)
                throw db::InvalidValue(
                    "Atenção! Este é o último supervisor ativo: ele não pode ser desativado nem deixar de ser supervisor.");
        }
        write();
    });
}

void TUniMainModule::qusuariosAfterPost(db::Dataset& DataSet) {
    noteUserActive(DataSet.fieldByName("codigo").asInteger(), DataSet.fieldByName("ativo").asString() == "S");
    usersChanged();
}

bool TUniMainModule::beforeEvent() {
    if (_usuario == 0) return true;
    if (userRetired(_usuario)) return false;
    const auto agora = std::chrono::steady_clock::now();
    const std::uint64_t versao = usersVersion();
    if (telasDeSupervisor_.empty() && agora - direitosLidos_ < releituraDireitos && versao == versaoLida_) return true;
    const Direitos d = direitosDoUsuario(*conexao, _usuario);
    direitosLidos_ = agora;
    versaoLida_ = versao;
    // Users are never deleted; a session whose user has no row (tests, tools) keeps what it has.
    if (!d.existe) return true;
    if (!d.ativo) return false;
    defineSupervisor(d.supervisor);
    if (d.supervisor || telasDeSupervisor_.empty()) return true;
    // Demoted with screens for supervisors open: they close, newest first, with what is over them.
    ui::UiState& st = ui::UiState::current();
    for (const ui::UiState::Layer& l : st.layers())
        if (!l.form) return false;  // a question waits in them: the session ends instead
    const ui::TUniForm* primeira = telasDeSupervisor_.front();
    std::vector<ui::TUniForm*> fechar;
    bool acima = false;
    for (const ui::UiState::Layer& l : st.layers()) {
        acima = acima || l.form == primeira;
        if (acima) fechar.push_back(l.form);
    }
    for (auto it = fechar.rbegin(); it != fechar.rend(); ++it) (*it)->SetModalResult(ui::mrCancel);
    throw server::UserError("Atenção! Você não é mais supervisor: a tela foi fechada e nada foi feito.");
}

void TUniMainModule::onThread() { db::setThreadActor(&_usuario, &_nomeusuario); }

bool TUniMainModule::supervisorAgora() {
    if (_usuario == 0) return false;
    const std::uint64_t versao = usersVersion();
    const Direitos d = direitosDoUsuario(*conexao, _usuario);
    direitosLidos_ = std::chrono::steady_clock::now();
    versaoLida_ = versao;
    if (!d.existe) return _supervisor;
    defineSupervisor(d.ativo && d.supervisor);
    if (!d.ativo)
        if (server::Session* s = server::Session::currentOrNull()) s->terminate();
    return _supervisor;
}

void TUniMainModule::defineSupervisor(bool supervisor) {
    if (supervisor == _supervisor) return;
    _supervisor = supervisor;
    if (avisosSupervisor_.empty()) return;
    // Once the event has been handled as the page asked (a click on a button it showed enabled
    // is told why nothing opens), so its reply shows the rights as they are now.
    const auto avisar = [this] {
        avisoAgendado_ = false;
        const auto avisos = avisosSupervisor_;  // a copy: an aviso may stop itself
        for (const auto& [numero, aviso] : avisos) aviso();
    };
    server::Session* s = server::Session::currentOrNull();
    if (!s) return avisar();
    if (!std::exchange(avisoAgendado_, true)) s->atReply(avisar);
}

int TUniMainModule::aoMudarSupervisor(std::function<void()> aviso) {
    avisosSupervisor_.emplace_back(++proximoAviso_, std::move(aviso));
    return proximoAviso_;
}

void TUniMainModule::semAviso(int numero) {
    std::erase_if(avisosSupervisor_, [numero](const auto& a) { return a.first == numero; });
}

TUniMainModule::TelaDeSupervisor::TelaDeSupervisor(ui::TUniForm* form) : module_(&UniMainModule()), form_(form) {
    module_->telasDeSupervisor_.push_back(form_);
}

TUniMainModule::TelaDeSupervisor::~TelaDeSupervisor() { std::erase(module_->telasDeSupervisor_, form_); }

namespace {

// Sessions on different threads read and change the set, so `codes` is touched only with `m`
// locked. It lives in memory and starts empty with each process.
struct RetiredUsers {
    std::mutex m;
    std::unordered_set<std::int32_t> codes;
};

RetiredUsers& retiredUsers() {
    // A local static is built on first use, and the language guarantees that only one thread
    // builds it.
    static RetiredUsers r;
    return r;
}

}  // namespace

void noteUserActive(std::int32_t codigo, bool active) {
    RetiredUsers& r = retiredUsers();
    std::lock_guard lock(r.m);
    // Erasing an absent code or inserting a present one does nothing, so every user post may call
    // this without knowing the earlier state.
    if (active) r.codes.erase(codigo);
    else r.codes.insert(codigo);
}

bool userRetired(std::int32_t codigo) {
    RetiredUsers& r = retiredUsers();
    std::lock_guard lock(r.m);
    return r.codes.count(codigo) > 0;
}

namespace {
std::atomic<std::uint64_t> usersSaved{0};
}

void usersChanged() { ++usersSaved; }

std::uint64_t usersVersion() { return usersSaved.load(); }

void TUniMainModule::qclienteBeforePost(db::Dataset& DataSet) {
    // A CPF typed now must be one (the contract prints it); one stored before stays as it is.
    const db::Field& cpf = DataSet.fieldByName("cpf");
    const std::string novo = cpf.isNull() ? std::string() : cpf.asString();
    const db::Datum antes = cpf.oldValue();
    const bool mudou = DataSet.state() == db::DatasetState::Insert || antes.isNull() || antes.bytes != novo;
    if (mudou && !novo.empty() && !cpfValido(novo))
        throw db::InvalidValue("Atenção! O CPF " + novo + " é inválido: confira os dígitos.");
    // The list is by name: a client without one could not be found there, nor printed.
    db::Field& nome = DataSet.fieldByName("nome");
    if (semTexto(nome)) throw db::InvalidValue("Atenção! Informe o nome do cliente.");
    nome.setString(db::upperCase(nome.asString()));
}

void TUniMainModule::qexcelBeforeOpen(db::Dataset& DataSet) {
    // The package is read at each opening: `_pacote_selecionado` has to be set before qexcel is
    // opened, and a later change shows only after opening it again.
    DataSet.paramByName("pacote").setInteger(_pacote_selecionado);
}

// Writes the ledger row without checking free seats or locking the package; ajustaReserva calls it
// after doing both in its own transaction.
void TUniMainModule::reserva(std::int32_t pacote, std::int32_t quantidade) {
    db::Dataset q(conexao, "qaux");
    q.setSql("insert into reserva(data, pacote, usuario, quantidade)values(current_date,:pacote,:usuario,:quantidade)");
    q.paramByName("pacote").setInteger(pacote);
    q.paramByName("usuario").setInteger(_usuario);
    q.paramByName("quantidade").setInteger(quantidade);
    q.execute();
}

bool TUniMainModule::holdSeats(std::int32_t pacote, std::int32_t quantidade, std::int32_t& saldo) {
    // Holds left by processes that died go back first, so they do not count against this one.
    releaseAbandonedHoldsIfTrusted(*conexao);
    const std::string processo = quantidade > 0 ? holdingProcess(conexao->settings()) : std::string();
    const server::Session* s = server::Session::currentOrNull();
    bool accepted = false;
    const auto work = [&]() -> std::optional<std::int64_t> {
        accepted = false;
        const Vagas v = travaVagas(*conexao, pacote);
        saldo = v.livres();
        if (!cabem(v, quantidade)) return std::nullopt;
        db::Dataset q(conexao, "qaux");
        q.setSql("insert into reserva(data, pacote, usuario, quantidade)values(current_date,:pacote,:usuario,:quantidade)");
        q.paramByName("pacote").setInteger(pacote);
        q.paramByName("usuario").setInteger(_usuario);
        q.paramByName("quantidade").setInteger(quantidade);
        q.execute();
        accepted = true;
        if (quantidade <= 0) return 0;
        q.setSql("insert into reserva_aberta (pacote, usuario, quantidade, processo, sessao, criado_em) values "
                 "(:pacote, :usuario, :quantidade, :processo, :sessao, now())");
        q.paramByName("pacote").setInteger(pacote);
        q.paramByName("usuario").setInteger(_usuario);
        q.paramByName("quantidade").setInteger(quantidade);
        q.paramByName("processo").setString(processo);
        if (s) q.paramByName("sessao").setInteger(static_cast<std::int64_t>(s->logNumber()));
        else q.paramByName("sessao").setNull();
        q.execute();
        return static_cast<std::int64_t>(q.lastInsertId());
    };
    if (quantidade <= 0) {
        db::transact(*conexao, [&] { work(); });
        return accepted;
    }
    // A hold whose commit was cut is looked up: one made is this session's to end, never left
    // to a living process's lease.
    const db::Once once = db::transactOnce(*conexao, server::randomHex(16), work);
    accepted = once.result.has_value();
    const SeatHold hold{once.result.value_or(0), pacote, quantidade};
    if (accepted && quantidade > 0) holds_.push_back(hold);
    return accepted;
}

TUniMainModule::Ajuste TUniMainModule::ajustaReserva(std::int32_t pacote, std::int32_t quantidade, std::int32_t& saldo) {
    Ajuste result = Ajuste::Feito;
    db::transact(*conexao, [&] {
        result = Ajuste::Feito;
        const Vagas v = travaVagas(*conexao, pacote);
        saldo = v.livres();
        if (quantidade > 0 && !cabem(v, quantidade)) {
            result = Ajuste::SemVagas;
            return;
        }
        if (quantidade < 0) {
            // The seats of sales in progress stay held: their -N comes when each sale ends.
            db::Dataset q(conexao, "qaux");
            q.setSql("select coalesce(sum(quantidade), 0) as emvenda from reserva_aberta where pacote = :pacote");
            q.paramByName("pacote").setInteger(pacote);
            q.open();
            const std::int32_t emVenda = q.fieldByName("emvenda").asInteger();
            // With 10 seats held and 4 of them in sales, -7 would leave 3, fewer than 4, so it is
            // refused and `saldo` becomes 6; -6 leaves exactly 4 and is accepted.
            if (v.andamento + quantidade < emVenda) {
                saldo = std::max(0, v.andamento - emVenda);  // what may still be taken off
                result = Ajuste::AbaixoDasVendas;
                return;
            }
        }
        reserva(pacote, quantidade);
        // Holding more lowers the free seats and holding fewer raises them: from 8 free, +3 leaves
        // 5 and -3 leaves 11.
        saldo = v.livres() - quantidade;
    });
    return result;
}

bool TUniMainModule::closeHold(const SeatHold& h) {
    db::Dataset q(conexao, "qaux");
    q.setSql("delete from reserva_aberta where id = :id");
    q.paramByName("id").setInteger(h.id);
    // The delete decides who ends the hold: whoever removes the row writes the -N. When no row is
    // left, another has done it, and a second -N would give the same seats back twice.
    if (q.execute() == 0) return false;
    q.setSql("insert into reserva(data, pacote, usuario, quantidade)values(current_date,:pacote,:usuario,:quantidade)");
    q.paramByName("pacote").setInteger(h.pacote);
    q.paramByName("usuario").setInteger(_usuario);
    q.paramByName("quantidade").setInteger(-h.quantidade);
    q.execute();
    return true;
}

void TUniMainModule::releaseHold() {
    if (holds_.empty()) return;
    const SeatHold h = holds_.back();
    db::transact(*conexao, [&] { closeHold(h); });
    // Reached only if the transaction succeeded; after an exception the hold stays in memory and
    // can be released again.
    holds_.pop_back();
}

std::int32_t TUniMainModule::consumeHold() {
    if (holds_.empty()) return 0;
    db::Transaction* tx = db::Transaction::current(conexao.get());
    // Outside a transaction the seats could be given back while the contract's save fails, so the
    // call is refused.
    if (!tx) throw std::logic_error("consumeHold fora da transação que grava o contrato.");
    const SeatHold h = holds_.back();
    // A hold released meanwhile (found dead by another process) ends nothing: the save then
    // counts its passengers against the free seats.
    const bool ended = closeHold(h);
    // A rollback restores the `reserva_aberta` row, and the hold must then still be in memory to
    // be released. It is erased by id, since it may no longer be the last one at commit.
    tx->onCommit([this, id = h.id] { std::erase_if(holds_, [id](const SeatHold& x) { return x.id == id; }); });
    return ended ? h.quantidade : 0;
}

std::string TUniMainModule::retornaDescricao(const std::string& tabela, const std::string& campo, std::int32_t codigo) {
    // The names go into the statement as written, so only the schema's own names are taken.
    const auto& tables = db::schemaTables();
    const auto table = std::find_if(tables.begin(), tables.end(), [&](const db::TableSpec& t) { return t.name == tabela; });
    if (table == tables.end()) throw db::UsageError("A tabela \"" + tabela + "\" não existe no banco de dados.");
    const auto& cols = table->columns;
    if (std::none_of(cols.begin(), cols.end(), [&](const db::ColumnSpec& c) { return c.name == campo; }))
        throw db::UsageError("A tabela " + tabela + " não tem a coluna \"" + campo + "\".");

    db::Dataset q(conexao, "qaux");
    // Names cannot be bound as parameters, only the code can. The table is taken to have a
    // `codigo` column; just `tabela` and `campo` are checked above.
    q.setSql("select " + campo + " from " + tabela + " where codigo = :codigo");
    q.paramByName("codigo").setInteger(codigo);
    q.open();
    return q.isEmpty() ? std::string() : q.fieldByName(campo).asString();
}

std::string TUniMainModule::imagemModelo(std::int32_t codigo) {
    db::Dataset q(conexao, "qaux");
    q.setSql("select imagem from modelo_onibus where codigo = :codigo");
    q.paramByName("codigo").setInteger(codigo);
    q.open();
    return q.isEmpty() || q.fieldByName("imagem").isNull() ? std::string() : q.fieldByName("imagem").asBytes();
}

void TUniMainModule::SortColumn(db::Dataset& DataSet, const std::string& FieldName, bool Dir) {
    // Selects by name an index made in UniGUIMainModuleCreate, which covers qcliente, qusuarios
    // and qpacote: "nome" with `Dir` true gives "nome_index_asc".
    DataSet.setIndexName(FieldName + (Dir ? "_index_asc" : "_index_des"));
}

std::string versionText(const std::string& version) {
    unsigned parts[4] = {0, 0, 0, 0};
    std::size_t count = 0, digits = 0;
    for (char c : version) {
        if (c == '.') {
            // A dot needs a digit before it, and a fourth dot would begin a fifth number: "1..2"
            // and "1.2.3.4.5" both give empty.
            if (digits == 0 || ++count > 3) return {};
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            // Five digits at most, leading zeros included, keep the number small enough for the
            // multiplication below not to overflow before the range check.
            if (++digits > 5) return {};
            parts[count] = parts[count] * 10 + static_cast<unsigned>(c - '0');
            if (parts[count] > 65535) return {};
        } else {
            return {};
        }
    }
    if (digits == 0) return {};
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

std::string TUniMainModule::VersaoExe() {
#ifdef VIALUNA_VERSION
    return versionText(VIALUNA_VERSION);
#else
    return {};
#endif
}

}  // namespace session
