// A cancellation that settles the money: the package's rule at the edges of its tiers, the sale
// away from the premises within and after its 7 days, what needs a supervisor's word; over a real
// database, the refund in the cash of its day, the credit kept and used on the client's next
// contract (once), and a cancellation racing a receipt or another cancellation on the same
// contract: one wins, nothing half-written.
#include <gtest/gtest.h>

#include <thread>

#include "db/connection.h"
#include "db/pool.h"
#include "reports/financeiro_docs.h"
#include "server/user_error.h"
#include "session/cancelamento.h"
#include "session/financeiro.h"
#include "tests/support/fresh_database.h"

namespace {

namespace can = session::cancelamento;
namespace fin = session::financeiro;
using fin::Centavos;

// The date must exist in the calendar, because the optional result is dereferenced without a
// check.
db::Date emDia(int y, int m, int d) { return *db::Date::make(y, m, d); }

TEST(RegraDeCancelamento, TheUsualTiersAtTheirEdgesOnAContractOfOneThousand) {
    // The contract is 51 days old and not a sale away from the premises, so the right to withdraw
    // plays no part and the tiers alone decide.
    const db::Date hoje = emDia(2026, 3, 2), contratado = emDia(2026, 1, 10);
    struct Caso {
        int dias;  // before the departure
        // Two amounts in centavos: what the rule asks for, and what can be retained given the
        // money received.
        Centavos multaRegra, multa;
        const char* texto;
    };
    // 300,00 received: the penalty is the rule's up to what was received.
    const std::vector<Caso> casos = {
        {45, 10000, 10000, "Cancelamento a 45 dias da saída (16/04/2026): faixa de 31 dias ou mais antes da saída, "
                           "multa de 10% do valor do contrato."},
        {31, 10000, 10000, "faixa de 31 dias ou mais antes da saída, multa de 10%"},
        {30, 20000, 20000, "faixa de 21 a 30 dias antes da saída, multa de 20%"},
        {21, 20000, 20000, "faixa de 21 a 30 dias antes da saída, multa de 20%"},
        {20, 20000, 20000, "Cancelamento a 20 dias da saída (22/03/2026), com menos antecedência que a última faixa da "
                           "regra (menos de 21 dias): vale a multa dela, 20% do valor do contrato; acima disso, só com "
                           "custos comprovados."},
        {0, 20000, 20000, "Cancelamento no dia da saída (02/03/2026)"},
        {-3, 20000, 20000, "Cancelamento 3 dias depois da saída (27/02/2026)"},
    };
    for (const Caso& c : casos) {
        const can::Regra r = can::regra(can::faixasPadrao(), db::Date{hoje.serial + c.dias}, hoje, contratado, false);
        const can::Proposta p = can::propoe(r, 100000, 30000);
        EXPECT_EQ(r.dias, c.dias);
        EXPECT_FALSE(r.arrependimento);
        EXPECT_NE(r.texto.find(c.texto), std::string::npos) << c.dias << ": " << r.texto;
        EXPECT_EQ(p.multaRegra, c.multaRegra) << c.dias;
        EXPECT_EQ(p.multa, c.multa) << c.dias;
        EXPECT_EQ(p.resto(), 30000 - c.multa) << c.dias;
    }
    // Less received than the rule's penalty: it retains what was received, no more.
    const can::Proposta pouco = can::propoe(can::regra(can::faixasPadrao(), db::Date{hoje.serial + 25}, hoje, contratado, false),
                                            100000, 15000);
    // At 25 days the rule asks 20% of 100000, which is 20000, but 15000 came in. The penalty stops
    // at 15000 and nothing is left to give back; the rule's own figure is kept beside it.
    EXPECT_EQ(pouco.multaRegra, 20000);
    EXPECT_EQ(pouco.multa, 15000);
    EXPECT_EQ(pouco.resto(), 0);
    // Without a departure, the farthest tier.
    const can::Regra semSaida = can::regra(can::faixasPadrao(), std::nullopt, hoje, contratado, false);
    // The decimal is built from an unscaled number and its count of decimal places: 1000 with 2
    // places is 10.00 percent.
    EXPECT_EQ(semSaida.percentual, db::Decimal(1000, 2));
    EXPECT_EQ(semSaida.texto, "Pacote sem data de saída: vale a faixa de 31 dias ou mais antes da saída, multa de 10% do "
                              "valor do contrato.");
}

TEST(RegraDeCancelamento, ASaleAwayFromThePremisesHasNoPenaltyWithinSevenDaysOfTheContract) {
    const db::Date hoje = emDia(2026, 3, 20);
    const db::Date saida{hoje.serial + 10};  // 20% by the tiers
    struct Caso {
        int desdeAVenda;
        bool fora;
        Centavos multa;
    };
    // The seventh day still counts and the eighth does not. The last row shows that three days are
    // not enough by themselves: a sale on the premises pays the tier's 20%, 20000 of 100000.
    for (const Caso& c : std::vector<Caso>{{0, true, 0}, {7, true, 0}, {8, true, 20000}, {3, false, 20000}}) {
        const can::Regra r = can::regra(can::faixasPadrao(), saida, hoje, db::Date{hoje.serial - c.desdeAVenda}, c.fora);
        // In these rows a zero penalty can come from the right to withdraw alone, so the expected
        // flag is derived from the amount.
        EXPECT_EQ(r.arrependimento, c.multa == 0) << c.desdeAVenda;
        EXPECT_EQ(can::propoe(r, 100000, 100000).multa, c.multa) << c.desdeAVenda << " " << c.fora;
        if (r.arrependimento)
            EXPECT_EQ(r.texto, "Venda fora do estabelecimento cancelada em até 7 dias da data do contrato (" +
                                   std::to_string(c.desdeAVenda) + (c.desdeAVenda == 1 ? " dia" : " dias") +
                                   "): sem multa, pelo direito de arrependimento do Código de Defesa do Consumidor "
                                   "(art. 49).");
    }
}

TEST(RegraDeCancelamento, APackagesOwnTiersAndWhatTheyRefuse) {
    // The tiers are deliberately out of order: days before departure, then the percentage with two
    // decimals. Sorted, they run from the farthest to the nearest.
    const std::vector<can::Faixa> proprias = {{10, db::Decimal(5000, 2)}, {60, db::Decimal(500, 2)}, {30, db::Decimal(1550, 2)}};
    const std::vector<can::Faixa> o = can::ordenadas(proprias);
    EXPECT_EQ(can::nomeFaixa(o, 0), "60 dias ou mais");
    // A tier ends one day before the next farther one begins, so the one from 30 reaches 59. The
    // index one past the last tier names the days that fall below all of them.
    EXPECT_EQ(can::nomeFaixa(o, 1), "30 a 59 dias");
    EXPECT_EQ(can::nomeFaixa(o, 2), "10 a 29 dias");
    EXPECT_EQ(can::nomeFaixa(o, 3), "menos de 10 dias");
    EXPECT_EQ(can::percentualTexto(db::Decimal(1550, 2)), "15,5%");
    const db::Date hoje = emDia(2026, 1, 1);
    // 1.234,56 × 15,5% = 191,3568: 191,36.
    const can::Proposta p = can::propoe(can::regra(proprias, db::Date{hoje.serial + 45}, hoje, hoje, false), 123456, 123456);
    // 45 days fall in the tier from 30. The rule was given the unsorted list, whose first entry,
    // from 10 days at 50%, would also admit 45 days, so this amount shows that the order of entry
    // does not matter.
    EXPECT_EQ(p.multaRegra, 19136);
    // Five days are below the lowest threshold of 10, so that tier's 50% applies: 50000 of 100000.
    EXPECT_EQ(can::propoe(can::regra(proprias, db::Date{hoje.serial + 5}, hoje, hoje, false), 100000, 100000).multa, 50000);

    // An empty text means that the tiers are accepted.
    EXPECT_EQ(can::recusaFaixas(proprias), "");
    // A single tier from day zero at 0% is a valid rule; an empty list, a negative day and 100.01%
    // are not.
    EXPECT_EQ(can::recusaFaixas({{0, db::Decimal(0, 2)}}), "");
    EXPECT_NE(can::recusaFaixas({}), "");
    EXPECT_NE(can::recusaFaixas({{-1, db::Decimal(1000, 2)}}), "");
    EXPECT_NE(can::recusaFaixas({{10, db::Decimal(10001, 2)}}), "");
    EXPECT_EQ(can::recusaFaixas({{10, db::Decimal(1000, 2)}, {10, db::Decimal(2000, 2)}}),
              "Atenção! A regra de cancelamento tem duas faixas de 10 dias.");
}

TEST(RegraDeCancelamento, WhatASettlementNeedsASupervisorFor) {
    const db::Date hoje = emDia(2026, 3, 2);
    // 20% of 1.000,00 = 200,00 by the rule; 500,00 received.
    const can::Proposta p = can::propoe(can::regra(can::faixasPadrao(), db::Date{hoje.serial + 25}, hoje, hoje, false),
                                        100000, 50000);
    struct Caso {
        Centavos multa;
        std::string motivo;
        int diaReembolso;  // from today
        // The expected refusal is the beginning of the text; empty means the settlement is
        // accepted, and then the list holds what a supervisor must approve.
        std::string recusa;
        std::vector<std::string> guardas;
    };
    // The rule asks 20000 and 50000 was received. Retaining 15000 is allowed with approval; 30000
    // is refused without a reason and needs approval with one; 60000 exceeds the money received
    // and is refused even with a reason. A refund dated yesterday needs approval, one dated
    // tomorrow is refused.
    const std::vector<Caso> casos = {
        {20000, "", 0, "", {}},
        {15000, "", 0, "", {"multa de cancelamento de R$ 150,00 abaixo da proposta pela regra (R$ 200,00)"}},
        {30000, "", 0, "Atenção! Uma multa acima da regra (R$ 200,00) precisa do motivo: os custos que a agência comprova.", {}},
        {30000, "Hotel não devolveu a diária", 0, "", {"multa de cancelamento de R$ 300,00 acima da regra (R$ 200,00)"}},
        {60000, "x", 0, "Atenção! A multa retida não pode passar do que foi recebido (R$ 500,00).", {}},
        {-1, "", 0, "Atenção! A multa de cancelamento não pode ser negativa.", {}},
        {20000, "", -1, "", {"reembolso com data de " + db::Date{hoje.serial - 1}.text()}},
        {20000, "", 1, "Atenção! A data do reembolso deve estar entre", {}},
    };
    for (const Caso& c : casos) {
        can::Acerto a;
        a.multa = c.multa;
        a.motivo = c.motivo;
        a.forma = "Dinheiro";
        a.dataReembolso = db::Date{hoje.serial + c.diaReembolso};
        const std::string recusa = can::recusa(p, a, hoje, emDia(2026, 1, 1));
        EXPECT_EQ(recusa.substr(0, c.recusa.size()), c.recusa) << c.multa;
        // The prefix comparison alone would accept any refusal where none is expected, since an
        // empty prefix fits every text. This line catches that case.
        EXPECT_EQ(recusa.empty(), c.recusa.empty()) << c.multa;
        if (recusa.empty()) EXPECT_EQ(can::precisaSupervisor(p, a, hoje), c.guardas) << c.multa;
    }
    // A refund needs its method; a credit does not.
    can::Acerto semForma;
    semForma.multa = 20000;
    semForma.dataReembolso = hoje;
    EXPECT_EQ(can::recusa(p, semForma, hoje, hoje), "Atenção! Escolha a forma do reembolso.");
    // The same settlement, still without a method, passes once the destination is a credit: the
    // method is asked for only when money is handed back.
    semForma.destino = can::Destino::Credito;
    EXPECT_EQ(can::recusa(p, semForma, hoje, hoje), "");
}

// ---- Over the database ----

class CancelamentoBanco : public ::testing::Test {
protected:
    // The database is created once for the whole suite; what separates one test from the next is
    // the clearing of the tables in SetUp.
    static void SetUpTestSuite() { fresh_ = new vtest::FreshDatabase("cancelamento"); }
    static void TearDownTestSuite() {
        delete fresh_;
        fresh_ = nullptr;
    }
    // Also called by hand at the start of a round in the racing tests, so it must leave the same
    // starting state however often it runs, with a new connection and a new pool.
    void SetUp() override {
        conn_ = std::make_unique<db::Connection>(fresh_->settings());
        pool_ = db::Pool::create(fresh_->settings());
        for (const char* t : {"usuario", "cliente", "pacote", "contrato", "parcela", "pagamento", "historico",
                              "autorizacao", "cancelamento", "credito", "credito_movimento", "pacote_cancelamento",
                              "modeloonibus_contrato"})
            conn_->execute(std::string("delete from ") + t);
        // User 1 is the supervisor; 2 and 3 are not. The tests pass these codes both as the one
        // who acts and as the one who authorises.
        conn_->execute("insert into usuario (codigo, login, ativo, supervisor) values (1, 'CHEFE', 'S', 'S'), "
                       "(2, 'VENDEDOR', 'S', 'N'), (3, 'CAIXA', 'S', 'N')");
        conn_->execute("insert into cliente (codigo, nome, cpf, ativo) values (1, 'MARIA', '390.533.447-05', 'S')");
        // Leaving in 25 days: 20% by the usual tiers.
        conn_->execute("insert into pacote (codigo, pacote, vagas, ativo, correcao, juros, saida) values (1, 'PORTO "
                       "SEGURO', 40, 'S', 2.000, 1.000, timestamp(current_date + interval 25 day, '07:00'))");
        // Both contracts belong to client 1, which is what lets a credit from contract 12 pay
        // contract 13. The second has no instalments until a test creates them.
        conn_->execute("insert into contrato (codigo, pacote, cliente, data, valor, status, pago) values "
                       "(12, 1, 1, current_date, 1000.00, 'A', 'N'), (13, 1, 1, current_date, 600.00, 'A', 'N')");
        // A seat held by contract 12, so that a cancellation has something to release.
        conn_->execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) "
                       "values (12, 5, 0, 1, 1)");
        // Today is asked of the database, because the rows above were dated with its current_date;
        // both sides then agree on the day.
        hoje_ = *db::parseIsoDate(scalar("select current_date"));
        // 4 × 250,00 from today; the first paid in full (PIX).
        fin::gerarParcelas(*pool_, 12, 0, 4, hoje_, 2);
        // Contract 12 now stands at 250,00 received and 750,00 open. The amounts expected in the
        // tests below start from here.
        recebe(12, 25000, "PIX", 2);
    }
    // Returns the first column of the first row, with SQL NULL as the word "NULL". The query must
    // return at least one row, as at() throws otherwise.
    std::string scalar(const std::string& sql) { return conn_->query(sql).at(0).at(0).value_or("NULL"); }
    fin::Resultado recebe(std::int32_t contrato, Centavos valor, const std::string& forma, std::int32_t usuario,
                          const std::string& versao = "") {
        fin::Recebimento r;
        r.valor = valor;
        r.data = hoje_;
        r.forma = forma;
        // Without a given version, the current one is read just before the write, so the receipt
        // matches the contract's state. The racing tests pass a version read earlier, so that both
        // operations start from the same state.
        r.versao = versao.empty() ? fin::lerContrato(*pool_, contrato).versao() : versao;
        return fin::receber(*pool_, contrato, r, usuario);
    }
    // A settlement for contract 12, refunded in cash today unless the destination is a credit. The
    // version works as in recebe: read now, or handed in by a racing test.
    can::Acerto acerto(Centavos multa, can::Destino destino, const std::string& versao = "") {
        can::Acerto a;
        a.multa = multa;
        a.destino = destino;
        a.forma = "Dinheiro";
        a.dataReembolso = hoje_;
        a.versao = versao.empty() ? fin::lerContrato(*pool_, 12).versao() : versao;
        return a;
    }

    static vtest::FreshDatabase* fresh_;
    std::unique_ptr<db::Connection> conn_;
    std::shared_ptr<db::Pool> pool_;
    db::Date hoje_;
};

