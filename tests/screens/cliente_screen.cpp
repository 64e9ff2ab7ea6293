/*
 * Gives the client tests one database per suite and a new driver session for each call of
 * session(). The suite set-up must create the database before SetUp connects to it and empties the
 * table. Rows added through conn_ reach the screen through that database, as the session module
 * connects with its own copy of the settings. In picker mode the close callback fills a result
 * shared by the whole program, which pickerResult reads back.
 */
#include "tests/screens/cliente_screen.h"

#include "registers/cliente_form.h"
#include "session/main_module.h"

namespace vtest {

FreshDatabase* ClienteScreen::fresh_ = nullptr;

namespace {
// SetUp and openAsPicker both reset this, so closes counts from the latest picker opening.
PickerResult picked;
}

void ClienteScreen::SetUpTestSuite() { fresh_ = new FreshDatabase("clientes"); }

void ClienteScreen::TearDownTestSuite() {
    delete fresh_;
    fresh_ = nullptr;
}

void ClienteScreen::SetUp() {
    conn_ = std::make_unique<db::Connection>(fresh_->settings());
    conn_->execute("DELETE FROM cliente");
    picked = {};
}

std::unique_ptr<ui::testing::Driver> ClienteScreen::session() {
    ui::testing::DriverSetup s;
    const config::Database settings = fresh_->settings();
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    return std::make_unique<ui::testing::Driver>(std::move(s));
}

void ClienteScreen::openFromMenu(ui::testing::Driver& d) {
    d.run([] {
        registers::formCliente()->_pesquisando = false;
        registers::formCliente()->ShowModal();
    });
}

void ClienteScreen::openAsPicker(ui::testing::Driver& d) {
    d.run([] {
        picked = {};
        registers::formCliente()->_pesquisando = true;
        registers::formCliente()->ShowModal([](ui::TUniForm* sender, int result) {
            auto* form = static_cast<registers::TformCliente*>(sender);
            ++picked.closes;
            picked.modalResult = result;
            // The choice is copied before the search runs again, as the caller would do.
            picked.codigo = form->_codigo;
            picked.nome = form->_nome;
            form->edtpesquisa->Clear();
            form->btnFiltrarClick();
        });
    });
}

PickerResult ClienteScreen::pickerResult(ui::testing::Driver& d) {
    return d.get<PickerResult>([] { return picked; });
}

int ClienteScreen::addCliente(const std::string& nome, const std::string& ativo, const std::string& cidade) {
    db::Params p;
    p.add("nome").setString(nome);
    p.add("ativo").setString(ativo);
    p.add("cidade").setString(cidade);
    // The generated key is the client's codigo, which tests use instead of assuming a number.
    return static_cast<int>(
        conn_->run("insert into cliente (nome, ativo, cidade) values (:nome, :ativo, :cidade)", p).insertId);
}

std::string ClienteScreen::scalar(const std::string& sql) {
    const auto rows = conn_->query(sql);
    // No row and a null value both come back as the text "NULL".
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
}

void ClienteScreen::search(ui::testing::Driver& d, const std::string& text, bool somenteAtivos) {
    d.type("edtpesquisa", text);
    // The box is touched only when its state differs from the one wanted.
    if (d.checked("somenteativos") != somenteAtivos) d.check("somenteativos", somenteAtivos);
    d.click("btnFiltrar");
}

std::vector<std::string> ClienteScreen::names(const ui::testing::Driver& d) { return d.column("gridCliente", "nome"); }

}  // namespace vtest
