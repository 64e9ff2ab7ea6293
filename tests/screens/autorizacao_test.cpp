// Who may forgive money: each guarded action (waiving the fine, waiving the interest, a discount,
// a receipt dated another day, a new schedule over a late one, a reversal, a cancellation's
// penalty below the proposal and above the rule) tried by a seller who gives up in the
// "Autorização do supervisor" dialog, by a seller who types a wrong supervisor password, by a
// seller with a supervisor's word, and by a supervisor signed in. Only the last two write, and the
// history says who authorised what. The dialog's attempts count as the sign-in's.
#include <gtest/gtest.h>

#include <functional>

#include "reports/historico.h"
#include "server/testing/driver.h"
#include "session/sign_in.h"
#include "tests/screens/contrato_screen.h"

namespace {

using ui::testing::Driver;
using Texts = std::vector<std::string>;

class AutorizacaoTest : public vtest::ContratoScreen {
public:
    void SetUp() override {
        ContratoScreen::SetUp();
        // Supervisors whose wrong passwords are typed below: one each, so that no count of
        // attempts slows another case.
        for (int i = 1; i <= 8; ++i)
            conn_->execute("insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (" +
                           std::to_string(10 + i) + ", 'GERENTE" + std::to_string(i) + "', 'certa', 'S', 'Gerente', 'S')");
    }

    // A contract of 1.300,00 signed 20 days ago on a package leaving in 25 days (20% by the usual
    // tiers: 260,00): 300,00 of its down payment received, instalment 1 late 10 days, 2 to 4 to come.
    void prepara() {
        for (const char* t : {"parcela", "pagamento", "autorizacao", "cancelamento", "credito", "credito_movimento",
                              "pacote_cancelamento", "historico", "contrato", "cliente_contrato", "pacote"})
            conn_->execute(std::string("delete from ") + t);
        pacote_ = addPacote("PORTO SEGURO", 40);
        conn_->execute("update pacote set correcao = 2.000, juros = 1.000, saida = timestamp(current_date + interval 25 "
                       "day, '07:00') where codigo = " + std::to_string(pacote_));
        contrato_ = addContrato(pacote_, addCliente("MARIA DA SILVA"), "A", 1, "1300.00");
        const std::string c = std::to_string(contrato_);
        conn_->execute("update contrato set data = current_date - interval 20 day where codigo = " + c);
        conn_->execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values (" + c +
                       ", 0, current_date - interval 20 day, 300.00, 300.00, 0), (" + c +
                       ", 1, current_date - interval 10 day, 250.00, 0, 1), (" + c +
                       ", 2, current_date + interval 20 day, 250.00, 0, 1), (" + c +
                       ", 3, current_date + interval 50 day, 250.00, 0, 1), (" + c +
                       ", 4, current_date + interval 80 day, 250.00, 0, 1)");
        conn_->execute("insert into pagamento (codigo, recibo, contrato, parcela, data, valor, forma, usuario, momento) "
                       "select 1, 1, " + c + ", codigo, current_date - interval 20 day, 300.00, 'PIX', 2, now() from "
                       "parcela where numero = 0");
        conn_->execute("delete from historico");
    }

    std::unique_ptr<Driver> contratos(bool supervisor) {
        auto d = screen(supervisor);
        filtrar(*d, pacote_);
        d->selectRow("UniDBGrid1", 0);
        return d;
    }

    std::unique_ptr<Driver> financeiro(bool supervisor) {
        auto d = contratos(supervisor);
        d->click("financeiro");
        EXPECT_EQ(d->topForm(), "TFormFinanceiro");
        return d;
    }

    // Receber with the instalments as ticked, PIX, `muda` done to the dialog, then Confirmar.
    static void recebe(Driver& d, const std::function<void(Driver&)>& muda) {
        d.click("receber");
        d.selectItem("forma", 0);
        muda(d);
        d.click("confirmar");
    }

    static std::string ontem() {
        const db::Date d{db::Date::today().serial - 1};
        return d.text();
    }

