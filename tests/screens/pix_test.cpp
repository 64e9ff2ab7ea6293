// PIX codes of the instalments: the BR Code read back field by field by a decoder of the test's own
// (TLV and CRC), the QR read back from its picture and from the booklet by zbarimg, the amount of
// the day (open value before the due date, with fine and interest after), and the screens:
// Financeiro's PIX with its copy button and Carnê.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>

#include "config/clock.h"
#include "db/pool.h"
#include "reports/qr.h"
#include "server/testing/driver.h"
#include "server/user_error.h"
#include "session/pix.h"
#include "tests/reports/pdf_reader.h"
#include "tests/screens/contrato_screen.h"

namespace {

using ui::testing::Driver;
namespace fs = std::filesystem;

// ---- A decoder of the test's own ----

// CRC16-CCITT (0x1021, from 0xFFFF) by a table, not bit by bit as the program does.
std::uint16_t crcPorTabela(const std::string& s) {
    // The table is built once, on the first call. Entry i is what byte i leaves in the register
    // after eight shifts: for i = 1, 0x0100 moves up to 0x8000 in seven steps and the eighth drops
    // that bit and leaves 0x1021.
    static const std::array<std::uint16_t, 256> tabela = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t c = static_cast<std::uint16_t>(i << 8);
            for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021) : c << 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint16_t crc = 0xFFFF;
    // One lookup stands for eight shifts: the register's high byte, mixed with the input byte,
    // picks the entry. The cast drops what the shift pushes past 16 bits, and the result is
    // returned with no final inversion.
    for (unsigned char b : s) crc = static_cast<std::uint16_t>((crc << 8) ^ tabela[((crc >> 8) ^ b) & 0xFF]);
    return crc;
}

// The fields of an EMV text: id -> value, in order; a malformed text gives the key "erro".
std::vector<std::pair<std::string, std::string>> tlv(const std::string& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < s.size();) {
        // A field needs two characters of id and two of length. On a short rest the fields already
        // read are dropped, so the caller gets the single entry "erro" and never a partial list.
        if (i + 4 > s.size()) return {{"erro", s.substr(i)}};
        const std::string id = s.substr(i, 2);
        // The length is decimal even with a leading zero. "54071000.00" gives id 54, length 7 and
        // value 1000.00, and the next field starts 11 characters on.
        const std::size_t n = std::stoul(s.substr(i + 2, 2));
        if (i + 4 + n > s.size()) return {{"erro", s.substr(i)}};
        out.emplace_back(id, s.substr(i + 4, n));
        i += 4 + n;
    }
    return out;
}

// Lookup by id, for texts whose order doesn't matter: the map sorts the ids and a repeated id
// keeps its last value. It also opens the nested texts, since the values of 26 and 62 are TLV
// themselves.
std::map<std::string, std::string> campos(const std::string& s) {
    std::map<std::string, std::string> m;
    for (const auto& [id, v] : tlv(s)) m[id] = v;
    return m;
}

// What zbarimg reads in a picture, one code a line.
std::string lido(const fs::path& imagem) {
    // --raw leaves out the symbology name before each code, so the output can be compared with the
    // payload plus a newline. A picture that can't be read shows up as missing text in the
    // caller's comparison.
    return vtest::runCommand("zbarimg --raw -q " + imagem.string()).out;
}

