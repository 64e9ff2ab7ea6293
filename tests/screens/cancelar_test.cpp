// Cancelar on the contracts screen settles the money: at the edges of the package's tiers (31, 30,
// 21, 20 days before the departure) and for a sale away from the premises within and after its 7
// days, the penalty proposed, the refund and the "Termo de cancelamento" with the amounts in
// figures and in words; the refund in the cash of its day; the credit kept and used on the
// client's next contract; a receipt and a cancellation on the same contract at once from two
// sessions; and the packages screen keeping a package's own rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include "db/pool.h"
#include "reports/financeiro_docs.h"
#include "server/testing/driver.h"
#include "tests/reports/pdf_reader.h"
#include "tests/screens/contrato_screen.h"
#include "tests/screens/pacote_screen.h"

namespace {

using ui::testing::Driver;
using Texts = std::vector<std::string>;

// Cancels a prepared contract through the driven screens and compares what the dialog, the term,
// the day's cash and the tables then say. SetUp leaves one contract with 300,00 received of
// 1.000,00; a test that needs other dates calls prepara again, which wipes the tables and builds a
// fresh contract. cancelar gives back a session with the cancellation dialog open, so a test has
// only to choose the destination or payment method and confirm. Results are read with scalar
// straight from the database, and papers through the text of their PDF. A second, smaller fixture
// checks the cancellation tiers kept on the packages screen.
class CancelarTest : public vtest::ContratoScreen {
protected:
    void SetUp() override {
        ContratoScreen::SetUp();
        prepara(31, -30, false);
    }

    // A contract of 1.000,00 signed `assinado` days from today on a package leaving in `dias`:
    // its down payment of 300,00 received, two instalments of 350,00 to come, a seat taken.
    void prepara(int dias, int assinado, bool fora) {
        // Wiping first lets a test call prepara more than once. Queries such as "select status
        // from contrato" have no where clause and rely on this: just one contract is left after
        // each call.
        for (const char* t : {"parcela", "pagamento", "autorizacao", "cancelamento", "credito", "credito_movimento",
                              "pacote_cancelamento", "contrato", "cliente_contrato", "pacote", "cliente",
                              "modeloonibus_contrato"})
            conn_->execute(std::string("delete from ") + t);
        pacote_ = addPacote("PORTO SEGURO", 40);
        // The departure is counted from the database's own current date, so dias is the number of
        // calendar days left whatever the hour of the run; 31 gives 07:00 on the thirty-first day
        // from today.
        conn_->execute("update pacote set saida = timestamp(current_date + interval " + std::to_string(dias) +
                       " day, '07:00') where codigo = " + std::to_string(pacote_));
        cliente_ = addCliente("MARIA DA SILVA");
        contrato_ = addContrato(pacote_, cliente_, "A", 1, "1000.00");
        const std::string c = std::to_string(contrato_);
        // assinado is negative for a past date: -30 becomes "interval -30 day", thirty days ago.
        // fora marks a sale made away from the premises, the condition for the 7-day case.
        conn_->execute("update contrato set data = current_date + interval " + std::to_string(assinado) +
                       " day, fora_estabelecimento = '" + (fora ? "S" : "N") + "' where codigo = " + c);
        // Instalment 0 is the down payment, fully received and closed. Instalments 1 and 2 stay
        // open and add up to 700,00, the figure the dialog must announce as to be cancelled;
        // 300,00 + 700,00 makes the contract's 1.000,00.
        conn_->execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values (" + c +
                       ", 0, current_date + interval " + std::to_string(assinado) + " day, 300.00, 300.00, 0), (" + c +
                       ", 1, current_date + interval 5 day, 350.00, 0, 1), (" + c +
                       ", 2, current_date + interval 35 day, 350.00, 0, 1)");
        // The insert selects from parcela to pick up the generated code of the down payment.
        // "numero = 0" finds just that row because the table was emptied above.
        conn_->execute("insert into pagamento (recibo, contrato, parcela, data, valor, forma, usuario, momento) select "
                       "0, " + c + ", codigo, current_date + interval " + std::to_string(assinado) +
                       " day, 300.00, 'PIX', 2, now() from parcela where numero = 0");
        // The receipt number is the payment's own code, which exists only once the row is in;
        // hence the 0 first and the update after.
        conn_->execute("update pagamento set recibo = codigo");
        // The seat held by the contract; cancelling has to delete this row, which the first test
        // counts.
        conn_->execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) "
                       "values (" + c + ", 9, 0, " + std::to_string(pacote_) + ", 1)");
    }

    // Row 0 is the prepared contract, the one listed for its package. The check on the form is an
    // EXPECT, so a dialog that fails to open is reported here and the session is still returned to
    // the test.
    std::unique_ptr<Driver> cancelar(bool supervisor = false) {
        auto d = screen(supervisor);
        filtrar(*d, pacote_);
        d->selectRow("UniDBGrid1", 0);
        d->click("Cancelar");
        EXPECT_EQ(d->topForm(), "TFormCancelamento");
        return d;
    }

    // Turns the address shown in the report's frame into a file on disk: the first seven
    // characters are dropped and the rest is taken inside the session's cache folder. An address
    // shorter than seven characters would make substr throw.
    static std::filesystem::path mostrado(const Driver& d) {
        const std::string url = d.prop("frame", "url").get<std::string>();
        return d.cacheFolder() / url.substr(7);
    }

    // The day's cash as its paper prints it.
    std::string caixaDeHoje() {
        // The cash is read through a pool made here from the fixture's database settings, so the
        // paper is built from stored rows and not from what a screen holds.
        const auto pool = db::Pool::create(fresh_->settings());
        // The process id in the name keeps test programs running side by side from writing over
        // each other's file. The name repeats within one process, which is fine as the file is
        // read and removed before returning.
        const std::filesystem::path f = std::filesystem::temp_directory_path() / ("caixa_" + std::to_string(::getpid()) + ".pdf");
        reports::gerarCaixa(reports::lerCaixa(*pool, db::Date::today()), f, {"CAIXA", "teste"});
        const std::string t = vtest::squeezed(vtest::pdfText(f));
        std::filesystem::remove(f);
        return t;
    }

    int pacote_ = 0, cliente_ = 0, contrato_ = 0;
};