    int pacote_ = 0, contrato_ = 0;
};

struct Acao {
    const char* nome;
    // Opens what the action needs and presses its last button; the supervisor's dialog may follow.
    std::function<std::unique_ptr<Driver>(AutorizacaoTest&, bool supervisor)> faz;
    const char* escrito;  // a statement counting what the action writes
    const char* acao;     // as autorizacao records it
    const char* pedido;   // what the dialog asks to authorise
};

// Five actors over every guarded action; each case starts from the same contract.
TEST_F(AutorizacaoTest, OnlyASupervisorOrHisWordForgivesMoney) {
    const std::vector<Acao> acoes = {
        {"dispensa da multa",
         [](AutorizacaoTest& t, bool s) {
             auto d = t.financeiro(s);
             recebe(*d, [](Driver& x) { x.check("dispensarMulta", true); });
             return d;
         },
         "select count(*) from pagamento where multa_dispensada > 0", "recebimento", "dispensa de multa de R$ 5,00"},
        {"dispensa dos juros",
         [](AutorizacaoTest& t, bool s) {
             auto d = t.financeiro(s);
             recebe(*d, [](Driver& x) { x.check("dispensarJuros", true); });
             return d;
         },
         "select count(*) from pagamento where juros_dispensado > 0", "recebimento", "dispensa de juros de R$ 0,83"},
        {"desconto",
         [](AutorizacaoTest& t, bool s) {
             auto d = t.financeiro(s);
             recebe(*d, [](Driver& x) {
                 x.type("desconto", "10,00");
                 x.change("desconto");
                 x.type("motivoDesconto", "Cliente antigo");
             });
             return d;
         },
         "select count(*) from pagamento where desconto > 0", "recebimento", "desconto de R$ 10,00"},
        {"recebimento de outro dia",
         [](AutorizacaoTest& t, bool s) {
             auto d = t.financeiro(s);
             recebe(*d, [](Driver& x) {
                 x.type("data", ontem());
                 x.change("data");
             });
             return d;
         },
         "select count(*) from pagamento where data = current_date - interval 1 day", "recebimento",
         "recebimento com data de "},
        {"novas parcelas sobre uma vencida",
         [](AutorizacaoTest& t, bool s) {
             auto d = t.financeiro(s);
             d->click("gerar");
             d->type("entrada", "0,00");
             d->type("quantidade", "2");
             d->click("confirmar");
             while (d->question()) d->yes();
             return d;
         },
         "select count(*) = 3 from parcela", "novas parcelas", "gerar novas parcelas sobre parcelas com recebimentos"},
        {"estorno",
         [](AutorizacaoTest& t, bool s) {
             auto d = t.financeiro(s);
             d->selectRow("gridRecebimentos", 0);
             d->click("estornar");
             d->type("motivo", "Cheque devolvido");
             d->click("confirmar");
             return d;
         },
         "select count(*) from pagamento where estorno is not null", "estorno", "estorno: Recibo 1 de R$ 300,00"},
        {"multa de cancelamento abaixo da proposta",
         [](AutorizacaoTest& t, bool s) {
             auto d = t.contratos(s);
             d->click("Cancelar");
             EXPECT_EQ(d->topForm(), "TFormCancelamento");
             d->type("multa", "200,00");
             d->selectItem("forma", 1);
             d->click("confirmar");
             return d;
         },
         "select count(*) from cancelamento where multa = 200", "cancelamento",
         "multa de cancelamento de R$ 200,00 abaixo da proposta pela regra (R$ 260,00)"},
        {"multa de cancelamento acima da regra",
         [](AutorizacaoTest& t, bool s) {
             auto d = t.contratos(s);
             d->click("Cancelar");
             d->type("multa", "280,00");
             d->type("motivo", "Hotel não devolve a diária");
             d->selectItem("forma", 1);
             d->click("confirmar");
             return d;
         },
         "select count(*) from cancelamento where multa = 280", "cancelamento",
         "multa de cancelamento de R$ 280,00 acima da regra (R$ 260,00)"},
    };
    enum Ator { Desiste, SenhaErrada, NaoSupervisor, ComAPalavra, Supervisor };
    int gerente = 0;
    for (const Acao& a : acoes) {
        ++gerente;
        for (Ator ator : {Desiste, SenhaErrada, NaoSupervisor, ComAPalavra, Supervisor}) {
            SCOPED_TRACE(std::string(a.nome) + " / ator " + std::to_string(ator));
            prepara();
            auto d = a.faz(*this, ator == Supervisor);
            if (ator == Supervisor) {
                EXPECT_FALSE(d->showing("TFormAutorizacao"));
            } else {
                ASSERT_EQ(d->topForm(), "TFormAutorizacao");
                EXPECT_NE(d->caption("lboque").find(a.pedido), std::string::npos) << d->caption("lboque");
                if (ator == SenhaErrada || ator == NaoSupervisor) {
                    d->type("login", ator == SenhaErrada ? "GERENTE" + std::to_string(gerente) : "VENDEDOR");
                    d->type("senha", ator == SenhaErrada ? "errada" : "x");
                    d->click("autorizar");
                    EXPECT_EQ(d->lastMessage(), ator == SenhaErrada
                                                    ? "Atenção! Login ou senha do supervisor incorretos."
                                                    : "Atenção! Este usuário não é supervisor: só um supervisor autoriza.");
                    EXPECT_EQ(d->topForm(), "TFormAutorizacao");
                }
                if (ator == ComAPalavra) {
                    d->type("login", "chefe");  // as the sign-in reads logins
                    d->type("senha", "x");
                    d->click("autorizar");
                } else {
                    d->click("cancelar");
                    // Back in the action's dialog, as typed, nothing written.
                    EXPECT_NE(d->topForm(), "TFormAutorizacao");
                }
            }
            const bool escreve = ator == ComAPalavra || ator == Supervisor;
            EXPECT_EQ(scalar(a.escrito), escreve ? "1" : "0");
            EXPECT_EQ(scalar("select count(*) from autorizacao"), escreve ? "1" : "0");
            if (!escreve) {
                // Nothing in the history but the password the dialog checked, stored as a hash now.
                EXPECT_EQ(scalar("select count(*) from historico where tabela <> 'usuario'"), "0");
                continue;
            }
            EXPECT_EQ(scalar("select concat_ws('|', usuario, supervisor, acao) from autorizacao"),
                      std::string(ator == Supervisor ? "1" : "2") + "|1|" + a.acao);
            // The contract's history names who authorised what.
            const std::string h = scalar("select concat_ws('|', login, alteracoes) from historico where tabela = "
                                         "'autorizacao' and contrato = " + std::to_string(contrato_));
            EXPECT_EQ(h.rfind(ator == Supervisor ? "CHEFE|" : "VENDEDOR|", 0), 0u) << h;
            EXPECT_NE(h.find("\"supervisor\", \"depois\": \"CHEFE\""), std::string::npos) << h;
        }
    }
}

TEST_F(AutorizacaoTest, WhatForgivesNothingAsksNothing) {
    prepara();
    auto d = financeiro(false);
    // The late instalment with its charges, and the one to come: nothing forgiven, no dialog.
    recebe(*d, [](Driver& x) { x.type("valor", "505,83"); });
    EXPECT_FALSE(d->showing("TFormAutorizacao"));
    if (d->question()) d->no();
    EXPECT_EQ(scalar("select concat_ws('|', count(*), sum(valor + multa + juros)) from pagamento where codigo > 1"),
              "2|505.83");
    EXPECT_EQ(scalar("select count(*) from autorizacao"), "0");
    // The proposed penalty of a cancellation, refunded today: no dialog either.
    d->click("fechar");
    d->click("Cancelar");
    EXPECT_EQ(d->text("multa"), "260,00");
    d->selectItem("forma", 1);
    d->click("confirmar");
    EXPECT_FALSE(d->showing("TFormAutorizacao"));
    EXPECT_EQ(scalar("select concat_ws('|', multa, reembolso, autorizado_por is null) from cancelamento"),
              "260.00|540.00|1");
}

TEST_F(AutorizacaoTest, TheDialogsAttemptsCountAsSignInAttempts) {
    prepara();
    auto d = financeiro(false);
    recebe(*d, [](Driver& x) { x.check("dispensarMulta", true); });
    for (int i = 0; i < 5; ++i) {
        d->type("login", "GERENTE1");
        d->type("senha", "errada" + std::to_string(i));
        d->click("autorizar");
    }
    d->click("cancelar");
    // Five failures of that supervisor's account, wherever they were typed: the next attempt waits.
    const std::vector<session::SignInCandidate> quem = {{11, "GERENTE1", true, std::nullopt}};
    const auto keys = session::SignInThrottle::keysFor(quem, "GERENTE1", nullptr, "", "");
    EXPECT_GT(session::SignInThrottle::process().admit(keys, session::SignInThrottle::Clock::now()).wait.count(), 0);
    EXPECT_EQ(scalar("select count(*) from pagamento"), "1");
}

}  // namespace