vtest::FreshDatabase* CancelamentoBanco::fresh_ = nullptr;

TEST_F(CancelamentoBanco, ARefundIsMoneyGoingOutInTheCashOfItsDayAndTheOpenInstalmentsAreCancelled) {
    const can::Situacao s = can::ler(*pool_, 12);
    EXPECT_TRUE(s.precisaAcerto());
    // 20% of 1.000,00 is 200,00, retained out of the 250,00 received: 50,00 go back.
    EXPECT_EQ(s.proposta.multaRegra, 20000);
    EXPECT_EQ(s.proposta.multa, 20000);
    EXPECT_EQ(s.proposta.resto(), 5000);
    // User 3 is no supervisor and needs none here: the penalty is the rule's and the refund is
    // dated today.
    const can::Resultado r = can::cancelar(*pool_, 12, acerto(20000, can::Destino::Reembolso), 3);
    ASSERT_TRUE(r.cancelado) << r.recusa;
    EXPECT_EQ(scalar("select status from contrato where codigo = 12"), "C");
    EXPECT_EQ(scalar("select count(*) from modeloonibus_contrato"), "0");
    // Shown as number, open flag and situation. The paid instalment was already closed and keeps
    // no situation; the three open ones are closed and marked C, so a paid one stays
    // distinguishable from a cancelled one.
    EXPECT_EQ(scalar("select group_concat(concat(numero, ':', aberta, ':', ifnull(situacao, '-')) order by numero) from "
                     "parcela where contrato = 12"),
              "1:0:-,2:0:C,3:0:C,4:0:C");
    // The record keeps the whole sum: 250,00 received less 200,00 retained gives 50,00 back, and
    // 750,00 was still open. The last two values are comparisons: the refund is dated today, and
    // nobody had to authorise it.
    EXPECT_EQ(scalar("select concat_ws('|', recebido, multa_regra, multa, reembolso, credito, forma, em_aberto, usuario, "
                     "data_reembolso = current_date, autorizado_por is null) from cancelamento"),
              "250.00|200.00|200.00|50.00|0.00|Dinheiro|750.00|3|1|1");
    // Out of what is to be received, and out of the week's figures.
    EXPECT_EQ(scalar("select count(*) from parcela where aberta = 1"), "0");
    const reports::Caixa caixa = reports::lerCaixa(*pool_, hoje_);
    ASSERT_EQ(caixa.linhas.size(), 2u);
    // Found by its flag and not by position, so the order of the cash lines does not matter here.
    // The two lines are the receipt made in SetUp and this refund.
    const auto reembolso = std::find_if(caixa.linhas.begin(), caixa.linhas.end(), [](const auto& l) { return l.reembolso; });
    ASSERT_NE(reembolso, caixa.linhas.end());
    EXPECT_EQ(reembolso->valor, -5000);
    EXPECT_EQ(reembolso->usuario, "CAIXA");
    EXPECT_EQ(reembolso->forma, "Dinheiro");
    EXPECT_EQ(caixa.total(), 25000 - 5000);
    // What was settled cannot be undone by a reversal, nor cancelled twice.
    EXPECT_THROW(fin::estornar(*pool_, 12, 1, "engano", 1, 1), server::UserError);
    // A second cancellation answers with a refusal text instead of an exception. Its settlement
    // reads the version anew, so an outdated version is not the reason it is turned down.
    EXPECT_NE(can::cancelar(*pool_, 12, acerto(0, can::Destino::Reembolso), 3).recusa, "");
    EXPECT_EQ(scalar("select count(*) from cancelamento"), "1");
    // The history says it.
    EXPECT_EQ(scalar("select count(*) from historico where tabela = 'cancelamento' and contrato = 12"), "1");
}

