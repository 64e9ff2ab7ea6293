// "Contas a receber" from the main menu: the open instalments of a period, overdue first, with
// the phone, days late and what each asks today; the filters; the totals; print and export; and
// the day's cash by user and method.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "contracts/contas_receber_form.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/reports/pdf_reader.h"
#include "tests/screens/contrato_screen.h"

namespace {

using ui::testing::Driver;
using Texts = std::vector<std::string>;

// Builds on the contracts screen fixture, which supplies the connection, the two users and the
// insert helpers, and adds instalments dated relative to the database's current day. The tests
// compare exact amounts, so changing a row in SetUp moves the expected lists, totals and report
// lines together.
class ContasReceberTest : public vtest::ContratoScreen {
protected:
    void SetUp() override {
        ContratoScreen::SetUp();
        // The base SetUp does not empty these two tables, so rows left by the previous test would
        // be listed and added up again here.
        for (const char* t : {"parcela", "pagamento"}) conn_->execute(std::string("delete from ") + t);
        porto_ = addPacote("PORTO SEGURO", 40);
        serra_ = addPacote("SERRA GAÚCHA", 40);
        // Without a where clause both packages get the same rates. On 300,00 ten days late, 2%
        // gives 6,00, and 1% a month over ten of thirty days gives 1,00.
        conn_->execute("update pacote set correcao = 2.000, juros = 1.000");
        const int maria = addCliente("MARIA", "(11) 90000-0001");
        const int jose = addCliente("JOSÉ", "(11) 90000-0002");
        aberto_ = addContrato(porto_, maria, "A", 1, "1500.00");
        finalizado_ = addContrato(serra_, jose, "F", 1, "1000.00");
        cancelado_ = addContrato(porto_, jose, "C", 1, "1000.00");
        // MARIA: 1 paid, 2 ten days late, 3 in 5 days, 4 in 60 days. JOSÉ: 1 in 3 days. The
        // cancelled contract's instalment never shows.
        parcela(aberto_, 1, "date_sub(current_date, interval 40 day)", "500.00", "500.00");
        parcela(aberto_, 2, "date_sub(current_date, interval 10 day)", "300.00", "0.00");
        parcela(aberto_, 3, "date_add(current_date, interval 5 day)", "300.00", "100.00");
        parcela(aberto_, 4, "date_add(current_date, interval 60 day)", "400.00", "0.00");
        parcela(finalizado_, 1, "date_add(current_date, interval 3 day)", "1000.00", "0.00");
        parcela(cancelado_, 1, "date_sub(current_date, interval 3 day)", "1000.00", "0.00");
    }

    // `vencimento` is pasted in as an SQL expression, not as a quoted date, and the amounts as
    // bare numbers. The database computes the last column from the comparison: 300.00 > 100.00
    // stores 1, while 500.00 > 500.00 stores 0 and leaves the instalment closed.
    void parcela(int contrato, int numero, const std::string& vencimento, const std::string& valor,
                 const std::string& recebido) {
        conn_->execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values (" +
                       std::to_string(contrato) + ", " + std::to_string(numero) + ", " + vencimento + ", " + valor +
                       ", " + recebido + ", " + valor + " > " + recebido + ")");
    }

    // The database does the formatting, so typed and expected dates come from the same clock as
    // the due dates stored by SetUp.
    std::string data(const std::string& expr) { return scalar("select date_format(" + expr + ", '%d/%m/%Y')"); }

    // The period runs from 5 days ago to 30 days ahead. It takes in the instalments due in 3 and 5
    // days and leaves out the one due in 60. The one 10 days late falls before its start and is
    // still listed, because it is overdue.
    std::unique_ptr<Driver> tela(bool supervisor = false) {
        auto d = session(supervisor);
        d->run([] { contracts::FormContasReceber()->ShowModal(); });
        EXPECT_EQ(d->topForm(), "TFormContasReceber");
        // A period around today, so that the test does not depend on the day of the month.
        d->type("de", data("date_sub(current_date, interval 5 day)"));
        d->type("ate", data("date_add(current_date, interval 30 day)"));
        d->click("filtrar");
        return d;
    }

    // Cuts the first seven characters off the frame's address and takes the rest as a path inside
    // the driver's cache folder. A shorter address makes substr throw, so a report has to be
    // showing first.
    static std::filesystem::path mostrado(const Driver& d) {
        const std::string url = d.prop("frame", "url").get<std::string>();
        return d.cacheFolder() / url.substr(7);
    }

