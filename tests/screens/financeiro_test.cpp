// The contract's money, from the contracts screen's Financeiro: the schedule generated and shown
// with each instalment's situation, receipts applied oldest first with fine and interest
// proposed or waived, the receipt printed, a reversal by a supervisor with its reason, "Pago" on
// the contracts list following the balance, two sellers receiving at once, and a receipt whose
// commit was cut.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/connection.h"
#include "server/testing/driver.h"
#include "tests/reports/pdf_reader.h"
#include "tests/screens/contrato_screen.h"

namespace {

using ui::testing::Driver;
using Texts = std::vector<std::string>;

// Drives the contracts screen and its dialogs through a Driver, then checks the result twice: in
// what the screen shows and by SQL on the fixture's connection. SetUp leaves one contract of
// 2.500,00, and the tests build on it with gera, which makes the schedule, and recebe, which pays.
// Calling financeiro again opens a further session on the same contract.
class FinanceiroTest : public vtest::ContratoScreen {
protected:
    // The base SetUp has to run first, because conn_ is used right after it. The payment tables
    // are emptied so that the tests' queries without a where clause count this contract's rows
    // alone.
    void SetUp() override {
        ContratoScreen::SetUp();
        for (const char* t : {"parcela", "pagamento", "autorizacao", "cancelamento", "credito", "credito_movimento",
                              "pacote_cancelamento"})
            conn_->execute(std::string("delete from ") + t);
        pacote_ = addPacote("PORTO SEGURO", 40);
        // The charges expected below follow from these rates: a fine of 2% once, and interest of
        // 1% a month counted by days over 30. For 700,00 ten days late that is 14,00 and 700,00 ×
        // 1% × 10/30 = 2,33.
        conn_->execute("update pacote set correcao = 2.000, juros = 1.000 where codigo = " + std::to_string(pacote_));
        const int maria = addCliente("MARIA DA SILVA", "(11) 90000-0001");
        conn_->execute("update cliente set cpf = '390.533.447-05' where codigo = " + std::to_string(maria));
        contrato_ = addContrato(pacote_, maria, "A", 2, "2500.00");
    }

    // The contracts screen filtered, the contract selected, Financeiro open.
    std::unique_ptr<Driver> financeiro(bool supervisor = false) {
        // A new driver for every call, so two live results are two independent sessions. Row 0 is
        // the contract because the list is filtered by the test's own package.
        auto d = screen(supervisor);
        filtrar(*d, pacote_);
        d->selectRow("UniDBGrid1", 0);
        d->click("financeiro");
        EXPECT_EQ(d->topForm(), "TFormFinanceiro");
        return d;
    }

    // Dates are computed by the database, as the SQL that ages instalments does, and come back as
    // dd/mm/yyyy, the form typed into the screen.
    std::string dataSql(const std::string& expr) { return scalar("select date_format(" + expr + ", '%d/%m/%Y')"); }

    // Gerar parcelas with these figures.
    void gera(Driver& d, const std::string& entrada, const std::string& quantidade, const std::string& vencimento) {
        // Expects Financeiro on top. It answers yes to at most one question and does not handle
        // the supervisor's dialog, so a schedule that needs authorisation has to be driven step by
        // step.
        d.click("gerar");
        EXPECT_EQ(d.topForm(), "TFormGerarParcelas");
        d.type("entrada", entrada);
        d.type("quantidade", quantidade);
        d.type("vencimento", vencimento);
        d.click("confirmar");
        if (d.question()) d.yes();
    }

    // Receber: the amount (empty: the one proposed), PIX, waiving when asked; no receipt printed.
    void recebe(Driver& d, const std::string& valor, bool dispensar = false) {
        // Works with or without a supervisor's session: the authorisation dialog is answered if it
        // appears. The question that follows a recorded receipt is whether to print it, hence the
        // no.
        d.click("receber");
        EXPECT_EQ(d.topForm(), "TFormReceber");
        if (!valor.empty()) d.type("valor", valor);
        d.selectItem("forma", 0);
        if (dispensar) {
            d.check("dispensarMulta", true);
            d.check("dispensarJuros", true);
        }
        d.click("confirmar");
        if (d.topForm() == "TFormAutorizacao") autoriza(d);
        if (d.question()) d.no();
    }

