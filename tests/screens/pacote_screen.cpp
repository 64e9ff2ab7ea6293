/*
 * Backs the packages screen tests with a database per suite, a signed-in driver session and
 * helpers for both sides of the screen. The row helpers insert and read through conn_, past the
 * screen and its checks, while the others act and look through the driver as a user would. A test
 * can therefore prepare rows, work the screen and compare what was really stored. SetUp empties
 * and reseeds the tables before each test, and session() relies on the user it inserts.
 */
#include "tests/screens/pacote_screen.h"

#include "packages/pacote_form.h"
#include "session/main_module.h"

namespace vtest {

// Static, so fixtures derived from this class share the pointer; suites run one after another,
// each creating its own database and clearing the pointer at the end.
FreshDatabase* PacoteScreen::fresh_ = nullptr;

void PacoteScreen::SetUpTestSuite() { fresh_ = new FreshDatabase("pacotes"); }

void PacoteScreen::TearDownTestSuite() {
    delete fresh_;
    fresh_ = nullptr;
}

void PacoteScreen::SetUp() {
    conn_ = std::make_unique<db::Connection>(fresh_->settings());
    // A trigger outlives the test that created it and would go on refusing inserts in the next
    // one. Only recusa_pacote and recusa_forma_pacote are dropped, so a test's trigger must bear
    // one of these names.
    for (const char* t : {"pacote", "forma_pacote"})
        conn_->execute(std::string("drop trigger if exists recusa_") + t);
    // The database is shared by the whole suite, so a table that a test writes to must be listed
    // here or its rows reach the next test.
    for (const char* t : {"pacote", "forma_pacote", "contrato", "cliente_contrato", "reserva", "modelo_onibus", "usuario",
                          "pacote_onibus", "local_embarque", "modeloonibus_contrato"})
        conn_->execute(std::string("delete from ") + t);
    conn_->execute("insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (7, 'VENDEDOR', 'x', 'S', 'Vendedor', 'S')");
    // Tests count on these codes and seats: models 3 and 4 together give the 86 seats quoted in
    // the vacancies question.
    conn_->execute("insert into modelo_onibus (codigo, descricao, lugares) values (3, 'LEITO 40', 40), (4, 'EXECUTIVO 46', 46)");
}

std::unique_ptr<ui::testing::Driver> PacoteScreen::session() {
    ui::testing::DriverSetup s;
    const config::Database settings = fresh_->settings();
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    auto d = std::make_unique<ui::testing::Driver>(std::move(s));
    // Sets the login state directly, with no login screen; 7 must match the user seeded in SetUp.
    d->run([] {
        session::UniMainModule()._usuario = 7;
        session::UniMainModule()._nomeusuario = "VENDEDOR";
        session::UniMainModule()._supervisor = true;
    });
    return d;
}

void PacoteScreen::openFromMenu(ui::testing::Driver& d) {
    d.run([] {
        packages::formPacote()->_pesquisando = false;
        packages::formPacote()->ShowModal();
    });
}

// Returns the generated codigo. The model is stored as 0, so a test that needs a vehicle on the
// package itself updates the row afterwards.
int PacoteScreen::addPacote(const Pacote& p) {
    db::Params q;
    q.add("pacote").setString(p.nome);
    q.add("ativo").setString(p.ativo);
    q.add("descricao").setString(p.descricao);
    q.add("vagas").setInteger(p.vagas);
    q.add("minimo").setInteger(p.minimo);
    return static_cast<int>(conn_->run("insert into pacote (data, usuario, pacote, ativo, descricao, vagas, minimo_pessoas, "
                                       "modelo_onibus, numero_onibus) values ('2024-02-01', 7, :pacote, :ativo, "
                                       ":descricao, :vagas, :minimo, 0, 1)",
                                       q)
                                .insertId);
}

// The value takes a decimal point, as in "900.00", which the grid then shows as "900,00".
int PacoteScreen::addOpcao(int pacote, int opcao, const std::string& descricao, const std::string& valor,
                           const std::string& especial) {
    db::Params q;
    q.add("pacote").setInteger(pacote);
    q.add("opcao").setInteger(opcao);
    q.add("descricao").setString(descricao);
    q.add("valor").setString(valor);
    q.add("especial").setString(especial);
    return static_cast<int>(conn_->run("insert into forma_pacote (pacote, opcao, descricao, valor, especial) values "
                                       "(:pacote, :opcao, :descricao, :valor, :especial)",
                                       q)
                                .insertId);
}

int PacoteScreen::addContrato(int pacote, int passageiros, const std::string& status) {
    db::Params q;
    q.add("pacote").setInteger(pacote);
    q.add("status").setString(status);
    const int contrato = static_cast<int>(
        conn_->run("insert into contrato (pacote, cliente, data, valor, status, usuario) values (:pacote, 1, "
                   "'2024-03-01', 100, :status, 7)",
                   q)
            .insertId);
    // Two passengers become P0 and P1, with no boarding point chosen; tests pick one out by that
    // name.
    for (int i = 0; i < passageiros; ++i)
        conn_->execute("insert into cliente_contrato (contrato, nome) values (" + std::to_string(contrato) + ", 'P" +
                       std::to_string(i) + "')");
    return contrato;
}

void PacoteScreen::addReserva(int pacote, int quantidade) {
    conn_->execute("insert into reserva (data, pacote, usuario, quantidade) values (current_date, " +
                   std::to_string(pacote) + ", 7, " + std::to_string(quantidade) + ")");
}

// Reads the first column of the first row; both no row and a null give the text "NULL", so an
// empty string stays distinct.
std::string PacoteScreen::scalar(const std::string& sql) {
    const auto rows = conn_->query(sql);
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
}

// Ordering by codigo makes snapshots taken before and after comparable as plain text. Vehicles,
// boarding points and the versao column are not covered.
std::string PacoteScreen::tables() {
    std::string out;
    for (const char* sql :
         {"select group_concat(concat_ws('|', codigo, data, usuario, pacote, descricao, vagas, ativo, detalhes, "
          "minimo_pessoas, modelo_onibus, juros, correcao, numero_onibus, clausula1, clausula2, clausula3, clausula4) "
          "order by codigo separator '\\n') from pacote",
          "select group_concat(concat_ws('|', codigo, pacote, opcao, descricao, valor, especial) order by codigo "
          "separator '\\n') from forma_pacote"})
        out += scalar(sql) + "\n";
    return out;
}

void PacoteScreen::search(ui::testing::Driver& d, const std::string& text, bool somenteAtivos) {
    d.type("edtpesquisa", text);
    if (d.checked("somenteativos") != somenteAtivos) d.check("somenteativos", somenteAtivos);
    d.click("btnFiltrar");
}

std::vector<std::string> PacoteScreen::names(const ui::testing::Driver& d) { return d.column("gridPacote", "pacote"); }

// The index suits selectRow; the first match wins when names repeat, and -1 means the name is not
// listed.
int PacoteScreen::rowOf(const ui::testing::Driver& d, const std::string& nome) {
    const auto list = names(d);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == nome) return static_cast<int>(i);
    return -1;
}

int PacoteScreen::page(ui::testing::Driver& d) {
    return d.get<int>([] { return packages::formPacote()->UniPageControl1->ActivePageIndex(); });
}

void PacoteScreen::addOption(ui::testing::Driver& d, const std::string& opcao, const std::string& descricao,
                             const std::string& valor, bool especial) {
    // Must come before typing, because entering this box empties it and would wipe the number.
    d.enter("UniNumberEdit2");
    d.type("UniNumberEdit2", opcao);
    d.type("UniEdit1", descricao);
    d.type("UniNumberEdit1", valor);
    // The box keeps its state from one addition to the next, so it is compared with the wanted
    // state each time.
    if (d.checked("UniCheckBox1") != especial) d.check("UniCheckBox1", especial);
    d.click("UniButton2");
}

std::vector<std::string> PacoteScreen::options(const ui::testing::Driver& d) {
    std::vector<std::string> out;
    for (const auto& r : d.rows("UniDBGrid1")) out.push_back(r.at(0) + "|" + r.at(1) + "|" + r.at(2));
    return out;
}

}  // namespace vtest