TEST_F(CancelarTest, AtTheEdgesOfTheTiersTheRuleTheRefundTheTermAndTheCash) {
    // regra is only a fragment looked for inside the caption, while multa and reembolso must match
    // exactly. In each case the two add up to the 300,00 received.
    struct Caso {
        int dias, assinado;
        bool fora;
        const char* regra;
        const char *multa, *reembolso;  // as shown
        const char* multaExtenso;
        const char* reembolsoExtenso;
    };
    // The percentage applies to the contract's 1.000,00, not to the 300,00 received: 10% retains
    // 100,00 and gives back 200,00, 20% retains 200,00 and gives back 100,00. Day 31 opens the
    // first tier, 30 and 21 are the two ends of the second, and 20 lies below both and takes the
    // last tier's 20%. Signed 7 days ago away from the premises nothing is retained; at 8 days the
    // tiers rule again.
    const std::vector<Caso> casos = {
        {31, -30, false, "faixa de 31 dias ou mais antes da saída, multa de 10%", "100,00", "200,00", "R$ 100,00 (CEM REAIS)",
         "R$ 200,00 (DUZENTOS REAIS)"},
        {30, -30, false, "faixa de 21 a 30 dias antes da saída, multa de 20%", "200,00", "100,00",
         "R$ 200,00 (DUZENTOS REAIS)", "R$ 100,00 (CEM REAIS)"},
        {21, -30, false, "faixa de 21 a 30 dias antes da saída, multa de 20%", "200,00", "100,00",
         "R$ 200,00 (DUZENTOS REAIS)", "R$ 100,00 (CEM REAIS)"},
        {20, -30, false, "menos antecedência que a última faixa da regra (menos de 21 dias): vale a multa dela, 20%",
         "200,00", "100,00", "R$ 200,00 (DUZENTOS REAIS)", "R$ 100,00 (CEM REAIS)"},
        {20, -7, true, "Venda fora do estabelecimento cancelada em até 7 dias da data do contrato (7 dias): sem multa",
         "0,00", "300,00", "R$ 0,00", "R$ 300,00 (TREZENTOS REAIS)"},
        {20, -8, true, "menos antecedência que a última faixa da regra", "200,00", "100,00", "R$ 200,00 (DUZENTOS REAIS)",
         "R$ 100,00 (CEM REAIS)"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.dias) + " dias, assinado há " + std::to_string(-c.assinado));
        // Confirming changes the contract for good, so each case needs a new one and a new
        // session.
        prepara(c.dias, c.assinado, c.fora);
        auto d = cancelar();
        EXPECT_NE(d->caption("lbresumo").find("Recebido: principal R$ 300,00. Parcelas em aberto, que serão canceladas: "
                                              "R$ 700,00."),
                  std::string::npos)
            << d->caption("lbresumo");
        EXPECT_NE(d->caption("lbregra").find(c.regra), std::string::npos) << d->caption("lbregra");
        EXPECT_EQ(d->text("multa"), c.multa);
        EXPECT_EQ(d->caption("lbacerto"), "Multa retida: R$ " + std::string(c.multa) + ". Reembolso ao cliente: R$ " +
                                              c.reembolso + ".");
        // The destination is left as the dialog opens it, which is the refund. Item 1 of the
        // payment methods is the one the term and the cash print as "Dinheiro".
        d->selectItem("forma", 1);
        d->click("confirmar");
        // An ASSERT, since the next line dereferences the question.
        ASSERT_NE(d->question(), nullptr);
        EXPECT_EQ(d->question()->text,
                  "Contrato " + std::to_string(contrato_) + " cancelado. Deseja imprimir o termo de cancelamento?");
        d->yes();
        ASSERT_EQ(d->topForm(), "Tform_relatorio");
        EXPECT_NE(d->caption("UniLabel12").find("TERMO DE CANCELAMENTO"), std::string::npos);
        const std::string t = vtest::squeezed(vtest::pdfText(mostrado(*d)));
        const std::string hoje = db::Date::today().text();
        // Amounts in words are checked together with their figures. For the case without penalty
        // the text sought ends at "R$ 0,00", with no words after it.
        for (const std::string& linha : Texts{"TERMO DE CANCELAMENTO", "Contratante: MARIA DA SILVA.",
              "Valor do contrato: R$ 1.000,00 (UM MIL REAIS).", "Valores recebidos (principal): R$ 300,00 (TREZENTOS REAIS).",
              "Multa de cancelamento retida: " + std::string(c.multaExtenso),
              "Reembolso ao contratante: " + std::string(c.reembolsoExtenso) + ", em Dinheiro, em " + hoje + ".",
              "Parcelas em aberto canceladas, que não são mais devidas: R$ 700,00 (SETECENTOS REAIS)."})
            EXPECT_NE(t.find(linha), std::string::npos) << linha << "\n" << t;
        d->click("UniButton10");
        // Cancelled, its seat free, its open instalments out of what is to be received.
        EXPECT_EQ(scalar("select status from contrato"), "C");
        EXPECT_EQ(scalar("select count(*) from modeloonibus_contrato"), "0");
        EXPECT_EQ(scalar("select count(*) from parcela where aberta = 1"), "0");
        // The down payment keeps a null situacao, shown as "-", because its money was really
        // received; only the two open instalments become "C".
        EXPECT_EQ(scalar("select group_concat(ifnull(situacao, '-') order by numero) from parcela"), "-,C,C");
        // The refund is money going out of today's cash, with who paid it and how.
        const std::string caixa = caixaDeHoje();
        EXPECT_NE(caixa.find("Usuário: VENDEDOR Dinheiro"), std::string::npos) << caixa;
        // The minus sign is part of the text sought: a refund of 200,00 must appear as "-200,00"
        // on the client's line.
        EXPECT_NE(caixa.find(std::string("MARIA DA SILVA reembolso -") + c.reembolso), std::string::npos) << caixa;
    }
}