    // The supervisor's word in its dialog.
    static void autoriza(Driver& d, const std::string& login = "CHEFE", const std::string& senha = "x") {
        EXPECT_EQ(d.topForm(), "TFormAutorizacao");
        d.type("login", login);
        d.type("senha", senha);
        d.click("autorizar");
    }

    // The report frame shows a file served under /cache/. Dropping those seven characters and
    // joining the rest to the driver's cache folder gives the path on disk, so /cache/a.pdf
    // becomes a.pdf in that folder.
    static std::filesystem::path mostrado(const Driver& d) {
        const std::string url = d.prop("frame", "url").get<std::string>();
        EXPECT_EQ(url.rfind("/cache/", 0), 0u) << url;
        return d.cacheFolder() / url.substr(7);
    }

    // Codes of the package and contract made by SetUp, used to filter the list and to build SQL
    // and expected captions.
    int pacote_ = 0, contrato_ = 0;
};

TEST_F(FinanceiroTest, OpensForTheSelectedContractWithItsTotalsAndNoScheduleYet) {
    auto d = financeiro();
    EXPECT_EQ(d->caption("lbcontrato"), "Contrato " + std::to_string(contrato_) +
                                            " — MARIA DA SILVA (CPF 390.533.447-05) — pacote PORTO SEGURO");
    // With no schedule the whole value is balance, yet nothing is due or falling due: those two
    // sums come from instalments, not from the contract's value.
    EXPECT_EQ(d->caption("lbtotais"), "Total: R$ 2.500,00     Recebido: principal R$ 0,00, com multa e juros R$ 0,00     "
                                      "Saldo: R$ 2.500,00     Devido hoje: R$ 0,00     A vencer: R$ 0,00");
    EXPECT_NE(d->caption("lbaviso").find("Contrato sem parcelas"), std::string::npos);
    EXPECT_EQ(d->total("gridParcelas"), 0);
    EXPECT_TRUE(d->enabled("estornar"));  // with a supervisor's word
    EXPECT_FALSE(d->visible("termo"));    // only once cancelled with a settlement
    EXPECT_EQ(d->titles("gridParcelas"),
              (Texts{"Nº", "Vencimento", "Valor", "Recebido (principal)", "Situação", "Devido hoje", "A vencer"}));
    // Receiving is refused before its dialog opens, so fechar below still acts on Financeiro and
    // leads back to the contracts list.
    d->click("receber");
    EXPECT_EQ(d->lastMessage(), "Atenção! Gere as parcelas do contrato antes de receber.");
    d->click("fechar");
    EXPECT_EQ(d->topForm(), "TFormContrato");
}

TEST_F(FinanceiroTest, GeneratesTheScheduleAndShowsEachInstalmentsSituation) {
    auto d = financeiro();
    // 2.500,00 = 400,00 + 3 × 700,00.
    gera(*d, "400,00", "3", dataSql("date_sub(current_date, interval 10 day)"));
    EXPECT_EQ(d->topForm(), "TFormFinanceiro");
    EXPECT_EQ(d->column("gridParcelas", "parcela"), (Texts{"Entrada", "1/3", "2/3", "3/3"}));
    EXPECT_EQ(d->column("gridParcelas", "valor"), (Texts{"400,00", "700,00", "700,00", "700,00"}));
    // Ten days late: 700,00 + 14,00 + 2,33. What is not due yet is "A vencer", not "Devido hoje".
    EXPECT_EQ(d->column("gridParcelas", "situacao"), (Texts{"Em aberto", "Vencida há 10 dias", "Em aberto", "Em aberto"}));
    // The down payment falls due today, so it counts as owed now though its situation is still "Em
    // aberto" and it bears no charges.
    EXPECT_EQ(d->column("gridParcelas", "devido"), (Texts{"400,00", "716,33", "0,00", "0,00"}));
    EXPECT_EQ(d->column("gridParcelas", "avencer"), (Texts{"0,00", "0,00", "700,00", "700,00"}));
    EXPECT_EQ(d->caption("lbaviso"), "");
    // 400,00 + 716,33 = 1.116,33 owed today, and 2 × 700,00 = 1.400,00 still to come. Charges
    // enter the amount owed, not the instalment's value.
    EXPECT_NE(d->caption("lbtotais").find("Devido hoje: R$ 1.116,33     A vencer: R$ 1.400,00"), std::string::npos);
    EXPECT_EQ(scalar("select sum(valor) from parcela"), "2500.00");

    // Bad figures are refused and nothing changes.
    d->click("gerar");
    // A refused confirmation leaves the dialog open with its fields, which is why the next attempt
    // types over them without clicking gerar again.
    d->type("quantidade", "0");
    d->click("confirmar");
    EXPECT_EQ(d->lastMessage(), "Atenção! O número de parcelas deve ser de 1 a 120.");
    d->type("quantidade", "2");
    // A down payment equal to the contract's total is the boundary case: it must be strictly
    // smaller, or nothing would be left for the instalments.
    d->type("entrada", "2.500,00");
    d->click("confirmar");
    d->yes();
    // Over instalments already due, a new schedule takes a supervisor's word.
    autoriza(*d);
    // This refusal comes after the question and the authorisation, so neither of them may have
    // touched the old schedule.
    EXPECT_NE(d->lastMessage().find("A entrada deve ser menor"), std::string::npos) << d->lastMessage();
    EXPECT_EQ(d->topForm(), "TFormGerarParcelas");
    // Still the first schedule's four rows, the down payment and three instalments.
    EXPECT_EQ(scalar("select count(*) from parcela"), "4");
}

TEST_F(FinanceiroTest, InstalmentsFallingDueAfterTheDepartureAreWarnedBeforeAnythingIsWritten) {
    // Day 45 separates the instalments whatever the month lengths: the first falls on day 10, the
    // second between days 38 and 41, the third on day 69 or later. Exactly one is therefore past
    // the departure.
    conn_->execute("update pacote set saida = timestamp(date_add(current_date, interval 45 day), '08:00') where codigo = " +
                   std::to_string(pacote_));
    auto d = financeiro();
    d->click("gerar");
    d->type("entrada", "0,00");
    d->type("quantidade", "3");
    d->type("vencimento", dataSql("date_add(current_date, interval 10 day)"));
    d->click("confirmar");
    // An assertion that stops the test, since the pointer is dereferenced next.
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text,
              "Atenção! 1 parcela vence depois da saída do pacote (" +
                  dataSql("date_add(current_date, interval 45 day)") + " 08:00), em " +
                  dataSql("date_add(date_add(current_date, interval 10 day), interval 2 month)") +
                  ". Deseja gerar as parcelas assim mesmo?");
    // Declining returns to the dialog with its figures kept, so the next attempt changes the
    // quantity alone.
    d->no();
    EXPECT_EQ(d->topForm(), "TFormGerarParcelas");
    EXPECT_EQ(scalar("select count(*) from parcela"), "0");
    // Within the trip, nothing is asked.
    d->type("quantidade", "2");
    d->click("confirmar");
    EXPECT_EQ(d->question(), nullptr);
    EXPECT_EQ(d->topForm(), "TFormFinanceiro");
    EXPECT_EQ(scalar("select count(*) from parcela"), "2");
    // Going on after the warning writes the schedule as asked (it replaces the open one).
    d->click("gerar");
    d->type("entrada", "0,00");
    d->type("quantidade", "3");
    d->type("vencimento", dataSql("date_add(current_date, interval 10 day)"));
    d->click("confirmar");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_NE(d->question()->text.find("depois da saída"), std::string::npos);
    d->yes();
    // Replacing the open schedule may bring a second question after the departure warning; both
    // are accepted.
    if (d->question()) d->yes();
    EXPECT_EQ(scalar("select count(*) from parcela"), "3");
}

