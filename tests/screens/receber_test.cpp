// "Receber" says what it will do: the amount it proposes after each change of the ticks, the
// waivers, the date and the discount (an amount typed by the seller stays his), and the preview
// of each instalment paid and what stays open, which is what Confirmar then writes.
#include <gtest/gtest.h>

#include "server/testing/driver.h"
#include "tests/screens/contrato_screen.h"

namespace {

using ui::testing::Driver;

// The tests start from one contract with three instalments of R$ 500,00, written by SetUp straight
// into the database, and from the dialog that receber() opens. They act on the controls by name,
// then compare the text on screen and, after Confirmar, the rows in pagamento, parcela and
// autorizacao. The expected amounts follow from the rates and due dates set here, so a change to
// one of those moves figures in both tests.
class ReceberTest : public vtest::ContratoScreen {
protected:
    void SetUp() override {
        ContratoScreen::SetUp();
        // The checks read pagamento, parcela and autorizacao without a where clause, so rows left
        // by an earlier test would end up in their results.
        for (const char* t : {"parcela", "pagamento", "autorizacao", "cancelamento", "credito", "credito_movimento"})
            conn_->execute(std::string("delete from ") + t);
        pacote_ = addPacote("PORTO SEGURO", 40);
        // The fine is 2% once and the interest 1% per 30 days, counted by the day: 500,00 late 40
        // days owes 10,00 and 500,00 x 1% x 40 / 30 = 6,67; late 10 days, 10,00 and 1,67.
        conn_->execute("update pacote set correcao = 2.000, juros = 1.000 where codigo = " + std::to_string(pacote_));
        contrato_ = addContrato(pacote_, addCliente("MARIA DA SILVA"), "A", 1, "1500.00");
        const std::string c = std::to_string(contrato_);
        conn_->execute("update contrato set data = current_date - interval 60 day where codigo = " + c);
        // 1/3 late 40 days, 2/3 late 10 days, 3/3 in 20 days; 500,00 each.
        conn_->execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values (" + c +
                       ", 1, current_date - interval 40 day, 500.00, 0, 1), (" + c +
                       ", 2, current_date - interval 10 day, 500.00, 0, 1), (" + c +
                       ", 3, current_date + interval 20 day, 500.00, 0, 1)");
    }

    std::unique_ptr<Driver> receber() {
        auto d = screen(true);
        filtrar(*d, pacote_);
        // Row 0 is the contract from SetUp, the only one in the package created for this test.
        d->selectRow("UniDBGrid1", 0);
        d->click("financeiro");
        d->click("receber");
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_EQ(d->topForm(), "TFormReceber");
        return d;
    }

    // Days from today, negative for the past, in the text form the date box takes and the messages
    // show.
    static std::string dia(int deHoje) { return db::Date{db::Date::today().serial + deHoje}.text(); }

