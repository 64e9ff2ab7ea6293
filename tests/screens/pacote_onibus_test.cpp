// A package's vehicles and boarding points on the packages screen's "Ônibus e embarque": kept with
// the package and saved in its transaction; a vehicle twice, or one holding seats leaving the
// package, refused with nothing written; a point passengers board at kept; the vacancies weighed
// against the seats of every vehicle; a point's new time for all its passengers.
#include "tests/screens/pacote_screen.h"

using vtest::PacoteScreen;
using Names = std::vector<std::string>;

namespace {

class PacoteOnibus : public PacoteScreen {
protected:
    static void onibus(ui::testing::Driver& d, const std::string& modelo, const std::string& numero,
                       const std::string& placa, const std::string& motorista = "") {
        d.selectText("cbmodelo", modelo);
        d.type("edtnumero", numero);
        d.type("edtplaca", placa);
        d.type("edtmotorista", motorista);
        d.click("btnAdicionarOnibus");
    }
    static void local(ui::testing::Driver& d, const std::string& ordem, const std::string& nome,
                      const std::string& endereco, const std::string& hora) {
        d.type("edtordem", ordem);
        d.type("edtlocal", nome);
        d.type("edtendereco", endereco);
        d.type("edthora", hora);
        d.click("btnAdicionarLocal");
    }
    // Gravar, saying Yes when asked about the vacancies.
    static void grava(ui::testing::Driver& d) {
        d.selectTab("UniPageControl2", 0);
        d.click("UniButton3");
        if (d.question()) d.yes();
    }
    std::string veiculos(int pacote) {
        return scalar("select ifnull(group_concat(concat_ws('/', modelo_onibus, numero_onibus, placa, ifnull(motorista, '-')) "
                      "order by codigo separator ';'), '') from pacote_onibus where pacote = " + std::to_string(pacote));
    }
    std::string locais(int pacote) {
        return scalar("select ifnull(group_concat(concat_ws('/', ordem, local, ifnull(endereco, ''), "
                      "ifnull(time_format(hora, '%H:%i'), '-')) order by ordem separator ';'), '') from local_embarque "
                      "where pacote = " + std::to_string(pacote));
    }
};

TEST_F(PacoteOnibus, VehiclesAndPointsAreSavedWithTheNewPackage) {
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton5");
    d->type("UniDBEdit1", "bariloche");
    d->type("UniDBNumberEdit2", "80");
    d->type("UniDBNumberEdit3", "30");
    d->selectText("UniDBLookupComboBox1", "LEITO 40");
    d->type("UniDBNumberEdit6", "1");
    d->selectTab("UniPageControl2", 2);
    d->type("placa1", "abc1d23");
    d->type("motorista1", "joão");
    // The package's own bus is not a second one.
    d->clearMessages();
    onibus(*d, "LEITO 40", "1", "XXX0000");
    EXPECT_EQ(d->messageTexts(), (Names{"Atenção! O pacote já tem o ônibus LEITO 40 número 1."}));
    onibus(*d, "EXECUTIVO 46", "", "XYZ9A88");
    EXPECT_EQ(d->lastMessage(), "Atenção! Informe o número do ônibus (1 ou mais).");
    onibus(*d, "EXECUTIVO 46", "2", "xyz9a88", "pedro");
    EXPECT_EQ(d->column("gridOnibus", "placa"), (Names{"XYZ9A88"}));
    onibus(*d, "EXECUTIVO 46", "2", "OUTRA");
    EXPECT_EQ(d->lastMessage(), "Atenção! O pacote já tem o ônibus EXECUTIVO 46 número 2.");
    // The points in the order of the trip; the order left empty goes after the last.
    local(*d, "", "rodoviária tietê", "Av. Cruzeiro do Sul, 1800", "05:30");
    local(*d, "", "shopping aricanduva", "Av. Aricanduva, 5555", "06:10");
    d->clearMessages();
    local(*d, "", "", "", "");
    EXPECT_EQ(d->lastMessage(), "Atenção! Informe o local de embarque.");
    local(*d, "3", "POSTO GRAAL", "", "25:00");
    EXPECT_EQ(d->lastMessage(), "Atenção! A hora do embarque \"25:00\" não é válida (use hh:mm).");
    local(*d, "3", "POSTO GRAAL", "Rod. Dutra km 200", "07:00");
    EXPECT_EQ(d->column("gridLocais", "local"), (Names{"RODOVIÁRIA TIETÊ", "SHOPPING ARICANDUVA", "POSTO GRAAL"}));
    EXPECT_EQ(d->column("gridLocais", "hora"), (Names{"05:30", "06:10", "07:00"}));
    EXPECT_EQ(scalar("select count(*) from pacote_onibus") + scalar("select count(*) from local_embarque"), "00");

    // 80 vacancies on 40 + 46 seats: nothing asked.
    d->selectTab("UniPageControl2", 0);
    d->clearMessages();
    d->click("UniButton3");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(page(*d), 0);
    const int p = std::stoi(scalar("select codigo from pacote where pacote = 'BARILOCHE'"));
    EXPECT_EQ(scalar("select concat_ws('/', modelo_onibus, numero_onibus, placa, motorista) from pacote where codigo = " +
                     std::to_string(p)),
              "3/1/ABC1D23/JOÃO");
    EXPECT_EQ(veiculos(p), "4/2/XYZ9A88/PEDRO");
    EXPECT_EQ(locais(p), "1/RODOVIÁRIA TIETÊ/Av. Cruzeiro do Sul, 1800/05:30;2/SHOPPING ARICANDUVA/Av. Aricanduva, "
                         "5555/06:10;3/POSTO GRAAL/Rod. Dutra km 200/07:00");
}

TEST_F(PacoteOnibus, AVehicleHoldingSeatsOrAPointInUseCannotLeaveAndNothingIsWritten) {
    const int p = addPacote({.nome = "BARILOCHE", .vagas = 80});
    conn_->execute("update pacote set modelo_onibus = 3, numero_onibus = 1 where codigo = " + std::to_string(p));
    conn_->execute("insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa) values (" + std::to_string(p) +
                   ", 4, 2, 'XYZ9A88'), (" + std::to_string(p) + ", 4, 3, 'VAZ0I00')");
    conn_->execute("insert into local_embarque (pacote, ordem, local, hora) values (" + std::to_string(p) +
                   ", 1, 'RODOVIÁRIA', '05:30'), (" + std::to_string(p) + ", 2, 'SHOPPING', '06:10'), (" +
                   std::to_string(p) + ", 3, 'POSTO', '07:00')");
    const int c = addContrato(p, 2);
    conn_->execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values (" +
                   std::to_string(c) + ", 9, 4, " + std::to_string(p) + ", 2)");
    // One passenger boards at the shopping, the other at the first point, having chosen none.
    conn_->execute("update cliente_contrato set local_embarque = (select codigo from local_embarque where local = "
                   "'SHOPPING') where nome = 'P1'");
    const std::string antes = veiculos(p) + "|" + locais(p);
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton6");
    d->selectTab("UniPageControl2", 2);
    EXPECT_EQ(d->column("gridOnibus", "descmodelo"), (Names{"EXECUTIVO 46", "EXECUTIVO 46"}));

    // The bus with seat 9 taken.
    d->selectRow("gridOnibus", 0);
    d->click("btnExcluirOnibus");
    grava(*d);
    EXPECT_EQ(d->lastMessage(), "Atenção! O ônibus EXECUTIVO 46 número 2 (placa XYZ9A88) tem 1 poltrona ocupada e não pode "
                                "sair do pacote. Libere as poltronas no mapa antes.");
    EXPECT_EQ(page(*d), 1);
    EXPECT_EQ(veiculos(p) + "|" + locais(p), antes);
    d->click("UniButton4");

    // Each point a passenger boards at, whether chosen or by being the first.
    for (const char* ponto : {"RODOVIÁRIA", "SHOPPING"}) {
        SCOPED_TRACE(ponto);
        d->click("UniButton6");
        d->selectTab("UniPageControl2", 2);
        d->selectRow("gridLocais", std::string(ponto) == "SHOPPING" ? 1 : 0);
        d->click("btnExcluirLocal");
        grava(*d);
        EXPECT_EQ(d->lastMessage(), std::string("Atenção! O local de embarque ") + ponto +
                                        " tem 1 passageiro e não pode ser excluído. Troque o local deles no contrato antes.");
        EXPECT_EQ(veiculos(p) + "|" + locais(p), antes);
        d->click("UniButton4");
    }

    // What nobody uses goes; a plate and a point's time are changed in place (a double click
    // takes the row into the boxes), and the passenger at that point boards at the new time.
    d->click("UniButton6");
    d->selectTab("UniPageControl2", 2);
    d->selectRow("gridOnibus", 1);
    d->click("btnExcluirOnibus");
    d->dblclickRow("gridOnibus", 0);
    EXPECT_EQ(d->text("edtplaca"), "XYZ9A88");
    d->type("edtplaca", "NOV4A00");
    d->click("btnAlterarOnibus");
    d->selectRow("gridLocais", 2);
    d->click("btnExcluirLocal");
    d->dblclickRow("gridLocais", 1);
    EXPECT_EQ(d->text("edthora"), "06:10");
    d->type("edthora", "06:40");
    d->click("btnAlterarLocal");
    d->clearMessages();
    grava(*d);
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(veiculos(p), "4/2/NOV4A00/-");
    EXPECT_EQ(locais(p), "1/RODOVIÁRIA//05:30;2/SHOPPING//06:40");
    EXPECT_EQ(scalar("select time_format(l.hora, '%H:%i') from cliente_contrato c join local_embarque l on l.codigo = "
                     "c.local_embarque where c.nome = 'P1'"),
              "06:40");
    EXPECT_EQ(scalar("select count(*) from modeloonibus_contrato"), "1");
    // The package's row took the write of what was checked.
    EXPECT_EQ(scalar("select versao > 0 from pacote where codigo = " + std::to_string(p)), "1");
}

TEST_F(PacoteOnibus, VacanciesAboveTheSeatsOfTheVehiclesAreAskedAndCanBeSaved) {
    const int p = addPacote({.nome = "SERRA", .vagas = 40});
    conn_->execute("update pacote set modelo_onibus = 3, numero_onibus = 1 where codigo = " + std::to_string(p));
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton6");
    d->type("UniDBNumberEdit2", "90");
    d->click("UniButton3");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, "Atenção! As 90 vagas passam dos 40 lugares dos ônibus do pacote. Deseja gravar assim mesmo?");
    d->no();
    EXPECT_EQ(page(*d), 1);
    EXPECT_EQ(scalar("select vagas from pacote where codigo = " + std::to_string(p)), "40");
    // With a second bus of 46 seats, 86 seats: 90 are still more.
    d->selectTab("UniPageControl2", 2);
    onibus(*d, "EXECUTIVO 46", "2", "XYZ9A88");
    d->selectTab("UniPageControl2", 0);
    d->click("UniButton3");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_NE(d->question()->text.find("dos 86 lugares"), std::string::npos) << d->question()->text;
    d->yes();
    EXPECT_EQ(page(*d), 0);
    EXPECT_EQ(scalar("select vagas from pacote where codigo = " + std::to_string(p)), "90");
    EXPECT_EQ(veiculos(p), "4/2/XYZ9A88/-");
}

}  // namespace