TEST_F(FinanceiroTest, ReceivesOldestFirstProposesChargesAndPrintsTheReceipt) {
    auto d = financeiro();
    gera(*d, "0,00", "5", dataSql("date_add(current_date, interval 1 day)"));
    // Two instalments are aged directly in the table while Financeiro is open. The proposal below
    // shows the new lateness, so it rests on the rows as they stand when Receber is used.
    conn_->execute("update parcela set vencimento = date_sub(current_date, interval 40 day) where numero = 1");
    conn_->execute("update parcela set vencimento = date_sub(current_date, interval 10 day) where numero = 2");
    // Instalment 1 is 40 days late, 2 is 10 days late: the proposal is both with their charges,
    // 500,00 + 10,00 + 6,67 and 500,00 + 10,00 + 1,67.
    d->click("receber");
    // 516,67 + 511,67 = 1.028,34. The three instalments not yet due are left out of the proposal.
    EXPECT_EQ(d->text("valor"), "1.028,34");
    EXPECT_NE(d->text("lbproposta").find("Parcela 1/5 (vencida há 40 dias): R$ 500,00 + multa R$ 10,00 + juros R$ 6,67"),
              std::string::npos)
        << d->text("lbproposta");
    // The refusal for the missing payment form keeps the dialog open, and the waiver below
    // continues in it.
    d->click("confirmar");
    EXPECT_EQ(d->lastMessage(), "Atenção! Escolha a forma de pagamento.");
    // Waiving: 500,00 pays instalment 1's principal; the charges are recorded as waived, on a
    // supervisor's word.
    d->type("valor", "500,00");
    d->check("dispensarMulta", true);
    d->check("dispensarJuros", true);
    d->selectItem("forma", 0);
    d->click("confirmar");
    autoriza(*d);
    ASSERT_NE(d->question(), nullptr);
    EXPECT_NE(d->question()->text.find("Deseja imprimir o recibo?"), std::string::npos);
    d->yes();
    EXPECT_EQ(d->topForm(), "Tform_relatorio");
    const std::string t = vtest::squeezed(vtest::pdfText(mostrado(*d)));
    EXPECT_NE(t.find("Recebemos de MARIA DA SILVA a importância de R$ 500,00 (QUINHENTOS REAIS), referente à parcela "
                     "1/5 do contrato " + std::to_string(contrato_) + " — pacote PORTO SEGURO."),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("CPF: 390.533.447-05"), std::string::npos) << t;
    // The waived 10,00 and 6,67 added together.
    EXPECT_NE(t.find("Multa e juros de R$ 16,67 dispensados."), std::string::npos) << t;
    EXPECT_NE(t.find("Forma de pagamento: PIX"), std::string::npos) << t;
    EXPECT_NE(t.find("São Paulo - SP,"), std::string::npos) << t;
    d->click("UniButton10");
    // valor holds principal alone. Charges received and charges waived have columns of their own,
    // so a waiver leaves a trace without counting as money.
    EXPECT_EQ(scalar("select concat_ws('|', valor, multa, juros, multa_dispensada, juros_dispensado, forma, usuario) from "
                     "pagamento"),
              "500.00|0.00|0.00|10.00|6.67|PIX|2");
    EXPECT_EQ(d->column("gridParcelas", "situacao")[0], "Paga");

    // Without waiving, a part payment pays the charges first and leaves the rest open.
    recebe(*d, "100,00");
    // The 100,00 is split so that the charges match the principal it settles: 100,00 × 500,00 /
    // 511,67 = 97,72, whose 2% is 1,95 and whose ten days of interest are 0,33. The three parts
    // add up to exactly 100,00.
    EXPECT_EQ(scalar("select concat_ws('|', valor, multa, juros) from pagamento order by codigo desc limit 1"),
              "97.72|1.95|0.33");
    EXPECT_EQ(d->column("gridParcelas", "recebido")[1], "97,72");
    // The total of a receipt is principal plus fine and interest, 97,72 + 1,95 + 0,33 here, with
    // the newest receipt first.
    EXPECT_EQ(d->column("gridRecebimentos", "total"), (Texts{"100,00", "500,00"}));
    EXPECT_EQ(scalar("select pago from contrato"), "N");
}