    int pacote_ = 0, contrato_ = 0;
};

TEST_F(ReceberTest, TheProposalFollowsEachChangeAndThePreviewIsWhatIsWritten) {
    auto d = receber();
    // 516,67 for the first and 511,67 for the second make 1.028,34; the balance of the contract
    // counts principal only.
    EXPECT_EQ(d->caption("lbdevido"), "Devido hoje (vencidas e do dia, com multa e juros): R$ 1.028,34. A vencer: R$ "
                                      "500,00. Saldo do contrato: R$ 1.500,00.");
    struct Passo {
        const char* oque;
        std::function<void(Driver&)> faz;
        const char* valor;            // the amount in the box after it
        std::vector<const char*> previa;  // pieces of the preview, in order
    };
    // The steps run on one dialog and each starts from the state the one before left, so they
    // cannot be reordered or removed without working out the later amounts again.
    const std::vector<Passo> passos = {
        {"as it opens: what is due today, charges included", [](Driver&) {}, "1.028,34",
         {"Parcela 1/3 (vencida há 40 dias): R$ 500,00 + multa R$ 10,00 + juros R$ 6,67 — quitada",
          "Parcela 2/3 (vencida há 10 dias): R$ 500,00 + multa R$ 10,00 + juros R$ 1,67 — quitada",
          "Fica em aberto: R$ 500,00 nas parcelas marcadas, R$ 500,00 no contrato."}},
        {"the fine waived", [](Driver& x) { x.check("dispensarMulta", true); }, "1.008,34",
         {"R$ 500,00 + juros R$ 6,67", "(dispensada a multa de R$ 10,00) — quitada",
          "Precisa da autorização de um supervisor: dispensa de multa de R$ 20,00."}},
        {"the interest waived too", [](Driver& x) { x.check("dispensarJuros", true); }, "1.000,00",
         {"Parcela 1/3 (vencida há 40 dias): R$ 500,00 (dispensados multa R$ 10,00 e juros R$ 6,67) — quitada",
          "dispensa de multa de R$ 20,00 e juros de R$ 8,34"}},
        {"the fine charged again", [](Driver& x) { x.check("dispensarMulta", false); }, "1.020,00",
         {"R$ 500,00 + multa R$ 10,00 (dispensados os juros de R$ 6,67) — quitada"}},
        {"the oldest left out", [](Driver& x) { x.check("parcela1", false); }, "510,00",
         {"Parcela 2/3 (vencida há 10 dias): R$ 500,00 + multa R$ 10,00", "Fica em aberto: R$ 500,00 nas parcelas "
                                                                          "marcadas, R$ 1.000,00 no contrato."}},
        {"received five days ago, interest charged",
         [](Driver& x) {
             x.check("dispensarJuros", false);
             // With the receipt dated five days back, 2/3 was only 5 days late on that day: 500,00
             // x 1% x 5 / 30 = 0,83.
             x.type("data", dia(-5));
             x.change("data");
         },
         "510,83", {"Parcela 2/3 (vencida há 5 dias): R$ 500,00 + multa R$ 10,00 + juros R$ 0,83 — quitada",
                    "recebimento com data de"}},
        {"a discount", [](Driver& x) {
             // The discount comes off the principal: 490,00 + 10,00 + 0,83 = 500,83, and the
             // instalment still closes because 490,00 and 10,00 cover its 500,00.
             x.type("desconto", "10,00");
             x.change("desconto");
         },
         "500,83", {"R$ 490,00 + multa R$ 10,00 + juros R$ 0,83 + desconto R$ 10,00 — quitada", "desconto de R$ 10,00"}},
        {"only the one not due yet", [](Driver& x) {
             // The discount of 10,00 is still in its box, so 3/3, which has no charges before its
             // due date, proposes 490,00.
             x.check("parcela2", false);
             x.check("parcela3", true);
         },
         "490,00", {"Parcela 3/3: R$ 490,00 + desconto R$ 10,00 — quitada"}},
        {"an amount of the seller's own", [](Driver& x) {
             // 200,00 in money plus 10,00 of discount settle 210,00 of the 500,00, leaving 290,00
             // open.
             x.type("valor", "200,00");
             x.change("valor");
         },
         "200,00", {"Parcela 3/3: R$ 200,00 + desconto R$ 10,00 — fica em aberto R$ 290,00"}},
        {"which a change of the waivers leaves as typed", [](Driver& x) { x.check("dispensarMulta", true); }, "200,00",
         {"Parcela 3/3: R$ 200,00 + desconto R$ 10,00 — fica em aberto R$ 290,00",
          "Fica em aberto: R$ 290,00 nas parcelas marcadas, R$ 1.290,00 no contrato."}},
    };
    for (const Passo& p : passos) {
        SCOPED_TRACE(p.oque);
        p.faz(*d);
        EXPECT_EQ(d->text("valor"), p.valor);
        const std::string previa = d->text("lbproposta");
        std::size_t at = 0;
        for (const char* pedaco : p.previa) {
            // The search starts at the last piece found, which enforces the order; after a miss
            // the position stays put, so the remaining pieces are still checked.
            const std::size_t achou = previa.find(pedaco, at);
            EXPECT_NE(achou, std::string::npos) << pedaco << "\nna prévia:\n" << previa;
            if (achou != std::string::npos) at = achou;
        }
    }
    // What the preview said is what is written.
    d->type("motivoDesconto", "Cliente antigo");
    d->selectItem("forma", 1);
    d->click("confirmar");
    // A question may follow Confirmar; answered No or absent, the dialog must end up back on the
    // financial screen.
    if (d->question()) d->no();
    EXPECT_EQ(d->topForm(), "TFormFinanceiro");
    // The date comparison yields 1 when the receipt kept the date typed, not today's. concat_ws
    // skips nulls, so a null column would shorten the text and fail the match.
    EXPECT_EQ(scalar("select concat_ws('|', p.numero, g.valor, g.multa, g.juros, g.desconto, g.data = current_date - "
                     "interval 5 day, g.forma) from pagamento g join parcela p on p.codigo = g.parcela"),
              "3|200.00|0.00|0.00|10.00|1|Dinheiro");
    // recebido takes the discount along with the money: 200,00 + 10,00 = 210,00.
    EXPECT_EQ(scalar("select group_concat(recebido order by numero) from parcela"), "0.00,0.00,210.00");
    // The reason goes with the receipt; the supervisor signed in authorised the discount and the date.
    EXPECT_EQ(scalar("select observacao from pagamento"), "Desconto: Cliente antigo");
    // The fine waiver ticked in the last step is not listed, because 3/3 has no fine to waive.
    EXPECT_EQ(scalar("select detalhe from autorizacao"),
              "desconto de R$ 10,00; recebimento com data de " + dia(-5));
}

TEST_F(ReceberTest, NothingTickedOrTooMuchIsRefusedAndWritesNothing) {
    auto d = receber();
    for (const char* p : {"parcela1", "parcela2", "parcela3"}) d->check(p, false);
    EXPECT_EQ(d->text("lbproposta"), "Marque as parcelas que o pagamento quita.");
    d->type("valor", "100,00");
    d->selectItem("forma", 0);
    d->click("confirmar");
    EXPECT_EQ(d->lastMessage(), "Atenção! Marque as parcelas que o pagamento quita.");
    d->check("parcela3", true);
    d->type("valor", "600,00");
    d->change("valor");
    // 600,00 against the 500,00 of 3/3, the only one ticked, is 100,00 too much.
    EXPECT_NE(d->text("lbproposta").find("Excede o devido pelas parcelas marcadas em R$ 100,00."), std::string::npos);
    d->click("confirmar");
    EXPECT_EQ(d->lastMessage(), "Atenção! O valor é maior que o devido pelas parcelas marcadas: o máximo em " + dia(0) +
                                    " é R$ 500,00.");
    // A discount is of principal: the charges are waived, not discounted.
    d->check("parcela1", true);
    d->check("parcela3", false);
    d->type("valor", "10,00");
    // 1/3 owes 516,67, so 10,00 plus 506,67 matches the total exactly and the excess check has
    // nothing to object to. The refusal comes from the principal alone: 506,67 - 500,00 = 6,67.
    d->type("desconto", "506,67");
    d->type("motivoDesconto", "x");
    d->change("desconto");
    d->click("confirmar");
    EXPECT_EQ(d->lastMessage().rfind("Atenção! O desconto passa em R$ 6,67 do principal", 0), 0u) << d->lastMessage();
    // Counted once at the end, this covers the three refusals above.
    EXPECT_EQ(scalar("select count(*) from pagamento"), "0");
    EXPECT_EQ(scalar("select count(*) from autorizacao"), "0");
}

}  // namespace
