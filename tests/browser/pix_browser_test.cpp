// The client can pay, through the real page: pix.browser.js fills the agency's PIX key, shows and
// copies a late instalment's code, and sends its reminder by WhatsApp; the code, the address and
// the reminder's record are checked here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "db/connection.h"
#include "tests/browser/browser_run.h"
#include "tests/support/fresh_database.h"

namespace {

// The script leaves the copied payment code and the WhatsApp address as text files in a folder
// made for the run, and the test compares them with amounts and numbers that follow from the
// seeded rows. The reminder and the agency's data are then checked in the database; no agency row
// is seeded, so what is found there was entered during the run. A file that can't be opened reads
// as an empty string, which fails the prefix checks and needs no handling of its own.
std::string lerArquivo(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(BrowserPix, TheAgencysKeyTheInstalmentsCodeCopiedAndTheWhatsAppReminder) {
    if (!vtest::browserAvailable()) GTEST_SKIP() << "chromium or playwright-core is not installed";
    vtest::FreshDatabase fresh("browserpix");
    db::Connection conn(fresh.settings());
    // Only instalment 1 is overdue, by ten days counted from current_date; the package's rates of
    // 2.000 and 1.000 decide what it costs today.
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (1, 'CHEFE', 'chefe 1', 'S', "
             "'Chefe', 'S')",
             "insert into cliente (codigo, nome, ativo, celular) values (1, 'MARIA DA SILVA', 'S', '(11) 99000-0001')",
             "insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, modelo_onibus, "
             "numero_onibus, correcao, juros) values (1, current_date, 1, 'PORTO SEGURO', 'Bahia', 46, 'S', 30, 0, 1, "
             "2.000, 1.000)",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario, pago) values "
             "(12, 1, 1, current_date, 2000.00, 'A', 1, 'N')",
             "insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values "
             "(12, 1, date_sub(current_date, interval 10 day), 1000.00, 0, 1), "
             "(12, 2, date_add(current_date, interval 20 day), 1000.00, 0, 1)",
         })
        conn.execute(sql);
    const auto server = vtest::programServer(fresh.settings());
    // Named after the process id, so that runs side by side do not overwrite each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vialuna-pix-browser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const vtest::ScriptOutcome run =
        vtest::runBrowserScript("tests/browser/pix.browser.js", server->pageUrl() + " '" + folder.string() + "'", 120);
    EXPECT_EQ(run.status, 0) << run.output;

    // 1.000,00 ten days late: 2% is 20,00 and 1% a month for 10 days 3,33.
    const std::string codigo = lerArquivo(folder / "codigo.txt");
    // rfind with position 0 tests only the start of the string. Each field is a two-digit id, a
    // two-digit length and the value, so the amount 1000.00 + 20.00 + 3.33 appears as 54, 07,
    // 1023.33; a sum with another number of digits would change the length too.
    EXPECT_EQ(codigo.rfind("00020126420014br.gov.bcb.pix0120pix@boaviagem.com.br52040000530398654071023.33", 0), 0u)
        << codigo;
    // Searched for anywhere because other fields stand before it. The reference joins contract 12
    // and instalment 1 into 15 characters, hence 0515, and the enclosing field counts 4 + 15 = 19.
    EXPECT_NE(codigo.find("62190515CONTRATO12PARC1"), std::string::npos) << codigo;
    // The client's number loses its punctuation and gains the country code 55. The greeting is
    // percent-encoded UTF-8 and uses just the first name, turned from MARIA into Maria; the rest
    // of the message is not compared.
    EXPECT_EQ(lerArquivo(folder / "whatsapp.txt").rfind("https://wa.me/5511990000001?text=Ol%C3%A1%2C%20Maria%21", 0), 0u)
        << lerArquivo(folder / "whatsapp.txt");
    // The number recorded must be the same one the address was built with, under the user who sent
    // the reminder.
    EXPECT_EQ(conn.query("select concat_ws('|', contrato, canal, destino, usuario) from lembrete")[0][0].value_or(""),
              "12|WhatsApp|5511990000001|1");
    EXPECT_EQ(conn.query("select concat_ws('|', razao_social, pix_tipo, pix_chave) from agencia")[0][0].value_or(""),
              "TURISMO BOA VIAGEM LTDA|E-mail|pix@boaviagem.com.br");
    // The files are kept when a check has failed, for a look at what the browser produced.
    if (!HasFailure()) std::filesystem::remove_all(folder);
}