    int porto_ = 0, serra_ = 0, aberto_ = 0, finalizado_ = 0, cancelado_ = 0;
};

TEST_F(ContasReceberTest, ListsTheOpenInstalmentsOverdueFirstWithWhatTheyAskToday) {
    auto d = tela();
    EXPECT_EQ(d->column("gridReceber", "cliente"), (Texts{"MARIA", "JOSÉ", "MARIA"}));
    // The second figure counts the contract's instalments with the paid one included: MARIA has
    // four rows stored and two listed, and still reads 2/4.
    EXPECT_EQ(d->column("gridReceber", "parcela"), (Texts{"2/4", "1/1", "3/4"}));
    EXPECT_EQ(d->column("gridReceber", "dias"), (Texts{"10", "0", "0"}));
    EXPECT_EQ(d->column("gridReceber", "telefone"), (Texts{"(11) 90000-0001", "(11) 90000-0002", "(11) 90000-0001"}));
    // 300,00 + 6,00 + 1,00; what falls due later is "A vencer", not "Devido hoje".
    EXPECT_EQ(d->column("gridReceber", "devido"), (Texts{"307,00", "0,00", "0,00"}));
    // Only the unpaid part counts: 300,00 less the 100,00 already received leaves 200,00 on
    // MARIA's third instalment.
    EXPECT_EQ(d->column("gridReceber", "avencer"), (Texts{"0,00", "1.000,00", "200,00"}));
    EXPECT_EQ(d->column("gridReceber", "aberto"), (Texts{"300,00", "1.000,00", "200,00"}));
    // Open is 300,00 + 1.000,00 + 200,00 = 1.500,00, and not yet due is 1.000,00 + 200,00 =
    // 1.200,00. Overdue stays at the bare 300,00; the fine and interest appear only in what is due
    // today.
    EXPECT_EQ(d->caption("lbtotais"), "3 parcelas     Em aberto: R$ 1.500,00     Vencido: R$ 300,00     Devido hoje: R$ "
                                      "307,00     A vencer: R$ 1.200,00");
    EXPECT_EQ(d->fontColor("gridReceber", 0, "cliente"), "#AA0000");
    EXPECT_EQ(d->byLabel("Vencimento de").name, "de");
    EXPECT_EQ(d->byLabel("Cliente").name, "cliente");
}

TEST_F(ContasReceberTest, FiltersByPeriodPackageAndClient) {
    auto d = tela();
    // One filter setting and the contract codes it should list, one code per instalment, so {a, a}
    // means two instalments of the same contract.
    struct Caso {
        bool vencidas;
        std::string pacote, cliente;
        Texts contratos;
    };
    const std::string a = std::to_string(aberto_), f = std::to_string(finalizado_);
    // Without the overdue box, MARIA's late instalment drops out and the two inside the period
    // remain. Package and client match on part of the name in either case and must both hold, so
    // SERRA with MARIA finds nothing.
    const std::vector<Caso> casos = {
        {false, "", "", {f, a}},
        {true, "porto", "", {a, a}},
        {true, "", "jos", {f}},
        {true, "SERRA", "MARIA", {}},
        {true, "%", "", {}},  // a typed % is a character, not a wildcard
    };
    for (const Caso& c : casos) {
        d->check("vencidas", c.vencidas);
        d->type("pacote", c.pacote);
        d->type("cliente", c.cliente);
        d->click("filtrar");
        EXPECT_EQ(d->column("gridReceber", "contrato"), c.contratos) << c.pacote << "|" << c.cliente;
    }
    // The start typed by tela() is still 5 days ago, so an end 30 days ago comes before it.
    d->type("ate", data("date_sub(current_date, interval 30 day)"));
    d->click("filtrar");
    EXPECT_EQ(d->lastMessage(), "Atenção! O fim do período é anterior ao início.");
}

TEST_F(ContasReceberTest, PrintsAndExportsTheList) {
    auto d = tela();
    d->click("exportar");
    ASSERT_EQ(d->downloads().size(), 1u);
    const auto& dl = d->downloads()[0];
    EXPECT_EQ(dl.name.rfind("contas_a_receber_", 0), 0u) << dl.name;
    // The address is cut after its seven-character prefix and before the question mark to get the
    // file name. Binary mode keeps the \r\n pairs that the comparison below looks for.
    std::ifstream in(d->cacheFolder() / dl.url.substr(7, dl.url.find('?') - 7), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string csv = ss.str();
    const std::string venc = data("date_sub(current_date, interval 10 day)");
    // The inner find locates the end of the heading line and the outer one, starting two
    // characters later, the end of the first data row. The comparison therefore covers exactly two
    // lines, both line ends included.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n", csv.find("\r\n") + 2) + 2),
              "vencimento;dias_atraso;contrato;parcela;cliente;telefone;pacote;em_aberto;devido_hoje;a_vencer;\r\n" +
                  venc + ";10;" + std::to_string(aberto_) + ";2/4;MARIA;(11) 90000-0001;PORTO SEGURO;300,00;307,00;0,00;\r\n");
    EXPECT_NE(csv.find("JOS\xC9;"), std::string::npos);  // Windows-1252

    d->click("imprimir");
    EXPECT_EQ(d->topForm(), "Tform_relatorio");
    // The expected texts below have single spaces between columns, so they match the squeezed text
    // and not the spacing of the page.
    const std::string t = vtest::squeezed(vtest::pdfText(mostrado(*d)));
    EXPECT_NE(t.find("CONTAS A RECEBER"), std::string::npos) << t;
    EXPECT_NE(t.find(venc + " 10 dias " + std::to_string(aberto_) + " 2/4 MARIA (11) 90000-0001 PORTO SEGURO 300,00 307,00"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("3 parcelas. Em aberto: R$ 1.500,00. Vencido: R$ 300,00. Devido hoje, com multa e juros: R$ "
                     "307,00. A vencer: R$ 1.200,00."),
              std::string::npos)
        << t;
}

TEST_F(ContasReceberTest, TheDaysCashByUserAndMethodWithReversals) {
    const std::string a = std::to_string(aberto_), f = std::to_string(finalizado_);
    // Receipt 1 comes to 300,00 + 6,00 + 1,00 = 307,00. Receipt 3 is taken and reversed by a
    // second row with the same number and a negative amount, so CHEFE ends at 0,00 while both
    // movements stay in the report.
    conn_->execute("insert into pagamento (recibo, contrato, data, valor, multa, juros, forma, usuario, momento, estorno, "
                   "motivo) values "
                   "(1, " + a + ", current_date, 300.00, 6.00, 1.00, 'PIX', 2, now(), null, null), "
                   "(2, " + f + ", current_date, 200.00, 0, 0, 'Dinheiro', 2, now(), null, null), "
                   "(3, " + f + ", current_date, 50.00, 0, 0, 'PIX', 1, now(), null, null), "
                   "(3, " + f + ", current_date, -50.00, 0, 0, 'PIX', 1, now(), 3, 'engano'), "
                   "(4, " + a + ", date_sub(current_date, interval 1 day), 999.00, 0, 0, 'PIX', 2, now(), null, null)");
    auto d = tela();
    d->click("caixa");
    EXPECT_EQ(d->topForm(), "Tform_relatorio");
    const std::string t = vtest::squeezed(vtest::pdfText(mostrado(*d)));
    EXPECT_NE(t.find("CAIXA DO DIA " + data("current_date")), std::string::npos) << t;
    EXPECT_NE(t.find("Usuário: CHEFE PIX"), std::string::npos) << t;
    EXPECT_NE(t.find("Total de CHEFE 0,00"), std::string::npos) << t;
    EXPECT_NE(t.find("estorno -50,00"), std::string::npos) << t;
    EXPECT_NE(t.find("Usuário: VENDEDOR Dinheiro"), std::string::npos) << t;
    EXPECT_NE(t.find("Total PIX 307,00"), std::string::npos) << t;
    EXPECT_NE(t.find("Total de VENDEDOR 507,00"), std::string::npos) << t;
    // The reversed 50,00 cancels out within PIX, leaving 307,00; with 200,00 in Dinheiro the day
    // closes at 507,00, the same as VENDEDOR's total.
    EXPECT_NE(t.find("Totais por forma de pagamento Dinheiro 200,00 PIX 307,00 TOTAL DO DIA 507,00"), std::string::npos)
        << t;
    EXPECT_EQ(t.find("999,00"), std::string::npos) << t;  // another day
}

}  // namespace