TEST(PixCode, EveryKeyAndAmountDecodesFieldByFieldAndItsCrcMatches) {
    // valor is in cents and valorTexto is the same amount as field 54 must write it, with a dot
    // and two decimals: 99 becomes "0.99".
    struct Caso {
        const char* chave;
        session::pix::Centavos valor;
        const char* valorTexto;
    };
    const Caso casos[] = {
        {"39053344705", 1, "0.01"},
        {"11222333000181", 206000, "2060.00"},
        {"financeiro@boaviagem.com.br", 12345678, "123456.78"},
        {"+5511987654321", 100000, "1000.00"},
        {"123e4567-e89b-12d3-a456-426614174000", 99, "0.99"},
    };
    for (const Caso& c : casos) {
        session::pix::Cobranca cob;
        cob.chave = c.chave;
        cob.nome = session::pix::semAcentos("Agência Boa Viagem Turismo e Eventos", 25);
        // The limit counts characters after the accents are gone, not UTF-8 bytes: 15 gives "SAO
        // JOSE DOS CA", while 15 bytes of the accented name would end before "CA".
        cob.cidade = session::pix::semAcentos("São José dos Campos", 15);
        cob.txid = session::pix::txid(12, 2);
        cob.valor = c.valor;
        const std::string p = session::pix::payload(cob);
        SCOPED_TRACE(p);
        // The CRC closes the text: "6304" and four upper-case hex digits of all before them.
        ASSERT_GT(p.size(), 8u);
        // Four hex digits and the terminator. %04X keeps leading zeros, without which a small CRC
        // would come out shorter than the payload's.
        char crc[5];
        std::snprintf(crc, sizeof crc, "%04X", crcPorTabela(p.substr(0, p.size() - 4)));
        EXPECT_EQ(p.substr(p.size() - 8), std::string("6304") + crc);
        const auto lista = tlv(p);
        std::vector<std::string> ordem;
        for (const auto& [id, v] : lista) ordem.push_back(id);
        // Compared as a list because the order, a missing field and a repeated one all matter
        // here. A malformed payload also fails at this point, as its only id would be "erro".
        EXPECT_EQ(ordem, (std::vector<std::string>{"00", "26", "52", "53", "54", "58", "59", "60", "62", "63"}));
        // Not const, because operator[] inserts: an absent id reads as an empty string and fails
        // its comparison instead of throwing.
        auto f = campos(p);
        EXPECT_EQ(f["00"], "01");
        auto conta = campos(f["26"]);
        EXPECT_EQ(conta["00"], "br.gov.bcb.pix");
        EXPECT_EQ(conta["01"], c.chave);
        EXPECT_EQ(f["52"], "0000");
        EXPECT_EQ(f["53"], "986");
        EXPECT_EQ(f["54"], c.valorTexto);
        EXPECT_EQ(f["58"], "BR");
        EXPECT_EQ(f["59"], "AGENCIA BOA VIAGEM TURISM");
        EXPECT_EQ(f["60"], "SAO JOSE DOS CA");
        EXPECT_EQ(campos(f["62"])["05"], "CONTRATO12PARC2");
        // A changed character is caught by the CRC.
        std::string errado = p;
        // The choice guarantees a real change whatever character stands there. A change confined
        // to 16 neighbouring bits always alters a 16-bit CRC, so one character is certain to be
        // noticed.
        errado[40] = errado[40] == '1' ? '2' : '1';
        EXPECT_NE(crcPorTabela(errado.substr(0, errado.size() - 4)), crcPorTabela(p.substr(0, p.size() - 4)));
    }
}

TEST(PixCode, TheQrPictureReadsBackAsTheCode) {
    // Filled by position, so the values must follow the declaration order of Cobranca's members;
    // the amount is 1500.00 in cents.
    session::pix::Cobranca cob{"11222333000181", "BOA VIAGEM", "CAMPINAS", session::pix::txid(7, 0), 150000};
    const std::string p = session::pix::payload(cob);
    // The process id keeps test processes running at the same time from writing over each other's
    // picture.
    const fs::path png = fs::temp_directory_path() / ("vialuna-pix-" + std::to_string(::getpid()) + ".png");
    {
        // The inner block closes the stream, so the whole picture is on disk before zbarimg opens
        // it.
        std::ofstream out(png, std::ios::binary);
        out << reports::pngDoQr(session::pix::qr(p), 4);
    }
    EXPECT_EQ(lido(png), p + "\n");
    fs::remove(png);
}

// ---- Over the database and through the screens ----

// 2024-03-15 12:00 in São Paulo.
constexpr std::int64_t kQuinzeDeMarco = 1710514800LL * 1'000'000;