TEST_F(FinanceiroTest, PagoFollowsTheBalanceAndASupervisorsReversalReopensIt) {
    {
        // The inner scope ends the seller's session before the supervisor's one is opened.
        auto d = financeiro();
        gera(*d, "500,00", "2", dataSql("date_add(current_date, interval 1 month)"));
        // One receipt covers the down payment of 500,00 and two instalments of 1.000,00 that are
        // not due for a month or more: paying ahead is accepted and bears no charges.
        recebe(*d, "2.500,00");
        EXPECT_EQ(d->column("gridParcelas", "situacao"), (Texts{"Paga", "Paga", "Paga"}));
        d->click("fechar");
        EXPECT_EQ(d->column("UniDBGrid1", "pago"), (Texts{"S"}));
        EXPECT_EQ(scalar("select pago from contrato"), "S");
    }
    auto d = financeiro(true);
    EXPECT_TRUE(d->enabled("estornar"));
    d->selectRow("gridRecebimentos", 0);
    d->click("estornar");
    EXPECT_EQ(d->topForm(), "TFormEstorno");
    // The reason is mandatory; without it the dialog stays open and nothing is reversed.
    d->click("confirmar");
    EXPECT_EQ(d->lastMessage(), "Atenção! Informe o motivo do estorno.");
    d->type("motivo", "Cartão contestado");
    d->click("confirmar");
    // A supervisor's own session goes straight back to Financeiro, with no authorisation dialog in
    // between.
    EXPECT_EQ(d->topForm(), "TFormFinanceiro");
    EXPECT_EQ(scalar("select pago from contrato"), "N");
    EXPECT_EQ(d->column("gridParcelas", "situacao"), (Texts{"Em aberto", "Em aberto", "Em aberto"}));
    const std::string situacao = d->column("gridRecebimentos", "situacao").at(0);
    // Only the beginning and the end are compared, because the moment of the reversal stands
    // between them.
    EXPECT_EQ(situacao.rfind("Estornado em ", 0), 0u) << situacao;
    EXPECT_NE(situacao.find(" por CHEFE: Cartão contestado"), std::string::npos) << situacao;
    d->click("estornar");
    EXPECT_EQ(d->lastMessage(), "Atenção! Este recebimento já foi estornado.");
    // A receipt has one row per instalment it touches, three here, and the reversal adds three
    // more instead of deleting them. The refused second reversal added none.
    EXPECT_EQ(scalar("select count(*) from pagamento"), "6");
    // The reversed receipt still prints, saying so.
    d->click("recibo");
    const std::string t = vtest::squeezed(vtest::pdfText(mostrado(*d)));
    EXPECT_NE(t.find("Recebimento estornado em "), std::string::npos) << t;
    EXPECT_NE(t.find("referente à entrada e às parcelas 1/2 e 2/2 do contrato"), std::string::npos) << t;
}

