// Every screen and dialog of the system at the three viewports it must serve (a 1366 × 768
// laptop, a 1920 × 1080 desk, an 800 × 1280 tablet): screens_fit.browser.js goes through them all
// as a supervisor and fails on a control out of reach or covered, a serious axe-core finding, a
// cut text or an English one. The pictures it takes are kept in the build folder
// (tests/browser/screenshots/telas/) for a person to look at.
#include <gtest/gtest.h>


#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

namespace {

namespace fs = std::filesystem;

// Beside the test program, so that the pictures stay with the build that took them.
fs::path screenshotFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::current_path() : self.parent_path()) / "screenshots" / "telas";
}

// A small agency: a supervisor and a seller, clients, a bus model, clauses, packages (one
// inactive) with their options, one leaving soon on two buses with two boarding points, and
// contracts open, finished and cancelled, seats taken on both buses.
void seed(db::Connection& conn) {
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (5, 'CHEFE', 'Chefe#1', 'S', "
             "'Chefe', 'S'), (2, 'VENDEDOR', 'venda 2', 'S', 'Vendedor', 'N')",
             "insert into cliente (codigo, nome, ativo, celular, endereco, cidade, uf) values "
             "(1, 'JOSÉ SOUZA', 'S', '(11) 90000-0001', 'Rua A', 'São Paulo', 'SP'), "
             "(2, 'MARIA DA SILVA', 'S', '(11) 90000-0002', 'Rua B', 'Campinas', 'SP'), (3, 'MARIANA LIMA', 'N', '', '', '', '')",
             "insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO 46', 46)",
             "insert into clausulas (codigo, data, ordem, descricao) values (1, current_date, 1, "
             "'O contratante declara conhecer as condições do pacote.'), (2, current_date, 2, 'Cancelamentos seguem a lei.')",
             "insert into pacote (codigo, data, usuario, pacote, descricao, detalhes, vagas, ativo, minimo_pessoas, "
             "modelo_onibus, numero_onibus, juros, correcao) values "
             "(1, current_date, 2, 'SERRA GAÚCHA', 'Gramado e Canela', 'Hotel 3 noites', 46, 'S', 30, 1, 1, 1, 2), "
             "(2, current_date, 2, 'BAHIA', 'Praias', '', 40, 'S', 20, 1, 2, 0, 0), "
             "(3, current_date, 2, 'PACOTE ANTIGO', 'Inativo', '', 40, 'N', 20, 1, 1, 0, 0)",
             // The trip: leaving in twenty days on two buses, picking passengers up at two places.
             "update pacote set saida = timestamp(date_add(current_date, interval 20 day), '21:30'), retorno = "
             "timestamp(date_add(current_date, interval 24 day), '06:00'), placa = 'ABC1D23', motorista = 'JOÃO' "
             "where codigo = 1",
             "insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa, motorista) values "
             "(1, 1, 2, 'XYZ9A88', 'PEDRO')",
             "insert into local_embarque (codigo, pacote, ordem, local, endereco, hora) values "
             "(1, 1, 1, 'RODOVIÁRIA TIETÊ', 'Av. Cruzeiro do Sul, 1800', '05:30'), "
             "(2, 1, 2, 'SHOPPING ARICANDUVA', 'Av. Aricanduva, 5555', '06:10')",
             "insert into forma_pacote (codigo, pacote, opcao, descricao, valor, especial) values "
             "(5, 1, 1, 'À VISTA', 1500.00, 'N'), (6, 1, 2, '10X SEM JUROS', 1650.00, 'S')",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, forma, usuario, pago, documentacao_ok, "
             "data_finalizado) values (1, 1, 1, '2024-03-01', 4500.00, 'A', 5, 2, 'N', 'N', null), "
             "(2, 1, 2, '2024-03-02', 1500.00, 'F', 5, 2, 'S', 'S', '2024-03-05'), "
             "(3, 1, 2, '2024-03-03', 1500.00, 'C', 5, 2, 'N', 'N', null)",
             "insert into cliente_contrato (contrato, nome, rg, cpf, nascimento, camiseta) values "
             "(1, 'JOSÉ SOUZA', '12.345.678-9', '123.456.789-09', '1970-01-02', 'G'), "
             "(1, 'ANA SOUZA', '', '', date_sub(current_date, interval 8 year), 'M'), "
             "(1, 'LUCAS SOUZA', '', '', null, 'P'), (2, 'MARIA DA SILVA', '', '', null, 'M'), (3, 'PEDRO', '', '', null, '')",
             "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, usuario, "
             "hora) values (1, 12, 1, 1, 1, current_date, 2, '10:00:00'), (2, 30, 1, 1, 1, current_date, 2, '11:00:00'), "
             "(1, 5, 1, 1, 2, current_date, 2, '10:05:00')",
             "update cliente_contrato set local_embarque = 2 where nome = 'LUCAS SOUZA'",
             // Contract 1's schedule: the down payment received, one instalment late, two to come.
             "insert into parcela (codigo, contrato, numero, vencimento, valor, recebido, aberta) values "
             "(1, 1, 0, date_sub(current_date, interval 40 day), 1500.00, 1500.00, 0), "
             "(2, 1, 1, date_sub(current_date, interval 10 day), 1000.00, 0, 1), "
             "(3, 1, 2, date_add(current_date, interval 20 day), 1000.00, 0, 1), "
             "(4, 1, 3, date_add(current_date, interval 50 day), 1000.00, 0, 1)",
             "insert into pagamento (codigo, recibo, contrato, parcela, data, valor, forma, usuario, momento) values "
             "(1, 1, 1, 1, current_date, 1500.00, 'PIX', 2, now())",
             // Contract 4, on BAHIA leaving in 40 days: 400,00 received, 600,00 open; the tour cancels it.
             "update pacote set saida = timestamp(current_date + interval 40 day, '06:00') where codigo = 2",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, forma, usuario, pago, documentacao_ok) "
             "values (4, 2, 3, current_date - interval 10 day, 1000.00, 'A', 5, 2, 'N', 'N')",
             "insert into cliente_contrato (contrato, nome) values (4, 'MARIANA LIMA')",
             "insert into parcela (codigo, contrato, numero, vencimento, valor, recebido, aberta) values "
             "(5, 4, 0, current_date - interval 10 day, 400.00, 400.00, 0), (6, 4, 1, current_date + interval 20 day, "
             "600.00, 0, 1)",
             "insert into pagamento (codigo, recibo, contrato, parcela, data, valor, forma, usuario, momento) values "
             "(2, 2, 4, 5, current_date - interval 10 day, 400.00, 'PIX', 2, now())",
             // The agency as an installation leaves it, with a PIX key.
             "insert into agencia (codigo, razao_social, cnpj, representante, nome_curto, cidade, uf, pix_tipo, "
             "pix_chave) values (1, 'VIALUNA VIAGENS E TURISMO LTDA', '00.000.000/0001-00', 'REPRESENTANTE DA AGÊNCIA', "
             "'VIALUNA', 'São Paulo', 'SP', 'CNPJ', '11222333000181')",
         })
        conn.execute(sql);
}