TEST_F(CancelarTest, TheCreditIsShownOnTheClientsNextContractAndPaysItOnce) {
    auto d = cancelar();
    // Item 1 keeps the money as credit. Nothing is paid out then, so the payment method is
    // disabled.
    d->selectItem("destino", 1);
    EXPECT_FALSE(d->enabled("forma"));
    EXPECT_EQ(d->caption("lbacerto"), "Multa retida: R$ 100,00. Crédito do cliente para outra viagem: R$ 200,00.");
    d->click("confirmar");
    // Declines printing the term, which leaves the session on the contracts screen for the steps
    // that follow.
    d->no();
    // 300,00 received less 10% of 1.000,00 leaves 200,00, in a credit row at its first version.
    EXPECT_EQ(scalar("select concat_ws('|', saldo, versao) from credito where cliente = " + std::to_string(cliente_)),
              "200.00|1");
    // Nothing went out of the cash.
    EXPECT_EQ(caixaDeHoje().find("reembolso -"), std::string::npos);

    // A second contract for the same client, worth more than the credit, so that 200,00 pays only
    // part of its single 500,00 instalment.
    const int outro = addContrato(pacote_, cliente_, "A", 1, "500.00");
    conn_->execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values (" +
                   std::to_string(outro) + ", 1, current_date, 500.00, 0, 1)");
    // The contract was inserted behind the screen's back; filtering again lists it, and row 0 is
    // now this one, as the payment checked by its code confirms.
    filtrar(*d, pacote_);
    // Shown on the client: in the contract's editor and its Financeiro.
    d->dblclickRow("UniDBGrid1", 0);
    EXPECT_EQ(d->topForm(), "TForm_CadContrato");
    EXPECT_EQ(d->caption("lbcredito"), "Crédito do cliente: R$ 200,00");
    d->click("fechar");
    d->yes();
    d->selectRow("UniDBGrid1", 0);
    d->click("financeiro");
    EXPECT_NE(d->caption("lbtotais").find("Crédito do cliente: R$ 200,00"), std::string::npos) << d->caption("lbtotais");
    d->click("receber");
    const auto formas = d->prop("forma", "items");
    // The credit has to be the last method offered, as the next line picks the last item by
    // position.
    ASSERT_EQ(formas.back(), "Crédito");
    d->selectItem("forma", static_cast<int>(formas.size()) - 1);
    d->type("valor", "200,00");
    d->change("valor");
    d->click("confirmar");
    d->no();
    EXPECT_EQ(scalar("select concat_ws('|', valor, forma) from pagamento where contrato = " + std::to_string(outro)),
              "200.00|Crédito");
    EXPECT_EQ(scalar("select saldo from credito"), "0.00");
    // Used up: the method is no longer offered.
    d->click("receber");
    EXPECT_NE(d->prop("forma", "items").back(), "Crédito");
}