TEST_F(FinanceiroTest, ACancelledContractsReceiptSaysSo) {
    auto d = financeiro();
    gera(*d, "0,00", "1", dataSql("current_date"));
    // The empty amount accepts the proposal, the whole 2.500,00 due today.
    recebe(*d, "");
    d->click("fechar");
    conn_->execute("update contrato set status = 'C'");
    // The status was changed behind the screen's back, so the list is filtered and Financeiro
    // opened again to show it.
    filtrar(*d, pacote_, true);
    d->selectRow("UniDBGrid1", 0);
    d->click("financeiro");
    EXPECT_NE(d->caption("lbcontrato").find("— CANCELADO"), std::string::npos);
    // Cancellation stops new receipts, while the one already recorded can still be printed below.
    d->click("receber");
    EXPECT_EQ(d->lastMessage(), "Atenção! O contrato está cancelado: não se recebe por ele.");
    d->selectRow("gridRecebimentos", 0);
    d->click("recibo");
    const std::string t = vtest::squeezed(vtest::pdfText(mostrado(*d)));
    EXPECT_NE(t.find("R$ 2.500,00 (DOIS MIL, QUINHENTOS REAIS)"), std::string::npos) << t;
    EXPECT_NE(t.find("Contrato cancelado."), std::string::npos) << t;
    EXPECT_NE(t.find("CANCELADO"), std::string::npos) << t;
}