TEST_F(CancelamentoBanco, ACreditIsKeptForTheClientAndPaysItsNextContractOnce) {
    ASSERT_TRUE(can::cancelar(*pool_, 12, acerto(20000, can::Destino::Credito), 2).cancelado);
    EXPECT_EQ(fin::creditoDoCliente(*pool_, 1), 5000);
    // The other contract shows the credit because the amount belongs to the client, not to the
    // contract that was cancelled.
    EXPECT_EQ(fin::lerContrato(*pool_, 13).credito, 5000);
    // Nothing went out today: the cash holds the receipt alone.
    EXPECT_EQ(reports::lerCaixa(*pool_, hoje_).total(), 25000);

    // Two instalments of 300,00, so the 50,00 of credit pays the first in part and leaves it open
    // for more.
    fin::gerarParcelas(*pool_, 13, 0, 2, hoje_, 2);
    // The credit is used through an ordinary receipt; the payment method alone says where the
    // money comes from.
    const fin::Resultado usado = recebe(13, 5000, fin::kFormaCredito, 2);
    ASSERT_GT(usado.recibo, 0);
    EXPECT_EQ(fin::creditoDoCliente(*pool_, 1), 0);
    EXPECT_EQ(scalar("select recebido from parcela where contrato = 13 and numero = 1"), "50.00");
    // Paid from the credit, it is no money of the day.
    EXPECT_EQ(reports::lerCaixa(*pool_, hoje_).total(), 25000);
    // Used up: a second use is refused, and writes nothing.
    EXPECT_THROW(recebe(13, 100, fin::kFormaCredito, 2), server::UserError);
    // The single payment is the first use of the credit; the refused one left no row behind.
    EXPECT_EQ(scalar("select count(*) from pagamento where contrato = 13"), "1");
    // Its reversal gives the credit back.
    ASSERT_EQ(fin::estornar(*pool_, 13, usado.recibo, "lançado errado", 2, 1).recusa, "");
    EXPECT_EQ(fin::creditoDoCliente(*pool_, 1), 5000);
    // Movements are added and never rewritten: 50,00 granted, 50,00 used, 50,00 given back. Their
    // sum, 50,00, is the balance checked above.
    EXPECT_EQ(scalar("select group_concat(valor order by codigo) from credito_movimento"), "50.00,-50.00,50.00");
}