TEST_F(CancelarTest, AReceiptWhileTheDialogIsOpenIsSettledOnlyAfterLookingAgain) {
    // At 20 days the penalty is 20% of 1.000,00, so 200,00 is retained whatever has been received.
    prepara(20, -30, false);
    // The dialog must be open before the other session receives, so that it still holds the old
    // 300,00 when it is confirmed.
    auto a = cancelar();
    // Another seller receives instalment 1 meanwhile.
    auto b = screen();
    filtrar(*b, pacote_);
    b->selectRow("UniDBGrid1", 0);
    b->click("financeiro");
    b->click("receber");
    // Leaves out instalment 2, so the receipt covers only the 350,00 of instalment 1.
    b->check("parcela2", false);
    b->selectItem("forma", 0);
    b->click("confirmar");
    b->no();
    EXPECT_EQ(scalar("select count(*) from pagamento"), "2");
    a->selectItem("forma", 1);
    a->click("confirmar");
    // The first confirmation is refused whole: the dialog stays open, no settlement is written and
    // the contract remains active.
    EXPECT_EQ(a->topForm(), "TFormCancelamento");
    EXPECT_NE(a->lastMessage().find("Outro usuário registrou um recebimento"), std::string::npos) << a->lastMessage();
    EXPECT_EQ(scalar("select count(*) from cancelamento"), "0");
    EXPECT_EQ(scalar("select status from contrato"), "A");
    // The dialog shows what is received now: 650,00, 200,00 retained, 450,00 back.
    EXPECT_NE(a->caption("lbresumo").find("Recebido: principal R$ 650,00"), std::string::npos);
    a->type("multa", "200,00");
    a->change("multa");
    a->click("confirmar");
    a->no();
    // Received 300,00 + 350,00 = 650,00, less 200,00 retained gives 450,00 back. Only instalment 2
    // is still open, hence 350,00.
    EXPECT_EQ(scalar("select concat_ws('|', recebido, multa, reembolso, em_aberto) from cancelamento"),
              "650.00|200.00|450.00|350.00");
}

TEST_F(CancelarTest, AReceiptConfirmedAfterTheCancellationIsRefusedAndWritesNothing) {
    auto b = screen();
    filtrar(*b, pacote_);
    b->selectRow("UniDBGrid1", 0);
    b->click("financeiro");
    b->click("receber");
    // The receipt is filled in while the contract is still active and confirmed only after the
    // other session has cancelled it; the refusal therefore has to come from a check made on
    // confirming.
    b->selectItem("forma", 0);
    auto a = cancelar();
    a->selectItem("destino", 1);
    a->click("confirmar");
    a->no();
    b->click("confirmar");
    EXPECT_EQ(b->lastMessage(), "Atenção! O contrato está cancelado: não se recebe por ele.");
    EXPECT_EQ(scalar("select count(*) from pagamento"), "1");
    // The settlement counts only the 300,00 of the down payment: less 100,00 retained, 200,00 of
    // credit.
    EXPECT_EQ(scalar("select credito from cancelamento"), "200.00");
}

