/*
 * Builds the data and browser sessions behind the seat map tests, and turns what the screen and
 * the database hold into short strings a test can compare. One database serves the whole suite,
 * and every test empties and refills the tables before it opens a session on the same settings.
 * Screen state is read through the driver, from each button's label and colour, while rows are
 * read and planted through a separate connection, so a test can change the data behind an open
 * map.
 */
#include "tests/screens/poltronas_screen.h"

#include "session/main_module.h"
#include "tests/screens/poltronas_abertura.h"

namespace vtest {

FreshDatabase* PoltronasScreen::fresh_ = nullptr;

void PoltronasScreen::SetUpTestSuite() { fresh_ = new FreshDatabase("poltronas"); }

void PoltronasScreen::TearDownTestSuite() {
    // Each test's connection belongs to its fixture object, which gtest destroys before this runs.
    delete fresh_;
    fresh_ = nullptr;
}

void PoltronasScreen::SetUp() {
    conn_ = std::make_unique<db::Connection>(fresh_->settings());
    // Emptying the tables first makes each test independent of the rows an earlier one left in the
    // shared database.
    for (const char* t : {"usuario", "cliente", "modelo_onibus", "pacote", "contrato", "cliente_contrato",
                          "modeloonibus_contrato", "pacote_onibus"})
        conn_->execute(std::string("delete from ") + t);
    // Passengers are inserted without a codigo, so tests find them by name instead of relying on a
    // fixed code.
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values "
             "(7, 'VENDEDOR', 'x', 'S', 'Vendedor Um', 'N'), (8, 'OUTRA', 'x', 'S', 'Outra Vendedora', 'N')",
             "insert into cliente (codigo, nome) values (1, 'MARIA DA SILVA'), (2, 'JOSÉ SOUZA'), (3, 'ANA LIMA')",
             "insert into pacote (codigo, data, pacote, vagas, ativo, modelo_onibus, numero_onibus) values "
             "(1, '2024-01-15', 'SERRA GAÚCHA', 46, 'S', 1, 10), (2, '2024-01-20', 'PRAIAS', 46, 'S', 1, 10)",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, data_finalizado, usuario) values "
             "(1, 1, 1, '2024-02-01', 3000, 'A', NULL, 7), (2, 1, 2, '2024-02-02', 4500, 'A', NULL, 8), "
             "(3, 1, 3, '2024-02-03', 0, 'A', NULL, 7), (4, 1, 3, '2024-02-04', 3000, 'C', NULL, 7), "
             "(5, 1, 2, '2024-02-05', 1500, 'F', '2024-02-10', 7), (6, 2, 1, '2024-02-06', 1500, 'A', NULL, 7)",
             "insert into cliente_contrato (contrato, nome) values (1, 'MARIA DA SILVA'), (1, 'BRUNO SILVA'), "
             "(2, 'JOSÉ SOUZA'), (2, 'LUCAS SOUZA'), (2, 'BIA SOUZA'), (4, 'ANA LIMA'), (4, 'RUI LIMA'), "
             "(5, 'JOSÉ SOUZA'), (6, 'MARIA DA SILVA')",
         })
        conn_->execute(sql);
    for (auto [codigo, descricao, fill] : {std::tuple{1, "LEITO 46", 'a'}, std::tuple{2, "EXECUTIVO 42", 'b'}}) {
        db::Params p;
        p.add("codigo").setInteger(codigo);
        p.add("descricao").setString(descricao);
        // Bound as a parameter because the picture has zero bytes; the fill letter makes the two
        // models' pictures differ.
        p.add("imagem").setBytes(figura(fill));
        conn_->run("insert into modelo_onibus (codigo, descricao, lugares, imagem) values (:codigo, :descricao, 46, "
                   ":imagem)",
                   p);
    }
}