// One contract with two instalments, the first overdue and the second not yet due on the fixed
// day. No agency is registered by default: tests that need a PIX key call comChave().
class PixTest : public vtest::ContratoScreen {
protected:
    void SetUp() override {
        // Fixed before the base SetUp, so that whatever runs from there on sees the same day.
        config::clock::fix(kQuinzeDeMarco);
        ContratoScreen::SetUp();
        for (const char* t : {"parcela", "pagamento", "agencia"}) conn_->execute(std::string("delete from ") + t);
        pacote_ = addPacote("PORTO SEGURO", 40);
        // These are percentages: correcao gives the 2% fine and juros the 1% monthly interest that
        // the expected amounts are worked out from.
        conn_->execute("update pacote set correcao = 2.000, juros = 1.000 where codigo = " + std::to_string(pacote_));
        const int maria = addCliente("MARIA DA SILVA", "(11) 90000-0001");
        contrato_ = addContrato(pacote_, maria, "A", 2, "3000.00");
        conn_->execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values (" +
                       std::to_string(contrato_) + ", 1, '2024-02-14', 2000.00, 0, 1), (" + std::to_string(contrato_) +
                       ", 2, '2024-04-15', 1000.00, 0, 1)");
    }
    // The fixed time lives outside the fixture, so it would carry over to later tests in the same
    // process if it weren't released here.
    void TearDown() override { config::clock::fix(std::nullopt); }
    // The two names differ on purpose of the checks: nome_curto goes into the code's field 59, and
    // razao_social is printed in the booklet.
    void comChave() {
        conn_->execute("insert into agencia (codigo, razao_social, nome_curto, cnpj, cidade, uf, pix_tipo, pix_chave) "
                       "values (1, 'TURISMO BOA VIAGEM LTDA', 'Boa Viagem', '11.222.333/0001-81', 'São José dos "
                       "Campos', 'SP', 'CNPJ', '11222333000181')");
    }
    // Reaches the screen as a user does, from the contracts list. Filtering by the fixture's
    // package leaves its one contract at row 0. The check is an EXPECT because an ASSERT can't be
    // used in a function that returns a value.
    std::unique_ptr<Driver> financeiro() {
        auto d = screen();
        filtrar(*d, pacote_);
        d->selectRow("UniDBGrid1", 0);
        d->click("financeiro");
        EXPECT_EQ(d->topForm(), "TFormFinanceiro");
        return d;
    }

    int pacote_ = 0, contrato_ = 0;
};

TEST_F(PixTest, TheCodeAsksTheOpenValueBeforeTheDueDateAndTheDayAmountAfterIt) {
    comChave();
    const auto pool = db::Pool::create(fresh_->settings());
    // By hand: 2.000,00 due 14/02, 30 days late on 15/03: fine 2% 40,00, interest 1% a month 20,00.
    const session::pix::PixParcela late = session::pix::daParcela(*pool, contrato_, 1);
    // In cents: 200000 + 4000 + 2000. Interest runs on the instalment alone; charged on the fine
    // too it would give 206040.
    EXPECT_EQ(late.valor, 206000);
    EXPECT_EQ(late.diasAtraso, 30);
    EXPECT_EQ(late.parcela, "1/2");
    EXPECT_EQ(campos(late.codigo)["54"], "2060.00");
    EXPECT_EQ(campos(campos(late.codigo)["62"])["05"], "CONTRATO" + std::to_string(contrato_) + "PARC1");
    EXPECT_EQ(campos(late.codigo)["59"], "BOA VIAGEM");
    EXPECT_EQ(campos(late.codigo)["60"], "SAO JOSE DOS CA");
    const session::pix::PixParcela ahead = session::pix::daParcela(*pool, contrato_, 2);
    EXPECT_EQ(ahead.valor, 100000);
    EXPECT_EQ(campos(ahead.codigo)["54"], "1000.00");
    // A part paid instalment asks what is still open.
    conn_->execute("update parcela set recebido = 400.00 where numero = 2");
    // 100000 less the 40000 received, with nothing added because the due date is still ahead.
    EXPECT_EQ(session::pix::daParcela(*pool, contrato_, 2).valor, 60000);
}

TEST_F(PixTest, WithoutTheAgencysKeyOrOnACancelledContractItIsRefusedSayingWhy) {
    const auto pool = db::Pool::create(fresh_->settings());
    try {
        session::pix::daParcela(*pool, contrato_, 1);
        // Reached only when nothing was thrown. The try block is used instead of EXPECT_THROW
        // because the message is checked as well.
        ADD_FAILURE();
    } catch (const server::UserError& e) {
        EXPECT_EQ(std::string(e.what()), "Atenção! A agência não tem chave PIX. Um supervisor a informa em Dados da "
                                         "agência, no menu principal.");
    }
    // Eleven digits, but the check digits for this number are 05 and not 00, so the key is refused
    // for its value and not its length.
    conn_->execute("insert into agencia (codigo, nome_curto, cidade, pix_tipo, pix_chave) values (1, 'BOA VIAGEM', "
                   "'Campinas', 'CPF', '39053344700')");
    try {
        session::pix::daParcela(*pool, contrato_, 1);
        ADD_FAILURE();
    } catch (const server::UserError& e) {
        EXPECT_NE(std::string(e.what()).find("não é um CPF válido. Corrija em Dados da agência"), std::string::npos)
            << e.what();
    }
    conn_->execute("update agencia set pix_chave = '39053344705'");
    // The same pool now gives a code, so the key is read again at each call and a correction takes
    // effect at once.
    EXPECT_EQ(campos(campos(session::pix::daParcela(*pool, contrato_, 1).codigo)["26"])["01"], "39053344705");
    conn_->execute("update contrato set status = 'C' where codigo = " + std::to_string(contrato_));
    // The key is valid by now, which leaves the contract's status as the reason for the refusal.
    EXPECT_THROW(session::pix::daParcela(*pool, contrato_, 1), server::UserError);
}