TEST_F(CancelarTest, AContractWithoutMoneyIsCancelledAsBeforeAndOneCancelledBeforeKeepsWhatItHas) {
    // With no instalments and no payments there is nothing to settle, so Cancelar asks its plain
    // question instead of opening the dialog.
    for (const char* t : {"parcela", "pagamento"}) conn_->execute(std::string("delete from ") + t);
    auto d = screen();
    filtrar(*d, pacote_);
    d->selectRow("UniDBGrid1", 0);
    d->click("Cancelar");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, "Deseja cancelar o registro selecionado?");
    d->yes();
    EXPECT_EQ(scalar("select status from contrato"), "C");
    EXPECT_EQ(scalar("select count(*) from cancelamento"), "0");
    // Cancelled before the money was settled on cancelling: asked again, nothing more is done.
    prepara(31, -30, false);
    // The status is set directly, without the screen, which leaves a cancelled contract with money
    // received, instalments open and no settlement row.
    conn_->execute("update contrato set status = 'C'");
    filtrar(*d, pacote_, true);
    d->selectRow("UniDBGrid1", 0);
    d->click("Cancelar");
    ASSERT_NE(d->question(), nullptr);
    d->yes();
    EXPECT_EQ(scalar("select count(*) from cancelamento"), "0");
    // The instalments are exactly as prepara wrote them. A cancellation settled through the dialog
    // would have closed the last two.
    EXPECT_EQ(scalar("select group_concat(aberta order by numero) from parcela"), "0,1,1");
}

// Adds nothing to the packages screen fixture; it only gives these tests a suite of their own.
class RegraDoPacoteTest : public vtest::PacoteScreen {};

TEST_F(RegraDoPacoteTest, ThePackagesScreenShowsTheUsualTiersAndKeepsItsOwn) {
    conn_->execute("delete from pacote_cancelamento");
    const int p = addPacote({.nome = "ARRAIAL"});
    auto d = session();
    openFromMenu(*d);
    d->selectRow("gridPacote", 0);
    d->click("UniButton6");
    // The table was emptied above, so these tiers are the usual ones offered to a package without
    // a rule of its own; the third is left blank.
    EXPECT_EQ(d->text("diasFaixa1"), "31");
    EXPECT_EQ(d->text("percentualFaixa1"), "10,00");
    EXPECT_EQ(d->text("diasFaixa2"), "21");
    EXPECT_EQ(d->text("percentualFaixa2"), "20,00");
    EXPECT_EQ(d->text("diasFaixa3"), "");
    EXPECT_EQ(d->byLabel("Faixa 1: a partir de quantos dias antes da saída").name, "diasFaixa1");
    // Saved as they are, the usual tiers write nothing of their own.
    d->click("UniButton3");
    EXPECT_EQ(page(*d), 0) << ::testing::PrintToString(d->messageTexts());
    EXPECT_EQ(scalar("select count(*) from pacote_cancelamento"), "0");

    // Saving went back to the list, so the package has to be opened again.
    d->selectRow("gridPacote", 0);
    d->click("UniButton6");
    // The tiers are typed on their tab; Gravar is on "Dados".
    const auto grava = [&] {
        d->selectTab("UniPageControl2", 0);
        d->click("UniButton3");
    };
    d->selectTab("UniPageControl2", 3);
    // Days without a percentage: a tier must be filled in whole or left blank.
    d->type("diasFaixa3", "10");
    grava();
    EXPECT_EQ(d->lastMessage(), "Atenção! Informe os dias e a multa da faixa 3 da regra de cancelamento, ou deixe as "
                                "duas vazias.");
    d->type("percentualFaixa3", "50,00");
    // The third tier is complete now, but the second starts on the same day as the first, which is
    // refused in its turn.
    d->type("diasFaixa2", "31");
    grava();
    EXPECT_EQ(d->lastMessage(), "Atenção! A regra de cancelamento tem duas faixas de 31 dias.");
    EXPECT_EQ(scalar("select count(*) from pacote_cancelamento"), "0");
    d->type("diasFaixa2", "20");
    d->type("percentualFaixa2", "25,5");
    grava();
    EXPECT_EQ(page(*d), 0);
    // Once the rule differs from the usual one, all three tiers are stored, even the untouched 31
    // days at 10%. The typed "25,5" is kept as 25.50.
    EXPECT_EQ(scalar("select group_concat(concat(dias, ':', percentual) order by dias desc) from pacote_cancelamento "
                     "where pacote = " + std::to_string(p)),
              "31:10.00,20:25.50,10:50.00");
    // The package's history tells it.
    EXPECT_EQ(scalar("select count(*) from historico where tabela = 'pacote_cancelamento' and pacote = " +
                     std::to_string(p)),
              "3");
    d->selectRow("gridPacote", 0);
    d->click("UniButton6");
    EXPECT_EQ(d->text("diasFaixa2"), "20");
    EXPECT_EQ(d->text("percentualFaixa2"), "25,50");
}

}  // namespace
