// The money of a contract through the real page: financeiro.browser.js generates a schedule,
// receives the down payment and a late instalment, prints the receipt, finds the contract under
// "Contas a receber" and prints the day's cash; the payments and both papers are checked here.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/reports/pdf_reader.h"
#include "tests/support/fresh_database.h"

// The test seeds one contract of 2500.00, lets the browser script take payments through the served
// program, then compares the same money in the payment rows, the instalment rows and the text of
// two PDFs. Script and test share the database and a temporary folder, and the checks can read
// both because runBrowserScript returns only once the script has ended.
TEST(BrowserFinanceiro, ScheduleLatePaymentReceiptReceivablesAndTheDaysCash) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserfinanceiro");
    db::Connection conn(fresh.settings());
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (1, 'CHEFE', 'chefe 1', 'S', "
             "'Chefe', 'S'), (2, 'VENDEDOR', 'venda 2', 'S', 'Vendedor', 'N')",
             "insert into cliente (codigo, nome, ativo, celular, cpf) values (1, 'MARIA DA SILVA', 'S', "
             "'(11) 90000-0001', '390.533.447-05')",
             "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, modelo_onibus, "
             "numero_onibus, correcao, juros) values (1, current_date, 2, 'PORTO SEGURO', 'Bahia', 46, 'S', 30, 0, 1, "
             "2.000, 1.000)",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario, pago) values "
             "(12, 1, 1, current_date, 2500.00, 'A', 2, 'N')",
             "insert into cliente_contrato (contrato, nome) values (12, 'MARIA DA SILVA')",
         })
        conn.execute(sql);
    const auto server = vtest::programServer(fresh.settings());
    // The process id keeps test processes running at the same time from sharing a folder and
    // reading each other's PDFs.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vialuna-financeiro-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    const vtest::ScriptOutcome run =
        vtest::runBrowserScript("tests/browser/financeiro.browser.js", server->pageUrl() + " '" + folder.string() + "'", 150);
    EXPECT_EQ(run.status, 0) << run.output;
    // The fine is 2% of 500.00, and the interest fits 1% per 30 days: 70 days give 11.67 and 40
    // days give 6.67.
    EXPECT_EQ(conn.query("select group_concat(concat(valor, ':', multa, ':', juros, ':', forma, ':', usuario) order by "
                         "codigo) from pagamento")[0][0]
                  .value_or(""),
              "500.00:10.00:11.67:PIX:2,500.00:10.00:6.67:PIX:2");
    // Only principal counts as received: the first row holds 500.00, although 521.67 was paid with
    // fine and interest.
    EXPECT_EQ(conn.query("select group_concat(recebido order by numero) from parcela")[0][0].value_or(""),
              "500.00,500.00,0.00,0.00,0.00");
    const std::string recibo = vtest::squeezed(vtest::pdfText(folder / "recibo.pdf"));
    EXPECT_NE(recibo.find("Recebemos de MARIA DA SILVA a importância de R$ 1.038,34 (UM MIL, TRINTA E OITO REAIS E "
                          "TRINTA E QUATRO CENTAVOS), referente à entrada e à parcela 1/4 do contrato 12 — pacote PORTO "
                          "SEGURO."),
              std::string::npos)
        << recibo;
    // The interest adds two amounts already rounded, 11.67 + 6.67 = 18.34; rounding once over the
    // 110 days would give 18.33 and miss the total of 1.038,34.
    EXPECT_NE(recibo.find("Valor composto de R$ 1.000,00 de principal, R$ 20,00 de multa e R$ 18,34 de juros por atraso."),
              std::string::npos)
        << recibo;
    const std::string caixa = vtest::squeezed(vtest::pdfText(folder / "caixa.pdf"));
    EXPECT_NE(caixa.find("Usuário: VENDEDOR PIX"), std::string::npos) << caixa;
    EXPECT_NE(caixa.find("TOTAL DO DIA 1.038,34"), std::string::npos) << caixa;
    // After any failed check the folder stays, so the PDFs can be opened.
    if (!HasFailure()) std::filesystem::remove_all(folder);
}