// One viewport: its own database and server, the whole tour.
void tour(const std::string& viewport) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("telas" + viewport);
    db::Connection conn(fresh.settings());
    seed(conn);
    const auto server = vtest::programServer(fresh.settings());
    const fs::path folder = screenshotFolder();
    fs::create_directories(folder);
    const vtest::ScriptOutcome run = vtest::runBrowserScript(
        "tests/browser/screens_fit.browser.js", server->pageUrl() + " " + viewport + " '" + folder.string() + "'", 280);
    EXPECT_EQ(run.status, 0) << run.output;
    // The tour leaves the agency as it found it: the hold it made released, the printed
    // contract reopened.
    EXPECT_EQ(conn.query("select coalesce(sum(quantidade), 0) from reserva")[0][0].value_or(""), "0");
    EXPECT_EQ(conn.query("select status from contrato where codigo = 1")[0][0].value_or(""), "A");
    // Contract 4 cancelled with 10% retained and the rest refunded; the seller's waiver given up.
    EXPECT_EQ(conn.query("select coalesce((select concat_ws('|', multa, reembolso) from cancelamento where contrato = 4), "
                         "'nenhum')")[0][0]
                  .value_or(""),
              "100.00|300.00");
    EXPECT_EQ(conn.query("select count(*) from pagamento where contrato = 1")[0][0].value_or(""), "1");
}

}  // namespace

TEST(BrowserTelas, EveryScreenFitsALaptopOf1366By768) { tour("notebook"); }

TEST(BrowserTelas, EveryScreenFitsADeskOf1920By1080) { tour("mesa"); }

TEST(BrowserTelas, EveryScreenFitsATabletOf800By1280) { tour("tablet"); }
