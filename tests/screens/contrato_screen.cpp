/*
 * Prepares a database and signed-in driver sessions for the screen tests, and reads back what the
 * screens stored. One database serves a whole test suite, while each test gets its own connection
 * and starts from emptied tables with two known users. The add functions write rows directly
 * through that connection, behind the screen's back, and return the new codes where a test needs
 * them. session() and screen() then open a driver on the same database, so rows written before or
 * during a session are there for the screen's next reading.
 */
#include "tests/screens/contrato_screen.h"

#include "contracts/contrato_form.h"
#include "session/main_module.h"

namespace vtest {

// Static because GoogleTest makes a new fixture object for each test, while the database has to
// last for the suite.
FreshDatabase* ContratoScreen::fresh_ = nullptr;

void ContratoScreen::SetUpTestSuite() { fresh_ = new FreshDatabase("contratos"); }

// Resetting the pointer lets the next suite that inherits this fixture create its own database
// without a stale address left behind.
void ContratoScreen::TearDownTestSuite() {
    delete fresh_;
    fresh_ = nullptr;
}

// A derived fixture must call this first: it opens conn_ and stores the users that the add
// functions refer to by code. Tables outside the list keep their rows, so a fixture that fills
// others has to empty them itself.
void ContratoScreen::SetUp() {
    conn_ = std::make_unique<db::Connection>(fresh_->settings());
    for (const char* t : {"usuario", "cliente", "pacote", "forma_pacote", "reserva", "reserva_aberta", "contrato",
                          "cliente_contrato", "modeloonibus_contrato", "modelo_onibus", "embarque", "pacote_onibus",
                          "local_embarque"})
        conn_->execute(std::string("delete from ") + t);
    conn_->execute("insert into usuario (codigo, login, senha, ativo, nome, supervisor) values "
                   "(1, 'CHEFE', 'x', 'S', 'Chefe', 'S'), (2, 'VENDEDOR', 'x', 'S', 'Vendedor', 'N')");
}

// Signs in by setting the session's user fields directly, without the login screen. A `poolSize`
// of 0 keeps the size found in the database settings.
std::unique_ptr<ui::testing::Driver> ContratoScreen::session(bool supervisor, unsigned poolSize) {
    ui::testing::DriverSetup s;
    config::Database settings = fresh_->settings();
    if (poolSize) settings.poolSize = poolSize;
    // The settings are captured by value because the factory moves into the driver and outlives
    // this function's local copy.
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    auto d = std::make_unique<ui::testing::Driver>(std::move(s));
    d->run([supervisor] {
        auto& m = session::UniMainModule();
        // These codes must match the rows inserted by SetUp, or the session would act as a user
        // that is not stored.
        m._usuario = supervisor ? 1 : 2;
        m._nomeusuario = supervisor ? "CHEFE" : "VENDEDOR";
        m._supervisor = supervisor;
    });
    return d;
}

std::unique_ptr<ui::testing::Driver> ContratoScreen::screen(bool supervisor, unsigned poolSize) {
    auto d = session(supervisor, poolSize);
    d->run([] { contracts::FormContrato()->ShowModal(); });
    return d;
}

// The check box is touched only when it differs from the wanted state, so repeated calls send no
// needless change. The list and counters change with the click at the end, not with the selection.
void ContratoScreen::filtrar(ui::testing::Driver& d, int pacote, bool cancelados) {
    d.selectKey("combopacotes", pacote);
    if (d.checked("mostrarcancelados") != cancelados) d.check("mostrarcancelados", cancelados);
    d.click("filtrar");
}

// Needs a list already filtered, since the new contract button does nothing before that.
void ContratoScreen::reservar(ui::testing::Driver& d, const std::string& quantidade) {
    d.click("novo");
    d.enter("quantidade");
    d.type("quantidade", quantidade);
    d.click("salvar");
}

// Joins the captions as the user sees them, without recalculating, so a wrong sum on the screen
// reaches the comparison.
std::string ContratoScreen::contadores(const ui::testing::Driver& d) {
    return d.caption("qtderegistros") + "|" + d.caption("UniLabel6") + "|" + d.caption("UniLabel9") + "|" +
           d.caption("UniLabel11") + "|" + d.caption("UniLabel14");
}

// The departure is not filled in, so a test that needs one updates the row afterwards.
int ContratoScreen::addPacote(const std::string& nome, int vagas, int minimo, const std::string& ativo,
                              const std::string& descricao) {
    db::Params p;
    p.add("nome").setString(nome);
    p.add("vagas").setInteger(vagas);
    p.add("minimo").setInteger(minimo);
    p.add("ativo").setString(ativo);
    p.add("descricao").setString(descricao);
    return static_cast<int>(conn_->run("insert into pacote (data, usuario, pacote, descricao, vagas, ativo, "
                                       "minimo_pessoas, modelo_onibus, numero_onibus) values (current_date, 1, :nome, "
                                       ":descricao, :vagas, :ativo, :minimo, 0, 1)",
                                       p)
                                .insertId);
}

int ContratoScreen::addCliente(const std::string& nome, const std::string& celular) {
    db::Params p;
    p.add("nome").setString(nome);
    p.add("celular").setString(celular);
    return static_cast<int>(
        conn_->run("insert into cliente (nome, celular, ativo) values (:nome, :celular, 'S')", p).insertId);
}

int ContratoScreen::addForma(int pacote, const std::string& descricao, const std::string& valor) {
    db::Params p;
    p.add("pacote").setInteger(pacote);
    p.add("descricao").setString(descricao);
    p.add("valor").setString(valor);
    return static_cast<int>(conn_->run("insert into forma_pacote (pacote, opcao, descricao, valor, especial) values "
                                       "(:pacote, 1, :descricao, :valor, 'N')",
                                       p)
                                .insertId);
}

// The finishing date comes from a case without an else, so statuses other than F store null. The
// operator is user 2, which is why the lists show VENDEDOR whoever is signed in.
int ContratoScreen::addContrato(int pacote, int cliente, const std::string& status, int passageiros,
                                const std::string& valor) {
    db::Params p;
    p.add("pacote").setInteger(pacote);
    p.add("cliente").setInteger(cliente);
    p.add("status").setString(status);
    p.add("valor").setString(valor);
    const int codigo = static_cast<int>(
        conn_->run("insert into contrato (pacote, cliente, data, valor, status, data_finalizado, forma, usuario, "
                   "tamanho_camiseta, pago, documentacao_ok, observacao) values (:pacote, :cliente, '2024-03-01', "
                   ":valor, :status, case when :status = 'F' then '2024-03-02' end, 0, 2, 'M', 'N', 'N', '')",
                   p)
            .insertId);
    // Seats sold are counted from these rows, so a contract with 0 passengers is valid and takes
    // no seat.
    for (int i = 0; i < passageiros; ++i)
        conn_->execute("insert into cliente_contrato (contrato, nome, rg, cpf, camiseta) values (" +
                       std::to_string(codigo) + ", 'PASSAGEIRO " + std::to_string(i + 1) + "', '', '', 'M')");
    return codigo;
}

// Writes the ledger row alone and no open hold, so after adding 2 seats andamento() reads 2|1|0. A
// negative quantity gives seats back.
void ContratoScreen::addReserva(int pacote, int quantidade) {
    conn_->execute("insert into reserva (data, pacote, usuario, quantidade) values (current_date, " +
                   std::to_string(pacote) + ", 1, " + std::to_string(quantidade) + ")");
}

// Gives the first column of the first row. No row and a null value both come back as "NULL", so a
// test cannot tell them apart by this alone.
std::string ContratoScreen::scalar(const std::string& sql) {
    const auto rows = conn_->query(sql);
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
}

// Keeps the order the database returns, so a query compared with a fixed list needs an order by.
std::vector<std::string> ContratoScreen::column(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& r : conn_->query(sql)) out.push_back(r[0].value_or("NULL"));
    return out;
}

// sum() over no rows is null, hence the ifnull: a package never reserved reads 0|0|0. Holding 2
// seats reads 2|1|2, and giving them back 0|2|0.
std::string ContratoScreen::andamento(int pacote) {
    const std::string p = std::to_string(pacote);
    return scalar("select concat_ws('|', ifnull(sum(quantidade), 0), count(*), (select ifnull(sum(quantidade), 0) from "
                  "reserva_aberta where pacote = " + p + ")) from reserva where pacote = " + p);
}

}  // namespace vtest