TEST_F(FinanceiroTest, TwoSellersReceivingTheSameInstalmentGetOnePaymentAndTheOtherIsToldToLookAgain) {
    auto a = financeiro();
    gera(*a, "0,00", "5", dataSql("current_date"));
    auto b = financeiro(true);
    // Both dialogs are opened and filled before either confirms, so the second confirmation rests
    // on figures that the first has made stale.
    for (Driver* d : {a.get(), b.get()}) {
        d->click("receber");
        d->type("valor", "500,00");
        d->selectItem("forma", 1);
    }
    a->click("confirmar");
    if (a->question()) a->no();
    EXPECT_EQ(a->topForm(), "TFormFinanceiro");
    b->click("confirmar");
    EXPECT_EQ(b->topForm(), "TFormReceber");
    EXPECT_NE(b->lastMessage().find("Outro usuário registrou um recebimento"), std::string::npos) << b->lastMessage();
    // The dialog shows what is owed now.
    EXPECT_NE(b->caption("lbdevido").find("Saldo do contrato: R$ 2.000,00"), std::string::npos) << b->caption("lbdevido");
    // The refused confirmation wrote nothing: the one payment is the first seller's, and
    // instalment 1 was not paid twice.
    EXPECT_EQ(scalar("select count(*) from pagamento"), "1");
    EXPECT_EQ(scalar("select recebido from parcela where numero = 1"), "500.00");
    // Looking again and confirming pays the next one.
    b->click("confirmar");
    if (b->question()) b->no();
    // The second seller's 500,00 went to instalment 2, the oldest one open after the first
    // receipt.
    EXPECT_EQ(scalar("select group_concat(recebido order by numero) from parcela"),
              "500.00,500.00,0.00,0.00,0.00");
}

// The connection lost during a receipt's COMMIT: the seller is told what the database holds. Its
// answer lost after the commit was made, the receipt is reported recorded (and printable), once;
// lost before the commit went, nothing was written, and the receipt is recorded once on a new
// connection.
TEST_F(FinanceiroTest, AReceiptWhoseCommitIsCutIsReportedAsTheDatabaseHoldsIt) {
    auto d = financeiro();
    gera(*d, "0,00", "5", dataSql("current_date"));
    // Both rounds use the same session and contract, so the second also shows that the screen
    // keeps working after a lost connection. Each round pays one instalment of 500,00.
    for (const db::CommitStep step : {db::CommitStep::Sent, db::CommitStep::BeforeSending}) {
        SCOPED_TRACE(step == db::CommitStep::Sent ? "answer lost" : "commit never sent");
        // Receipts are counted by distinct recibo, since one receipt can span several pagamento
        // rows.
        const std::string before = scalar("select count(distinct recibo) from pagamento");
        // Lets the hook cut a single commit. A repeated attempt on a new connection passes through
        // it, otherwise the receipt could never be recorded.
        std::atomic<bool> cut{false};
        const config::Database settings = fresh_->settings();
        db::setCommitHook([&](db::CommitStep now, db::Connection& c) {
            if (now != step || cut.exchange(true)) return;
            // Before the answer is cut off, a second connection watches until the new receipt is
            // visible, which proves that the server has committed. Cutting sooner would leave the
            // outcome to chance. The ten seconds keep a commit that never shows from hanging the
            // test.
            if (step == db::CommitStep::Sent) {
                db::Connection probe(settings);
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (probe.query("select count(distinct recibo) from pagamento")[0][0] == before &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // An unconnected socket is put in place of the connection's own under the same
            // descriptor number. The old socket is closed and further traffic fails, while the
            // client library still holds a valid descriptor to close later.
            const int never = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ::dup2(never, static_cast<int>(mysql_get_socket(c.handle())));
            ::close(never);
        });
        d->clearMessages();
        d->click("receber");
        d->type("valor", "500,00");
        d->selectItem("forma", 0);
        d->click("confirmar");
        // The hook refers to variables of this round, so it has to be removed before they go out
        // of scope.
        db::setCommitHook(nullptr);
        // Without this check the round would also pass if the commit had never been interrupted.
        EXPECT_TRUE(cut);
        ASSERT_NE(d->question(), nullptr) << ::testing::PrintToString(d->messageTexts());
        EXPECT_EQ(d->question()->text.rfind("Recebimento registrado (recibo ", 0), 0u) << d->question()->text;
        d->no();
        EXPECT_EQ(d->topForm(), "TFormFinanceiro");
        // Exactly one more: neither lost when the commit was never sent, nor doubled when it had
        // been made and its answer was lost.
        EXPECT_EQ(std::stoi(scalar("select count(distinct recibo) from pagamento")), std::stoi(before) + 1);
    }
    EXPECT_EQ(scalar("select group_concat(recebido order by numero) from parcela"), "500.00,500.00,0.00,0.00,0.00");
}

}  // namespace

