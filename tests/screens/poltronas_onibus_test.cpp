// The seat map of a package with two buses: one bus at a time, each with its own picture and
// seats, the same seat number free on the other; a contract's seats on both count against its
// passengers; a passenger chosen takes a seat on the other bus and leaves the one they had; and
// with one bus the map is as it always was.
#include "tests/screens/poltronas_screen.h"

#include "contracts/poltronas_form.h"

using vtest::PoltronasScreen;
using Texts = std::vector<std::string>;

namespace {

class PoltronasDoisOnibus : public PoltronasScreen {
protected:
    void SetUp() override {
        PoltronasScreen::SetUp();
        conn_->execute("update pacote set placa = 'ABC1D23', motorista = 'JOÃO' where codigo = 1");
        conn_->execute("insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa) values (1, 2, 11, 'XYZ9A88')");
    }
    static std::string modelo(ui::testing::Driver& d) {
        return d.get<std::string>([] { return std::to_string(contracts::Form_poltronas()->modelo); });
    }
    // Who sits where: "bus/seat:passenger name".
    std::string sentados(int contrato) {
        return scalar("select group_concat(concat(m.numero_onibus, '/', m.poltrona, ':', ifnull(c.nome, '-')) order by "
                      "m.numero_onibus, m.poltrona) from modeloonibus_contrato m left join cliente_contrato c on "
                      "c.codigo = m.passageiro where m.contrato = " + std::to_string(contrato));
    }
};

TEST_F(PoltronasDoisOnibus, EachBusHasItsOwnSeatsAndTheContractsLimitCountsBoth) {
    ocupa(2, 7);  // another contract's seat 7 on bus 1
    auto d = session();
    abre(*d, 1);  // two passengers
    ASSERT_TRUE(d->visible("onibus"));
    EXPECT_EQ(d->byLabel("Ônibus").name, "onibus");
    EXPECT_EQ(d->prop("onibus", "items"), (nlohmann::json{"Ônibus 1 — placa ABC1D23", "Ônibus 2 — placa XYZ9A88"}));
    EXPECT_EQ(d->prop("onibus", "itemIndex"), 0);
    EXPECT_EQ(modelo(*d), "1");
    EXPECT_EQ(mapa(*d), "7:ocupada");

    clica(*d, 5);
    EXPECT_EQ(mapa(*d), "5:sua 7:ocupada");
    // Bus 2: its own model's picture; seat 7 is free there, and seat 5 too.
    d->selectItem("onibus", 1);
    EXPECT_EQ(modelo(*d), "2");
    EXPECT_EQ(mapa(*d), "");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 1 (0 neste ônibus)");
    clica(*d, 7);
    EXPECT_EQ(mapa(*d), "7:sua");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 2 (1 neste ônibus)");
    // Both passengers are seated, one on each bus: a third seat is past the limit, on either bus.
    d->clearMessages();
    clica(*d, 8);
    EXPECT_EQ(d->lastMessage(), "Atenção! A quantidade de poltronas ultrapassa a quantidade de reservas contratada!");
    d->selectItem("onibus", 0);
    EXPECT_EQ(mapa(*d), "5:sua 7:ocupada");
    d->clearMessages();
    clica(*d, 9);
    EXPECT_EQ(d->lastMessage(), "Atenção! A quantidade de poltronas ultrapassa a quantidade de reservas contratada!");
    EXPECT_EQ(poltronas(), "1/1/10/5:1;1/1/10/7:2;1/2/11/7:1");
    EXPECT_EQ(sentados(1), "10/5:MARIA DA SILVA,11/7:BRUNO SILVA");
    // The passengers' choice names each one's bus.
    const auto itens = d->prop("passageiro", "items");
    EXPECT_EQ(itens[1], "MARIA DA SILVA — neste ônibus, poltrona 05");
    EXPECT_EQ(itens[2], "BRUNO SILVA — ônibus 2, poltrona 07");
}

TEST_F(PoltronasDoisOnibus, APassengerMovedToTheOtherBusKeepsOneSeat) {
    ocupa(1, 5);
    ocupa(1, 6);
    conn_->execute("update modeloonibus_contrato m join cliente_contrato c on c.contrato = m.contrato and "
                   "((m.poltrona = 5 and c.nome = 'MARIA DA SILVA') or (m.poltrona = 6 and c.nome = 'BRUNO SILVA')) "
                   "set m.passageiro = c.codigo");
    auto d = session();
    abre(*d, 1);
    d->selectItem("onibus", 1);
    // Bruno chosen, then a free seat on bus 2: he sits there, and seat 6 of bus 1 is free again.
    d->selectItem("passageiro", 2);
    clica(*d, 30);
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(sentados(1), "10/5:MARIA DA SILVA,11/30:BRUNO SILVA");
    EXPECT_EQ(mapa(*d), "30:sua");
    // And back: Bruno given Maria's seat 5 on bus 1 swaps them across the buses.
    d->selectItem("onibus", 0);
    d->selectItem("passageiro", 2);
    clica(*d, 5);
    EXPECT_EQ(sentados(1), "10/5:BRUNO SILVA,11/30:MARIA DA SILVA");
    EXPECT_EQ(scalar("select count(*) from modeloonibus_contrato where contrato = 1"), "2");
}

TEST_F(PoltronasDoisOnibus, TheMapOpensOnTheBusWhereTheContractSits) {
    ocupa(1, 12, 1, 2, 11);
    auto d = session();
    abre(*d, 1);
    EXPECT_EQ(d->prop("onibus", "itemIndex"), 1);
    EXPECT_EQ(mapa(*d), "12:sua");
    d->click("fechar");
    abre(*d, 2);  // no seat yet: the package's own bus
    EXPECT_EQ(d->prop("onibus", "itemIndex"), 0);
}

TEST_F(PoltronasScreen, WithOneBusTheMapHasNoBusChoice) {
    auto d = session();
    abre(*d, 1);
    EXPECT_FALSE(d->visible("onibus"));
    clica(*d, 5);
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 1");
    EXPECT_EQ(d->prop("passageiro", "items")[1], "MARIA DA SILVA — poltrona 05");
}

}  // namespace