TEST_F(PixTest, FinanceiroShowsTheQrAndTheCodeToCopyAndPrintsTheBooklet) {
    comChave();
    auto d = financeiro();
    d->selectRow("gridParcelas", 0);
    d->click("pix");
    ASSERT_EQ(d->topForm(), "TFormPix") << d->lastMessage();
    EXPECT_EQ(d->caption("lbparcela"), "Contrato " + std::to_string(contrato_) + ", parcela 1/2, vencimento 14/02/2024.");
    EXPECT_EQ(d->caption("lbvalor"), "Valor em 15/03/2024, com multa e juros de 30 dias de atraso: R$ 2.060,00");
    // Kept to compare with the copied text and, further down, with the QR on the printed page: all
    // three must be the same code.
    const std::string codigo = d->text("codigo");
    EXPECT_EQ(campos(codigo)["54"], "2060.00");
    EXPECT_EQ(d->byLabel("PIX copia e cola").name, "codigo");
    EXPECT_EQ(d->byLabel("QR code do PIX").name, "qrcode");
    d->click("copiar");
    EXPECT_EQ(d->copied(), std::vector<std::string>{codigo});
    d->click("fechar");
    EXPECT_EQ(d->topForm(), "TFormFinanceiro");

    // The booklet: one block an open instalment, each QR read back from the printed page.
    d->click("carne");
    ASSERT_EQ(d->topForm(), "Tform_relatorio") << d->lastMessage();
    const std::string url = d->prop("frame", "url").get<std::string>();
    // The first seven characters of the url are dropped and the rest is taken as a path inside the
    // driver's cache folder.
    const fs::path pdf = d->cacheFolder() / url.substr(7);
    const std::string t = vtest::squeezed(vtest::pdfText(pdf));
    for (const char* trecho : {"TURISMO BOA VIAGEM LTDA", "CNPJ 11.222.333/0001-81", "Parcela 1/2", "Vencimento: 14/02/2024",
                               "Valor em 15/03/2024, com multa e juros: R$ 2.060,00", "Parcela 2/2",
                               "Vencimento: 15/04/2024", "Valor: R$ 1.000,00",
                               "multa de 2% e juros de 1% ao mês", "Cliente: MARIA DA SILVA"})
        EXPECT_NE(t.find(trecho), std::string::npos) << trecho << "\n" << t;
    // A name without extension: pdftoppm adds the page number and ".png" itself, hence the
    // "-1.png" read and removed below.
    const fs::path pagina = fs::temp_directory_path() / ("vialuna-carne-" + std::to_string(::getpid()));
    ASSERT_EQ(vtest::runCommand("pdftoppm -r 200 -png -f 1 -l 1 " + pdf.string() + " " + pagina.string()).status, 0);
    const std::string codigos = lido(pagina.string() + "-1.png");
    fs::remove(pagina.string() + "-1.png");
    // Searched for, not compared whole, because the page carries a code for each open instalment
    // and their reading order isn't fixed.
    EXPECT_NE(codigos.find(codigo + "\n"), std::string::npos) << codigos;
    // The second instalment's amount as raw TLV: id 54, length 07, value 1000.00.
    EXPECT_NE(codigos.find("54071000.00"), std::string::npos) << codigos;
    d->click("UniButton10");

    // A cancelled contract's booklet is refused with the reason.
    conn_->execute("update contrato set status = 'C' where codigo = " + std::to_string(contrato_));
    // Financeiro has been open since before the cancellation, so the refusal depends on the status
    // being read at the click.
    d->click("carne");
    EXPECT_EQ(d->lastMessage(), "Atenção! O contrato está cancelado: não se emite carnê para ele.");
    EXPECT_EQ(d->topForm(), "TFormFinanceiro");
}

}  // namespace