TEST_F(CancelamentoBanco, APenaltyOtherThanTheRuleNeedsAnActiveSupervisor) {
    // 150,00 instead of 200,00: refused without a word, or with a seller's, then recorded with the supervisor's.
    EXPECT_THROW(can::cancelar(*pool_, 12, acerto(15000, can::Destino::Reembolso), 2), server::UserError);
    can::Acerto a = acerto(15000, can::Destino::Reembolso);
    // User 3 exists and is active but is not a supervisor, so naming an authoriser is not enough.
    a.autorizadoPor = 3;
    EXPECT_THROW(can::cancelar(*pool_, 12, a, 2), server::UserError);
    EXPECT_EQ(scalar("select count(*) from cancelamento"), "0");
    EXPECT_EQ(scalar("select status from contrato where codigo = 12"), "A");
    // The same settlement is sent again with its earlier version. This works because the refused
    // attempts changed nothing in the contract.
    a.autorizadoPor = 1;
    ASSERT_TRUE(can::cancelar(*pool_, 12, a, 2).cancelado);
    // With 150,00 retained of the 250,00 received, 100,00 goes back, and the supervisor's code
    // stays in the record.
    EXPECT_EQ(scalar("select concat_ws('|', multa, reembolso, autorizado_por) from cancelamento"), "150.00|100.00|1");
    // The authorisation names both people, the seller who acted and the supervisor who approved,
    // with the same wording that precisaSupervisor gives for a penalty below the rule.
    EXPECT_EQ(scalar("select concat_ws('|', usuario, supervisor, acao, detalhe) from autorizacao"),
              "2|1|cancelamento|multa de cancelamento de R$ 150,00 abaixo da proposta pela regra (R$ 200,00)");
}

