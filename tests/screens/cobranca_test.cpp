// Reminders: the instalments of the four windows (in 7 days, in 3 days, today, late by 2 days or
// more), the message, WhatsApp's link, the e-mail received by a mail server of the test's own (in
// UTF-8, the booklet attached), every reminder recorded, a second one the same day asked first,
// and a client without a number or an address told so with nothing recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/clock.h"
#include "config/settings.h"
#include "contracts/cobranca_form.h"
#include "server/testing/driver.h"
#include "session/cobranca.h"
#include "tests/reports/pdf_reader.h"
#include "tests/screens/contrato_screen.h"

namespace {

using ui::testing::Driver;
namespace fs = std::filesystem;
namespace cob = session::cobranca;
using Texts = std::vector<std::string>;

// 2024-03-15 12:00 in São Paulo.
constexpr std::int64_t kQuinzeDeMarco = 1710514800LL * 1'000'000;

// A file that cannot be opened gives an empty string, so a missing part of a message fails the
// comparison that reads it instead of throwing.
std::string ler(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A link's text as the browser reads it.
std::string semPercent(const std::string& s) {
    // Undoes the percent-encoding byte by byte: "%C3%A1" becomes the two bytes C3 and A1, which
    // together are "á" in UTF-8. A plus sign stays a plus sign.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both hex digits must lie inside the string: a "%" with fewer than two characters after
        // it is copied as it stands. Two characters that are no hex number make stoi throw.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The test's mail server (tests/screens/smtp_server.py), on a port the system gives it.
class ServidorDeEmail {
public:
    // Starts the server and returns once it has said where it listens. The process id in the
    // folder's name keeps test processes running at the same time apart.
    ServidorDeEmail() : pasta_(fs::temp_directory_path() / ("vialuna-smtp-" + std::to_string(::getpid()))) {
        // Process ids come round again, so a folder left by an earlier run is emptied first;
        // otherwise its message 1 would be taken for this run's.
        fs::remove_all(pasta_);
        fs::create_directories(pasta_);
        processo_ = ::popen(("/usr/bin/python3 " VIALUNA_TEST_SOURCE_DIR "/tests/screens/smtp_server.py " + pasta_.string())
                                .c_str(),
                            "r");
        // The script's first output is its port and its own process id, and the read blocks until
        // both are there or the pipe closes. With anything less than both the port goes back to 0,
        // which the test checks before it uses the server.
        if (processo_ && std::fscanf(processo_, "%u %d", &porta_, &pid_) != 2) porta_ = 0;
    }
    ~ServidorDeEmail() {
        // The order matters: pclose waits for the process to end, so the signal goes first, and
        // the folder is removed once nobody writes to it. The check on pid_ is needed because kill
        // with -1 would signal every process this user may signal.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        if (processo_) ::pclose(processo_);
        fs::remove_all(pasta_);
    }
    unsigned porta() const { return porta_; }
    // The folder of the n-th message received (from 1), once whole; empty after 10 s without it.
    fs::path mensagem(int n) const {
        const fs::path p = pasta_ / std::to_string(n);
        // 200 looks, 50 ms apart, make up the 10 s; a message already there returns without
        // sleeping.
        for (int i = 0; i < 200 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(p) ? p : fs::path();
    }

private:
    fs::path pasta_;
    FILE* processo_ = nullptr;
    unsigned porta_ = 0;
    // Read from the script's output, since popen gives back a stream and no process id.
    int pid_ = -1;
};

// One agency, one package and three contracts seen at a fixed moment, so that days late, amounts
// and recorded times can be written out in the tests as constants.
class CobrancaTest : public vtest::ContratoScreen {
protected:
    void SetUp() override {
        config::clock::fix(kQuinzeDeMarco);
        ContratoScreen::SetUp();
        // The tests count the rows of lembrete and insert the agency under code 1, so both must
        // start empty.
        for (const char* t : {"parcela", "pagamento", "agencia", "lembrete"}) conn_->execute(std::string("delete from ") + t);
        conn_->execute("insert into agencia (codigo, razao_social, nome_curto, cnpj, cidade, uf, pix_tipo, pix_chave, "
                       "email_remetente) values (1, 'TURISMO BOA VIAGEM LTDA', 'Boa Viagem', '11.222.333/0001-81', "
                       "'Campinas', 'SP', 'CNPJ', '11222333000181', 'cobranca@boaviagem.com.br')");
        pacote_ = addPacote("PORTO SEGURO", 40);
        // These are the 2% charged once on a late instalment and the 1% for each 30 days, counted
        // by the day, behind the amounts expected in the grid.
        conn_->execute("update pacote set correcao = 2.000, juros = 1.000, saida = '2024-05-20 22:00:00' where codigo = " +
                       std::to_string(pacote_));
        maria_ = addCliente("MARIA DA SILVA", "(11) 99000-0001");
        conn_->execute("update cliente set email = 'maria@exemplo.com.br' where codigo = " + std::to_string(maria_));
        // José is the client who cannot be reached: his number is a landline without an area code
        // and, unlike Maria, he is given no e-mail here.
        const int jose = addCliente("JOSÉ SOUZA", "3232-1000");
        contrato_ = addContrato(pacote_, maria_, "A", 1, "9000.00");
        outro_ = addContrato(pacote_, jose, "A", 1, "500.00");
        const int outro = outro_;
        // Its instalment falls due today like two that are listed, so only the contract's state
        // can keep it out of the grid.
        const int cancelado = addContrato(pacote_, maria_, "C", 1, "500.00");
        const std::string c = std::to_string(contrato_);
        // Due on the 22nd (7 days), 20th (5: not listed), 18th (3), 15th (today), 14th (1 day late: not
        // yet), 13th (2 days late), 1st of February (43 days late); one paid; the cancelled one's.
        conn_->execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values (" + c +
                       ", 1, '2024-02-01', 1000.00, 0, 1), (" + c + ", 2, '2024-03-13', 1000.00, 0, 1), (" + c +
                       ", 3, '2024-03-14', 1000.00, 0, 1), (" + c + ", 4, '2024-03-15', 1000.00, 0, 1), (" + c +
                       ", 5, '2024-03-18', 1000.00, 0, 1), (" + c + ", 6, '2024-03-20', 1000.00, 0, 1), (" + c +
                       ", 7, '2024-03-22', 1000.00, 0, 1), (" + c + ", 8, '2024-03-15', 1000.00, 1000.00, 0), (" +
                       c + ", 9, '2024-03-18', 1000.00, 400.00, 1), (" + std::to_string(outro) +
                       ", 1, '2024-03-15', 500.00, 0, 1), (" + std::to_string(cancelado) + ", 1, '2024-03-15', 500.00, 0, 1)");
    }
    // The fixed moment would otherwise outlast this test and be seen by those that run after it in
    // the same process.
    void TearDown() override { config::clock::fix(std::nullopt); }

    std::unique_ptr<Driver> cobranca() {
        auto d = session();
        d->run([] { contracts::FormCobranca()->ShowModal(); });
        // An EXPECT and not an ASSERT, because the fatal form can only be used in a function that
        // returns void.
        EXPECT_EQ(d->topForm(), "TFormCobranca");
        return d;
    }
    // Finds a row by the contract's code and the "number/total" label, so the tests don't depend
    // on positions in the grid; -1 when the instalment isn't listed.
    int linhaDaParcela(Driver& d, int contrato, const std::string& parcela) {
        const auto rows = d.rows("gridCobranca");
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i][2] == std::to_string(contrato) && rows[i][3] == parcela) return static_cast<int>(i);
        return -1;
    }

    int pacote_ = 0, contrato_ = 0, maria_ = 0, outro_ = 0;
};

// Of the eleven instalments put in, seven are listed. Number 3 (1 day late), number 6 (5 days
// ahead), number 8 (paid) and the cancelled contract's are not.
TEST_F(CobrancaTest, TheFourWindowsAreListedByDueDateWithTheAmountOfTheDay) {
    auto d = cobranca();
    EXPECT_EQ(d->caption("lbinfo"),
              "Parcelas em aberto que vencem em 7 dias, em 3 dias e hoje, e as vencidas há 2 dias ou mais (hoje: "
              "15/03/2024).");
    EXPECT_EQ(d->titles("gridCobranca"), (Texts{"Situação", "Vencimento", "Contrato", "Parcela", "Cliente", "Celular",
                                                "Pacote", "A cobrar hoje", "Último lembrete"}));
    Texts linhas;
    // The contract's code is left out of the comparison. Number 9 shows that the amount is what
    // remains: 1000,00 less the 400,00 received is 600,00.
    for (const auto& r : d->rows("gridCobranca")) linhas.push_back(r[0] + "|" + r[1] + "|" + r[3] + "|" + r[4] + "|" + r[7]);
    // By hand: 43 days late, 2% + 1% × 43/30 = 20,00 + 14,33; 2 days late, 20,00 + 0,67.
    EXPECT_EQ(linhas, (Texts{"Vencida há 43 dias|01/02/2024|1/9|MARIA DA SILVA|1.034,33",
                             "Vencida há 2 dias|13/03/2024|2/9|MARIA DA SILVA|1.020,67",
                             "Vence hoje|15/03/2024|4/9|MARIA DA SILVA|1.000,00",
                             "Vence hoje|15/03/2024|1/1|JOSÉ SOUZA|500,00",
                             "Vence em 3 dias|18/03/2024|5/9|MARIA DA SILVA|1.000,00",
                             "Vence em 3 dias|18/03/2024|9/9|MARIA DA SILVA|600,00",
                             "Vence em 7 dias|22/03/2024|7/9|MARIA DA SILVA|1.000,00"}));
}

TEST_F(CobrancaTest, WhatsAppOpensTheLinkWithTheMessageRecordsItAndAsksBeforeASecondTheSameDay) {
    auto d = cobranca();
    const int linha = linhaDaParcela(*d, contrato_, "2/9");
    ASSERT_GE(linha, 0);
    d->selectRow("gridCobranca", linha);
    d->click("whatsapp");
    ASSERT_EQ(d->opened().size(), 1u) << d->lastMessage();
    const std::string link = d->opened()[0];
    const std::string prefixo = "https://wa.me/5511990000001?text=";
    // Fatal, because the next step cuts the link at the prefix's length and substr throws when the
    // link is shorter than that.
    ASSERT_EQ(link.rfind(prefixo, 0), 0u) << link;
    const std::string texto = semPercent(link.substr(prefixo.size()));
    const std::string inicio =
        "Olá, Maria! Aqui é da Boa Viagem. Lembrete: a parcela 2/9 do seu pacote PORTO SEGURO (saída em 20/05/2024 "
        "às 22:00) venceu em 13/03/2024. Valor para pagamento hoje (15/03/2024, com multa e juros): R$ 1.020,67.\n\n"
        "PIX copia e cola:\n00020126360014br.gov.bcb.pix011411222333000181520400005303986540710";
    EXPECT_EQ(texto.substr(0, inicio.size()), inicio) << texto;
    EXPECT_NE(texto.find("5802BR5910BOA VIAGEM6008CAMPINAS"), std::string::npos) << texto;
    // The moment can be compared to the second because the clock stands still at 12:00.
    EXPECT_EQ(scalar("select concat_ws('|', contrato, canal, destino, momento, usuario) from lembrete"),
              std::to_string(contrato_) + "|WhatsApp|5511990000001|2024-03-15 12:00:00|2");
    // The same row of the open screen already shows the reminder: the grid is refreshed by the
    // sending, without a new opening.
    EXPECT_EQ(d->rows("gridCobranca")[static_cast<std::size_t>(linha)][8], "15/03/2024 12:00 WhatsApp por VENDEDOR");

    // Again the same day: asked first; No sends and records nothing, Yes does both.
    d->click("whatsapp");
    ASSERT_TRUE(d->question());
    EXPECT_NE(d->lastMessage().find("Esta parcela já recebeu um lembrete hoje"), std::string::npos) << d->lastMessage();
    d->no();
    EXPECT_EQ(d->opened().size(), 1u);
    EXPECT_EQ(scalar("select count(*) from lembrete"), "1");
    d->click("whatsapp");
    d->yes();
    EXPECT_EQ(d->opened().size(), 2u);
    EXPECT_EQ(scalar("select count(*) from lembrete"), "2");

    // A landline is no WhatsApp number: told, nothing opened or recorded.
    d->selectRow("gridCobranca", linhaDaParcela(*d, outro_, "1/1"));
    d->click("whatsapp");
    EXPECT_NE(d->lastMessage().find("JOSÉ SOUZA não tem um celular válido para o WhatsApp"), std::string::npos)
        << d->lastMessage();
    EXPECT_EQ(d->opened().size(), 2u);
    EXPECT_EQ(scalar("select count(*) from lembrete"), "2");
}

TEST_F(CobrancaTest, TheEMailArrivesInUtf8WithTheBookletAndIsRecorded) {
    // Declared before the driver so that it is destroyed after it: the session ends while the
    // server is still up.
    ServidorDeEmail servidor;
    ASSERT_GT(servidor.porta(), 0u);
    // The screen reads the mail server's settings when it sends: this test's server.
    ::setenv("VIALUNA_SMTP_URL", ("smtp://127.0.0.1:" + std::to_string(servidor.porta())).c_str(), 1);
    auto d = cobranca();
    d->selectRow("gridCobranca", linhaDaParcela(*d, contrato_, "4/9"));
    d->click("email");
    EXPECT_EQ(d->lastMessage(), "Lembrete enviado por e-mail para maria@exemplo.com.br.");
    const fs::path m = servidor.mensagem(1);
    ASSERT_FALSE(m.empty());
    // The sender is the agency's email_remetente and the recipient the client's email, both put in
    // by SetUp.
    EXPECT_EQ(ler(m / "envelope.txt"), "cobranca@boaviagem.com.br\nmaria@exemplo.com.br");
    EXPECT_EQ(ler(m / "assunto.txt"), "Lembrete de pagamento — parcela 4/9 — PORTO SEGURO");
    EXPECT_EQ(ler(m / "charset.txt"), "utf-8");
    const std::string texto = ler(m / "texto.txt");
    // Due today, so the amount is the plain 1.000,00 and the text says nothing of "multa e juros",
    // unlike the late instalment's message. Only the beginning is compared.
    EXPECT_EQ(texto.rfind("Olá, Maria! Aqui é da Boa Viagem. Lembrete: a parcela 4/9 do seu pacote PORTO SEGURO (saída "
                          "em 20/05/2024 às 22:00) vence hoje, 15/03/2024. Valor para pagamento hoje (15/03/2024): "
                          "R$ 1.000,00.",
                          0),
              0u)
        << texto;
    const fs::path anexo = m / ("carne-contrato-" + std::to_string(contrato_) + ".pdf");
    ASSERT_TRUE(fs::exists(anexo));
    const std::string carne = vtest::squeezed(vtest::pdfText(anexo));
    EXPECT_NE(carne.find("CARNÊ DE PAGAMENTO — CONTRATO " + std::to_string(contrato_)), std::string::npos) << carne;
    EXPECT_EQ(scalar("select concat_ws('|', canal, destino) from lembrete"), "E-mail|maria@exemplo.com.br");

    // A client without an e-mail: told, nothing sent or recorded.
    d->selectRow("gridCobranca", linhaDaParcela(*d, outro_, "1/1"));
    d->click("email");
    EXPECT_NE(d->lastMessage().find("JOSÉ SOUZA não tem um e-mail válido"), std::string::npos) << d->lastMessage();
    // The one row is Maria's from above.
    EXPECT_EQ(scalar("select count(*) from lembrete"), "1");
    ::unsetenv("VIALUNA_SMTP_URL");
}

// Plain functions, tested without the database or the fixed clock.
TEST(CobrancaRegras, MobileNumbersFirstNamesAndTheLinksText) {
    // The result is 55, the area code and the nine-digit mobile. A 55 already typed isn't doubled
    // and a leading 0 is dropped; a landline or a number without its area code gives an empty
    // string.
    EXPECT_EQ(cob::celularWhatsApp("(11) 99000-0001"), "5511990000001");
    EXPECT_EQ(cob::celularWhatsApp("+55 21 98765-4321"), "5521987654321");
    EXPECT_EQ(cob::celularWhatsApp("011 98765-4321"), "5511987654321");
    EXPECT_EQ(cob::celularWhatsApp("(11) 3232-1000"), "");
    EXPECT_EQ(cob::celularWhatsApp("98765-4321"), "");
    EXPECT_EQ(cob::celularWhatsApp(""), "");
    // The accented letters change case too: "ÉRICA" keeps its É and lowers the rest, and "joão"
    // after two spaces gets its capital.
    EXPECT_EQ(cob::primeiroNome("ÉRICA DOS SANTOS"), "Érica");
    EXPECT_EQ(cob::primeiroNome("  joão"), "João");
    // The "&" must become %26, or it would end the text parameter and cut the message there.
    EXPECT_EQ(cob::linkWhatsApp("5511990000001", "Olá & até"), "https://wa.me/5511990000001?text=Ol%C3%A1%20%26%20at%C3%A9");
    // With no departure filled in, the package's name stands alone, without the "(saída em ...)"
    // part seen in the messages above.
    cob::Item i;
    i.pacote = "BAHIA";
    EXPECT_EQ(cob::pacoteESaida(i), "BAHIA");
}

}  // namespace