std::unique_ptr<ui::testing::Driver> PoltronasScreen::session(int usuario, unsigned poolSize) {
    ui::testing::DriverSetup s;
    config::Database settings = fresh_->settings();
    // Zero keeps the pool size that the settings already have.
    if (poolSize) settings.poolSize = poolSize;
    // The settings are captured by value, since the driver keeps this function after the local
    // variable is gone.
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    auto d = std::make_unique<ui::testing::Driver>(std::move(s));
    d->run([usuario] {
        session::UniMainModule()._usuario = usuario;
        session::UniMainModule()._nomeusuario = usuario == 7 ? "VENDEDOR" : "OUTRA";
    });
    return d;
}

void PoltronasScreen::abre(ui::testing::Driver& d, int contrato) {
    d.run([contrato] { abrePoltronas(contrato); });
}

void PoltronasScreen::clica(ui::testing::Driver& d, int poltrona) { d.click("UniBitBtn" + std::to_string(poltrona)); }

// A wrong look comes back as text that equals no state, so a failed comparison shows the cause.
// Seat 5 labelled "Poltrona 05, sua" in #0000FF gives "sua"; the same label in #FF0000 gives "sua
// em #FF0000".
std::string PoltronasScreen::estado(const ui::testing::Driver& d, int poltrona) {
    const std::string name = "UniBitBtn" + std::to_string(poltrona);
    const std::string label = d.prop(name, "label").get<std::string>();
    const std::string prefix = "Poltrona " + std::string(poltrona < 10 ? "0" : "") + std::to_string(poltrona) + ", ";
    if (label.rfind(prefix, 0) != 0) return "sem nome: " + label;
    const std::string e = label.substr(prefix.size());
    const std::string cor = d.prop(name, "font")["color"].get<std::string>();
    const std::string esperada = e == "livre" ? "#008000" : e == "sua" ? "#0000FF" : e == "ocupada" ? "#FF0000" : "?";
    return cor == esperada ? e : e + " em " + cor;
}

// Empty when all 56 seats are free. A seat whose label and colour disagree is listed too, as its
// state is not "livre".
std::string PoltronasScreen::mapa(const ui::testing::Driver& d) {
    std::string out;
    for (int n = 1; n <= 56; ++n) {
        const std::string e = estado(d, n);
        if (e != "livre") out += (out.empty() ? "" : " ") + std::to_string(n) + ":" + e;
    }
    return out;
}

std::string PoltronasScreen::poltronas() {
    std::string out;
    // SQL concat yields NULL if any column is NULL, and such a row appears as "NULL".
    for (const auto& r : conn_->query("select concat(pacote, '/', modelo_onibus, '/', numero_onibus, '/', poltrona, "
                                      "':', contrato) from modeloonibus_contrato order by pacote, modelo_onibus, "
                                      "numero_onibus, poltrona"))
        out += (out.empty() ? "" : ";") + r[0].value_or("NULL");
    return out;
}

// Writes the row directly, past the screen's passenger limit, and leaves passageiro unset, so the
// seat belongs to the contract but to no named passenger.
void PoltronasScreen::ocupa(int contrato, int poltrona, int pacote, int modelo, int numero, int usuario,
                            const std::string& data, const std::string& hora) {
    db::Params p;
    p.add("contrato").setInteger(contrato);
    p.add("poltrona").setInteger(poltrona);
    p.add("pacote").setInteger(pacote);
    p.add("modelo").setInteger(modelo);
    p.add("numero").setInteger(numero);
    p.add("usuario").setInteger(usuario);
    p.add("data").setString(data);
    p.add("hora").setString(hora);
    conn_->run("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, "
               "usuario, hora) values (:contrato, :poltrona, :modelo, :pacote, :numero, :data, :usuario, :hora)",
               p);
}

// Reads the first column of the first row; no row and a NULL value both give "NULL", while an
// empty string stays empty.
std::string PoltronasScreen::scalar(const std::string& sql) {
    const auto rows = conn_->query(sql);
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
}

}  // namespace vtest