TEST_F(CancelamentoBanco, ACancellationAndAReceiptAtOnceOnOneContractLeaveOneOfThemWhole) {
    // Which thread wins depends on timing, so the race is repeated from a fresh state; either
    // outcome is accepted in a round.
    for (int rodada = 0; rodada < 6; ++rodada) {
        SetUp();
        // Read once before the threads start. If each operation read its own version, the later
        // one could see the other's finished work and there would be no conflict to settle.
        const std::string versao = fin::lerContrato(*pool_, 12).versao();
        can::Resultado cancelado;
        fin::Resultado recebido;
        std::string recusaRecebimento;
        std::thread a([&] { cancelado = can::cancelar(*pool_, 12, acerto(20000, can::Destino::Credito, versao), 2); });
        std::thread b([&] {
            // The refusal is caught inside the thread, because an exception that leaves a thread's
            // function ends the whole program.
            try {
                recebido = recebe(12, 25000, "Dinheiro", 3, versao);
            } catch (const server::UserError& e) {
                recusaRecebimento = e.what();
            }
        });
        a.join();
        b.join();
        // Two truth values that must differ: exactly one operation succeeded. Both results are
        // read after the joins, when no thread can still be writing them.
        EXPECT_NE(cancelado.cancelado, recebido.recibo > 0) << rodada << " " << cancelado.recusa << recusaRecebimento;
        if (cancelado.cancelado) {
            // The one payment is SetUp's, so the losing receipt left no row. The credit is 25000
            // less 20000, worked out without the money that was refused.
            EXPECT_EQ(scalar("select count(*) from pagamento"), "1");
            EXPECT_EQ(fin::creditoDoCliente(*pool_, 1), 5000);
        } else {
            // The receipt won, so nothing of the cancellation may remain: no record, no changed
            // status, no credit movement.
            EXPECT_EQ(scalar("select count(*) from cancelamento"), "0");
            EXPECT_EQ(scalar("select status from contrato where codigo = 12"), "A");
            EXPECT_EQ(scalar("select count(*) from credito_movimento"), "0");
        }
    }
}

TEST_F(CancelamentoBanco, TwoCancellationsAtOnceSettleOnce) {
    for (int rodada = 0; rodada < 4; ++rodada) {
        SetUp();
        const std::string versao = fin::lerContrato(*pool_, 12).versao();
        can::Resultado x, y;
        // Both settlements are valid by themselves, with the rule's penalty and no approval
        // needed, so it is the other cancellation that makes one of them fail.
        std::thread a([&] { x = can::cancelar(*pool_, 12, acerto(20000, can::Destino::Credito, versao), 2); });
        std::thread b([&] { y = can::cancelar(*pool_, 12, acerto(20000, can::Destino::Credito, versao), 3); });
        a.join();
        b.join();
        // True counts as 1, so the sum shows that one succeeded, neither both nor none.
        EXPECT_EQ(x.cancelado + y.cancelado, 1) << rodada;
        EXPECT_EQ(scalar("select count(*) from cancelamento"), "1");
        // A cancellation settled twice would leave 10000 of credit here.
        EXPECT_EQ(fin::creditoDoCliente(*pool_, 1), 5000);
    }
}

}  // namespace
