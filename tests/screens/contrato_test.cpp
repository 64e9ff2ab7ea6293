// The contracts screen through the test driver: its look, the counters against the rows, the
// list and its colours, what acts before and after Filtrar, and Cancelar and Reabrir acting on
// the contract as stored.
#include <gtest/gtest.h>

#include "contracts/contrato_form.h"
#include "contracts/poltronas_form.h"
#include "reports/relatorio_form.h"
#include "session/main_module.h"
#include "tests/screens/contrato_screen.h"
#include "tests/screens/shell_screens.h"

using Json = nlohmann::json;
using ui::testing::Driver;
using vtest::ContratoScreen;
using Texts = std::vector<std::string>;

namespace {

// Nothing is inserted or filtered here, so the counters and the list are checked in their opening
// state. Captions are compared as exact HTML, spaces and line breaks included.
TEST_F(ContratoScreen, LayoutCaptionsAndLook) {
    auto d = screen();
    ASSERT_EQ(d->topForm(), "TFormContrato");
    EXPECT_EQ(d->prop("TFormContrato", "caption"), " :: Controle de venda de pacotes  ::");
    EXPECT_EQ(d->prop("TFormContrato", "maximized"), true);
    EXPECT_EQ(d->prop("TFormContrato", "border"), false);
    EXPECT_EQ(d->prop("TFormContrato", "keyPreview"), true);
    EXPECT_EQ(d->prop("TFormContrato", "color"), "#FFFFFF");
    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 65);
    EXPECT_EQ(d->prop("UniContainerPanel1", "color"), "#009D4F");
    EXPECT_EQ(d->prop("UniContainerPanel1", "cls"), "header-custom");
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h2 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: Pacotes ::</b></p>");
    EXPECT_EQ(d->prop("UniContainerPanel2", "height"), 96);
    EXPECT_EQ(d->prop("UniGroupBox1", "width"), 554);
    EXPECT_EQ(d->prop("UniGroupBox1", "border"), false);
    EXPECT_EQ(d->caption("UniLabel1"), "Selecione o pacote de viagem");
    EXPECT_EQ(d->caption("mostrarcancelados"), "Mostrar cancelados");
    EXPECT_FALSE(d->checked("mostrarcancelados"));
    EXPECT_EQ(d->prop("combopacotes", "width"), 525);
    EXPECT_EQ(d->byLabel("Selecione o pacote de viagem").name, "combopacotes");
    EXPECT_EQ(d->caption("UniLabel10"), "...");

    // What is expected of one button of the bar; `colour` holds the style class that colours it,
    // not a colour value.
    struct Button {
        const char* name;
        const char* caption;
        const char* colour;
        int width;
    };
    // Five of the captions have a space after the line break and the first two have none; the
    // comparison is exact, so the difference counts.
    for (const Button& b : std::vector<Button>{
             {"filtrar", "<i class=\"fa fa-filter fa-2x\"></i><br>Filtrar", "BotaoCinza", 90},
             {"novo", "<i class=\"fa fa-plus fa-2x\"></i><br>Novo Contrato", "BotaoAzulEscuro", 95},
             {"imprimir", "<i class=\"fa fa-print fa-2x\"></i><br> Imprimir", "BotaoVerde", 90},
             {"poltronas", "<i class=\"fa fa-bus fa-2x\"></i><br> Poltronas", "BotaoLaranja", 90},
             {"Cancelar", "<i class=\"fa fa-close fa-2x\"></i><br> Cancelar", "BotaoVermelho", 90},
             {"reabrir", "<i class=\"fa fa-unlock fa-2x\"></i><br> Reabrir", "BotaoAmarelo", 90},
             {"fechar", "<i class=\"fa fa-sign-out fa-2x\"></i><br> Fechar", "BotaoCinza", 90},
         }) {
        EXPECT_EQ(d->caption(b.name), b.caption) << b.name;
        EXPECT_EQ(d->prop(b.name, "cls"), b.colour) << b.name;
        EXPECT_EQ(d->prop(b.name, "width"), b.width) << b.name;
        // A font without a colour reads as an empty string and fails the comparison with the
        // button's name, instead of throwing.
        EXPECT_EQ(d->prop(b.name, "font").value("color", ""), "#FFFFFF") << b.name;
    }
    // The bar, left to right.
    const auto& bar = d->control("UniContainerPanel2").children;
    Texts names;
    // The bar holds its children as ids, so each one is matched against the ids of the named
    // controls. The names come out in the bar's own order, and a child outside the list is passed
    // over.
    for (const auto& id : bar)
        for (const std::string n : {"UniGroupBox1", "filtrar", "novo", "imprimir", "poltronas", "Cancelar", "reabrir", "fechar"})
            if (d->control(n).id == id) names.push_back(n);
    EXPECT_EQ(names, (Texts{"UniGroupBox1", "filtrar", "novo", "imprimir", "poltronas", "Cancelar", "reabrir", "fechar"}));

    EXPECT_EQ(d->prop("UniContainerPanel3", "height"), 27);
    EXPECT_EQ(d->caption("UniLabel2"), "Mínimo de pessoas: ");
    EXPECT_EQ(d->caption("UniLabel5"), "Total Vagas:");
    EXPECT_EQ(d->caption("UniLabel8"), "Vendidos:");
    EXPECT_EQ(d->caption("UniLabel7"), "Em andamento:");
    EXPECT_EQ(d->caption("UniLabel13"), "Saldo:");
    EXPECT_EQ(contadores(*d), "0|0|0|0|0");
    // The fallback is the opposite of the expected value, so a font that says nothing about bold
    // fails here.
    EXPECT_EQ(d->prop("UniLabel14", "font").value("bold", false), true);

    EXPECT_EQ(d->titles("UniDBGrid1"), (Texts{"Situação", "Contrato", "Data", "Cliente", "Celular", "Operador",
                                              "Forma pagto", "Valor", "Pago", "Doc", "Finalizado", "Ônibus",
                                              "Num veículo"}));
    std::vector<int> widths;
    for (const auto& c : d->prop("UniDBGrid1", "columns")) widths.push_back(c.value("width", 0));
    // One width per column, in the order of the titles above: 64 belongs to Situação and 95 to
    // Valor. Moving a column means changing both lists.
    EXPECT_EQ(widths, (std::vector<int>{64, 74, 100, 226, 124, 96, 227, 95, 35, 35, 97, 300, 97}));
    for (const auto& c : d->prop("UniDBGrid1", "columns")) {
        // A column that leaves the property out counts as not sortable, so only one that turns
        // sorting on fails.
        EXPECT_FALSE(c.value("sortable", false)) << c.dump();
        if (c.value("field", "") == "valor") {
            EXPECT_EQ(c.value("titleAlign", ""), "right") << c.dump();
        }
    }
    EXPECT_EQ(d->prop("UniDBGrid1", "loadText"), "Carregando dados...");  // the platform's default, in Portuguese
    EXPECT_EQ(d->total("UniDBGrid1"), 0);

    // The footer: the maker and the version, bold while pointed at, the maker's site on a click.
    EXPECT_EQ(d->caption("UniLabel3").rfind("Desenvolvido por KAMBRIX - Versão: ", 0), 0u);
    // The label has to be bold under the pointer and plain again after it leaves. The second check
    // falls back to true, so a missing value cannot pass for plain.
    d->mouseEnter("UniLabel3");
    EXPECT_EQ(d->prop("UniLabel3", "font").value("bold", false), true);
    d->mouseLeave("UniLabel3");
    EXPECT_EQ(d->prop("UniLabel3", "font").value("bold", true), false);
    d->click("UniLabel3");
    ASSERT_EQ(d->opened().size(), 1u);
    // Only the beginning of the address is compared, which shows that a web page was opened
    // without fixing which one.
    EXPECT_EQ(d->opened()[0].rfind("http", 0), 0u);

    // Escape closes it; so does Fechar.
    d->key("UniDBGrid1", 27);
    EXPECT_FALSE(d->showing("TFormContrato"));
    // Escape has just closed the screen, so it is shown again before the Fechar button can be
    // tried.
    d->run([] { contracts::FormContrato()->ShowModal(); });
    d->click("fechar");
    EXPECT_FALSE(d->showing("TFormContrato"));
}

// Takes the real way in, through the login and the main menu, where the other tests set the
// session's user directly. The shell is given a name of its own and its own user, so the login
// does not depend on the rows of this fixture.
TEST_F(ContratoScreen, TheMenusContratosButtonOpensItForEveryUser) {
    vtest::ShellScreens shell("contratos_menu");
    shell.addUser("VENDEDOR", "2", "S", "N");
    auto d = shell.open();
    vtest::signIn(*d, "VENDEDOR", "2");
    d->click("contratos");
    EXPECT_EQ(d->forms(), (Texts{"TMainForm", "TFormContrato"}));
    // The screen opens for an ordinary user too, with reopening switched off.
    EXPECT_FALSE(d->enabled("reabrir"));
    d->key("UniDBGrid1", 27);
    EXPECT_EQ(d->forms(), Texts{"TMainForm"});
}

// Goes through three states in order: box empty, package chosen, package filtered. The buttons
// answer with a message in the first, do nothing in the second and work on the chosen package in
// the third.
TEST_F(ContratoScreen, OnlyActivePackagesAreOfferedAndNothingActsBeforeTheFirstFiltrar) {
    const int a = addPacote("BAHIA", 40, 10, "S", "Praias");
    addPacote("INATIVO", 40, 10, "N");
    const int c = addPacote("AMAZONAS", 20);
    addContrato(a, addCliente("ANA"), "A", 2);
    auto d = screen(true);
    Texts offered;
    // The second element of each item is the text shown. AMAZONAS was inserted last and is offered
    // first, so the box is sorted by name and not by code.
    for (const auto& item : d->prop("combopacotes", "items")) offered.push_back(item[1].get<std::string>());
    EXPECT_EQ(offered, (Texts{"AMAZONAS", "BAHIA"}));
    EXPECT_TRUE(d->prop("combopacotes", "key").is_null());

    // With the box empty: the Part's messages.
    d->click("filtrar");
    d->click("novo");
    d->click("imprimir");
    EXPECT_EQ(d->messageTexts(), (Texts{"Selecione um pacote para continuar!", "Selecione o pacote para continuar!",
                                        "Selecione o pacote para continuar!"}));
    d->clearMessages();

    // A package chosen but not filtered: nothing acts yet.
    d->selectKey("combopacotes", a);
    // The clicks are sent without a message, a new form or a held seat as a result, which the four
    // checks below confirm one by one.
    for (const char* b : {"novo", "imprimir", "poltronas", "Cancelar", "reabrir"}) d->click(b);
    d->dblclickRow("UniDBGrid1", 0);
    EXPECT_EQ(d->forms(), Texts{"TFormContrato"});
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(contadores(*d), "0|0|0|0|0");
    EXPECT_EQ(scalar("select count(*) from reserva"), "0");

    d->click("filtrar");
    EXPECT_EQ(d->total("UniDBGrid1"), 1);
    // 40 seats less the 2 passengers of ANA's contract, with nothing held, leave 38.
    EXPECT_EQ(contadores(*d), "10|40|2|0|38");
    EXPECT_EQ(d->caption("UniLabel10"), "Praias");
    EXPECT_EQ(d->get<int>([] { return session::UniMainModule()._pacote_selecionado; }), a);
    (void)c;
}

// The balance is seats less passengers less held seats, and it is neither cut off at zero nor
// limited to the seats offered.
TEST_F(ContratoScreen, CountersArePassengersOfContractsNotCancelledAndHeldSeats) {
    // A package, what is sold and held in it, and the counter line it should show. `what` names
    // the case in a failure and also serves as the package's description.
    struct Case {
        const char* what;
        int vagas, minimo;
        std::vector<std::pair<std::string, int>> contratos;  // status, passengers
        std::vector<int> reservas;
        const char* shown;  // minimo|vagas|vendidos|andamento|saldo
    };
    // In the second case 3 + 2 passengers make 5, the cancelled contract's 4 are ignored, the
    // holds 5 - 2 make 3, and 40 - 5 - 3 = 32. The third gives 4 - 5 - 1 = -2, and the last 10 - 1
    // + 3 = 12.
    const std::vector<Case> cases = {
        {"nothing sold or held", 46, 30, {}, {}, "30|46|0|0|46"},
        {"passengers, not contracts; cancelled left out", 40, 10, {{"A", 3}, {"F", 2}, {"C", 4}, {"A", 0}}, {5, -2},
         "10|40|5|3|32"},
        {"more sold and held than offered", 4, 2, {{"A", 3}, {"F", 2}}, {1}, "2|4|5|1|-2"},
        {"holds adjusted below zero free seats", 10, 1, {{"A", 1}}, {-3}, "1|10|1|-3|12"},
    };
    // The rows of earlier cases stay in the tables, so from the second case on a count that
    // ignored the package would come out too high.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int pacote = addPacote(std::string("P ") + c.what, c.vagas, c.minimo, "S", c.what);
        for (const auto& [status, n] : c.contratos) addContrato(pacote, addCliente("CLIENTE"), status, n);
        for (int r : c.reservas) addReserva(pacote, r);
        auto d = screen();
        filtrar(*d, pacote);
        EXPECT_EQ(contadores(*d), c.shown);
        EXPECT_EQ(d->caption("UniLabel10"), c.what);
        // The counters are the database's, read in one statement.
        const std::string sql = d->get<std::string>([] { return session::UniMainModule().qcontrato.sql(); });
        EXPECT_NE(sql.find("where contrato.pacote = :pacote"), std::string::npos);
    }
}

// Three captions in turn: blank before the first Filtrar, the stored date and time in
// day/month/year order, and a fixed text for a package whose departure is null. Going from the
// dated package to the other also shows that the old date does not linger.
TEST_F(ContratoScreen, TheFilteredPackagesDepartureStandsBesideItsDescription) {
    const int comData = addPacote("COM DATA", 40);
    const int semData = addPacote("SEM DATA", 40);
    conn_->execute("update pacote set saida = '2027-07-09 21:30' where codigo = " + std::to_string(comData));
    auto d = screen();
    EXPECT_EQ(d->caption("lbsaida"), "");
    filtrar(*d, comData);
    EXPECT_EQ(d->caption("lbsaida"), "Saída: 09/07/2027 21:30");
    filtrar(*d, semData);
    EXPECT_EQ(d->caption("lbsaida"), "Saída: a definir");
}

// Choosing in the box and filtering are separate steps, and seats are held for the filtered
// package until the next Filtrar. Two packages with different sizes and clients make it plain
// which one was used.
TEST_F(ContratoScreen, FiltrarIsNeededBeforeAChangedPackageBoxActs) {
    const int a = addPacote("A", 10), b = addPacote("B", 20);
    addContrato(a, addCliente("DO A"), "A", 1);
    addContrato(b, addCliente("DO B"), "A", 2);
    auto d = screen();
    filtrar(*d, a);
    EXPECT_EQ(d->column("UniDBGrid1", "nome"), Texts{"DO A"});
    d->selectKey("combopacotes", b);
    EXPECT_EQ(d->column("UniDBGrid1", "nome"), Texts{"DO A"});
    EXPECT_EQ(contadores(*d), "10|10|1|0|9");
    // Novo Contrato holds seats of the package filtered, not of the one in the box.
    reservar(*d, "2");
    // One ledger row of 2 seats and 2 open holds, in the package listed; the one in the box has no
    // rows.
    EXPECT_EQ(andamento(a), "2|1|2");
    EXPECT_EQ(andamento(b), "0|0|0");
    // Once the contract editor closes, Filtrar runs: now with the package in the box.
    d->click("fechar");
    d->yes();
    // The sum falls to 0 while the rows rise to 2: the seats are given back by a second row of -2,
    // and the first is not deleted.
    EXPECT_EQ(andamento(a), "0|2|0");
    EXPECT_EQ(d->column("UniDBGrid1", "nome"), Texts{"DO B"});
    // Package B now: 20 seats less 2 passengers leave 18.
    EXPECT_EQ(contadores(*d), "10|20|2|0|18");
}

// Returning from the viewer or from the finance screen reads the list again with the package and
// the cancelled setting of the last Filtrar. Both controls are changed beforehand, so reading the
// box would show DO B, and reading the check box would add CANCELADO DO A.
TEST_F(ContratoScreen, ImprimirAndFinanceiroReadAgainTheListOfTheLastFiltrarNotWhatTheBoxShowsNow) {
    const int a = addPacote("A", 10), b = addPacote("B", 20);
    const int doA = addContrato(a, addCliente("DO A"), "A", 1);
    addContrato(a, addCliente("CANCELADO DO A"), "C", 1);
    addContrato(b, addCliente("DO B"), "A", 2);
    auto d = screen();
    filtrar(*d, a);
    // The box and the check box changed, Filtrar not pressed.
    d->selectKey("combopacotes", b);
    d->check("mostrarcancelados", true);
    d->selectRow("UniDBGrid1", 0);
    d->click("imprimir");
    ASSERT_EQ(d->topForm(), "Tform_relatorio");
    // Closing the viewer finishes the contract, so the single row now reads Finalizado and stays
    // the current one.
    d->click("UniButton10");
    EXPECT_EQ(d->column("UniDBGrid1", "nome"), Texts{"DO A"});
    EXPECT_EQ(d->column("UniDBGrid1", "stuacao"), Texts{"Finalizado"});
    EXPECT_EQ(d->currentRow("UniDBGrid1"), 0);
    // Finishing a contract does not change the seats: one passenger sold out of 10 still leaves 9.
    EXPECT_EQ(contadores(*d), "10|10|1|0|9");
    d->click("financeiro");
    ASSERT_EQ(d->topForm(), "TFormFinanceiro");
    d->click("fechar");
    EXPECT_EQ(d->column("UniDBGrid1", "nome"), Texts{"DO A"});
    EXPECT_EQ(contadores(*d), "10|10|1|0|9");
    // Novo Contrato still holds seats of the package listed.
    EXPECT_EQ(d->get<int>([] { return session::UniMainModule()._pacote_selecionado; }), a);
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(doA)), "F");
    // Filtrar takes the box as it is now.
    d->click("filtrar");
    // The cancelled setting applies from here as well, but package B has no cancelled contract, so
    // one row is listed.
    EXPECT_EQ(d->column("UniDBGrid1", "nome"), Texts{"DO B"});
}

// One contract of each status, the open one with an amount above a thousand, so that the number
// format shows too: 1234.50 is listed as 1.234,50.
TEST_F(ContratoScreen, CancelledRowsListedOnlyWhenAskedInLightRedFinishedInGrey) {
    const int p = addPacote("LISTA", 30);
    const int aberto = addContrato(p, addCliente("ABERTO", "(11) 9999-0000"), "A", 1, "1234.50");
    const int finalizado = addContrato(p, addCliente("FINALIZADO"), "F", 1);
    const int cancelado = addContrato(p, addCliente("CANCELADO"), "C", 1);
    auto d = screen();
    filtrar(*d, p);
    EXPECT_EQ(d->column("UniDBGrid1", "codigo"), (Texts{std::to_string(aberto), std::to_string(finalizado)}));
    EXPECT_EQ(d->column("UniDBGrid1", "stuacao"), (Texts{"Aberto", "Finalizado"}));
    EXPECT_EQ(d->column("UniDBGrid1", "valor"), (Texts{"1.234,50", "100,00"}));
    EXPECT_EQ(d->column("UniDBGrid1", "data"), (Texts{"01/03/2024", "01/03/2024"}));
    EXPECT_EQ(d->column("UniDBGrid1", "data_finalizado"), (Texts{"", "02/03/2024"}));
    EXPECT_EQ(d->column("UniDBGrid1", "celular"), (Texts{"(11) 9999-0000", ""}));
    EXPECT_EQ(d->column("UniDBGrid1", "login"), (Texts{"VENDEDOR", "VENDEDOR"}));
    // Several columns are checked because the colour belongs to the whole row. The open contract
    // has no colour of its own.
    for (const char* field : {"stuacao", "nome", "valor", "numero_onibus"}) {
        EXPECT_EQ(d->fontColor("UniDBGrid1", 0, field), "") << field;
        EXPECT_EQ(d->fontColor("UniDBGrid1", 1, field), "#808080") << field;
    }

    // Ticking the box acts at the next Filtrar only.
    d->check("mostrarcancelados", true);
    EXPECT_EQ(d->total("UniDBGrid1"), 2);
    d->click("filtrar");
    ASSERT_EQ(d->total("UniDBGrid1"), 3);
    const Texts codes = d->column("UniDBGrid1", "codigo");
    // The row is looked up by code, so the test does not depend on where the list puts the
    // cancelled contract.
    const auto row = static_cast<int>(std::find(codes.begin(), codes.end(), std::to_string(cancelado)) - codes.begin());
    EXPECT_EQ(d->column("UniDBGrid1", "stuacao")[static_cast<std::size_t>(row)], "Cancelado");
    for (const char* field : {"stuacao", "codigo", "nome", "descmodeloonibus"})
        EXPECT_EQ(d->fontColor("UniDBGrid1", row, field), "#FF8080") << field;
    // Cancelled contracts are not counted as sold.
    EXPECT_EQ(contadores(*d), "10|30|2|0|28");
}

// Runs through refusal, answering no, answering yes, and cancelling again. Cancelling removes the
// contract's seat rows and leaves its passengers, which the counters then skip because of the
// status.
TEST_F(ContratoScreen, CancelarIsRefusedOnAFinishedContractAndOtherwiseFreesTheSeats) {
    const int p = addPacote("CANCELA", 30);
    const int aberto = addContrato(p, addCliente("ABERTO"), "A", 3);
    const int finalizado = addContrato(p, addCliente("FINALIZADO"), "F", 2);
    addReserva(p, 2);
    // Seats 5 and 6 go to the open contract and 7 to the finished one, so the seat left at the end
    // shows that only the cancelled contract's were removed.
    conn_->execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values (" +
                   std::to_string(aberto) + ", 5, 0, " + std::to_string(p) + ", 1), (" + std::to_string(aberto) +
                   ", 6, 0, " + std::to_string(p) + ", 1), (" + std::to_string(finalizado) + ", 7, 0, " +
                   std::to_string(p) + ", 1)");
    auto d = screen();
    filtrar(*d, p);
    // 30 seats less 3 + 2 passengers less 2 held leave 23.
    EXPECT_EQ(contadores(*d), "10|30|5|2|23");

    d->selectRow("UniDBGrid1", 1);
    d->click("Cancelar");
    EXPECT_EQ(d->messageTexts(), Texts{"O contrato já se encontra encerrado e não pode ser excluido!"});
    // The finished contract is turned down before the question, so there is nothing to answer yes
    // to.
    EXPECT_EQ(d->question(), nullptr);
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(finalizado)), "F");
    d->clearMessages();

    d->selectRow("UniDBGrid1", 0);
    d->click("Cancelar");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, "Deseja cancelar o registro selecionado?");
    EXPECT_EQ(d->question()->icon, "question");
    d->no();
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(aberto)), "A");

    // Answering no left the same row current, so the click needs no new selection.
    d->click("Cancelar");
    d->yes();
    EXPECT_EQ(scalar("select concat_ws('|', status, ifnull(data_finalizado, 'NULL')) from contrato where codigo = " +
                     std::to_string(aberto)),
              "C|NULL");
    // Its seats are free again; its passengers and the holds stay as they were.
    EXPECT_EQ(column("select poltrona from modeloonibus_contrato order by poltrona"), Texts{"7"});
    EXPECT_EQ(scalar("select count(*) from cliente_contrato where contrato = " + std::to_string(aberto)), "3");
    // The third figure is 0 because addReserva writes no open hold; the sum and the row count are
    // those from before the cancelling.
    EXPECT_EQ(andamento(p), "2|1|0");
    // Listed again without it, and counted without it.
    EXPECT_EQ(d->column("UniDBGrid1", "codigo"), Texts{std::to_string(finalizado)});
    // The 3 passengers leave the count, so 2 sold and 2 held leave 26 of 30.
    EXPECT_EQ(contadores(*d), "10|30|2|2|26");
    // Questions are recorded among the messages: one from the click answered no, one from the
    // click answered yes.
    EXPECT_EQ(d->messageTexts(), Texts(2, "Deseja cancelar o registro selecionado?"));

    // A cancelled contract listed with the others is asked about again and stays cancelled.
    filtrar(*d, p, true);
    const Texts codes = d->column("UniDBGrid1", "codigo");
    d->selectRow("UniDBGrid1", static_cast<int>(std::find(codes.begin(), codes.end(), std::to_string(aberto)) - codes.begin()));
    d->click("Cancelar");
    d->yes();
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(aberto)), "C");
}

// The status is changed between the question and the answer. The list still says Aberto when the
// question appears, so a handler that trusted the listed row would cancel a finished contract and
// free its seat.
TEST_F(ContratoScreen, CancelarActsOnTheStoredStatusNotOnTheListedOne) {
    const int p = addPacote("CORRIDA", 30);
    const int contrato = addContrato(p, addCliente("IMPRESSO AGORA"), "A", 2);
    conn_->execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values (" +
                   std::to_string(contrato) + ", 9, 0, " + std::to_string(p) + ", 1)");
    auto d = screen();
    filtrar(*d, p);
    EXPECT_EQ(d->column("UniDBGrid1", "stuacao"), Texts{"Aberto"});
    d->click("Cancelar");
    ASSERT_NE(d->question(), nullptr);
    // Another session prints it and closes the viewer while this one asks.
    conn_->execute("update contrato set status = 'F', data_finalizado = current_date where codigo = " +
                   std::to_string(contrato));
    d->yes();
    EXPECT_EQ(d->lastMessage(), "O contrato já se encontra encerrado e não pode ser excluido!");
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(contrato)), "F");
    // The seat row is still there, so the refusal comes without any part of the cancelling being
    // done.
    EXPECT_EQ(scalar("select count(*) from modeloonibus_contrato"), "1");
    // The list shows what is stored now.
    EXPECT_EQ(d->column("UniDBGrid1", "stuacao"), Texts{"Finalizado"});
}

// Needs a supervisor, since the button is disabled for other users, and needs the cancelled
// contracts listed so that each status has a row to select.
TEST_F(ContratoScreen, ReabrirReopensOnlyAFinishedContract) {
    const int p = addPacote("REABRE", 30);
    const int aberto = addContrato(p, addCliente("A ABERTO"), "A", 1);
    const int finalizado = addContrato(p, addCliente("B FINALIZADO"), "F", 1);
    const int cancelado = addContrato(p, addCliente("C CANCELADO"), "C", 1);
    auto d = screen(true);
    EXPECT_TRUE(d->enabled("reabrir"));
    filtrar(*d, p, true);
    const Texts codes = d->column("UniDBGrid1", "codigo");
    // The codes are read once and the positions used again after the reopening. That works because
    // the list includes cancelled contracts and keeps its order when a status changes.
    const auto rowOf = [&](int codigo) {
        return static_cast<int>(std::find(codes.begin(), codes.end(), std::to_string(codigo)) - codes.begin());
    };
    d->selectRow("UniDBGrid1", rowOf(aberto));
    d->click("reabrir");
    d->selectRow("UniDBGrid1", rowOf(cancelado));
    d->click("reabrir");
    EXPECT_EQ(d->messageTexts(), (Texts{"O contrato já se encontra em aberto.",
                                        "O contrato encontra se cancelado e não pode ser reaberto."}));
    // Both refusals come as plain messages and leave no question waiting.
    EXPECT_EQ(d->question(), nullptr);
    d->clearMessages();

    d->selectRow("UniDBGrid1", rowOf(finalizado));
    d->click("reabrir");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, "Deseja reabrir o registro selecionado?");
    d->no();
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(finalizado)), "F");
    d->click("reabrir");
    d->yes();
    // Reopening clears the finishing date along with the status, so the row looks like a contract
    // that was never finished.
    EXPECT_EQ(scalar("select concat_ws('|', status, ifnull(data_finalizado, 'NULL')) from contrato where codigo = " +
                     std::to_string(finalizado)),
              "A|NULL");
    EXPECT_EQ(d->messageTexts(), Texts(2, "Deseja reabrir o registro selecionado?"));
    EXPECT_EQ(d->column("UniDBGrid1", "stuacao")[static_cast<std::size_t>(rowOf(finalizado))], "Aberto");
}

// The counterpart of the cancelling race: the listed row says Finalizado and the question is
// asked, but at yes the stored status is already C. The message is the one for a cancelled
// contract, and the status stays as the other session left it.
TEST_F(ContratoScreen, ReabrirActsOnTheStoredStatus) {
    const int p = addPacote("REABRE CORRIDA", 30);
    const int contrato = addContrato(p, addCliente("CANCELADO NO MEIO"), "F", 1);
    auto d = screen(true);
    filtrar(*d, p, true);
    d->click("reabrir");
    ASSERT_NE(d->question(), nullptr);
    // Another session reopened and cancelled it meanwhile.
    conn_->execute("update contrato set status = 'C', data_finalizado = null where codigo = " + std::to_string(contrato));
    d->yes();
    EXPECT_EQ(d->lastMessage(), "O contrato encontra se cancelado e não pode ser reaberto.");
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(contrato)), "C");
}

// Goes past the page twice: first a click message for the disabled button, then a direct call of
// the handler. The contract is finished and listed, so for a supervisor the same click would bring
// up the question.
TEST_F(ContratoScreen, ReabrirIsDisabledForOrdinaryUsersAndACraftedClickChangesNothing) {
    const int p = addPacote("SO SUPERVISOR", 30);
    const int contrato = addContrato(p, addCliente("FINALIZADO"), "F", 1);
    auto d = screen(false);
    EXPECT_FALSE(d->enabled("reabrir"));
    // The button is greyed out and not hidden, so ordinary users still see it.
    EXPECT_TRUE(d->visible("reabrir"));
    filtrar(*d, p);
    // A click the page would never send: dropped by the platform.
    d->send(Json{{"type", "click"}, {"id", d->control("reabrir").id}});
    // And the handler itself, run directly, refuses an ordinary user.
    d->run([] { contracts::FormContrato()->reabrirClick(); });
    EXPECT_EQ(d->question(), nullptr);
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(contrato)), "F");
}

// The package filtered has no contracts, while another package has an open one. Reopening stays
// silent and cancelling still asks, so the open contract shows whether a yes without a current row
// reaches anything.
TEST_F(ContratoScreen, AnEmptyListReopensNothingAndCancelAsksButChangesNothing) {
    const int p = addPacote("VAZIO", 30);
    const int outro = addContrato(addPacote("OUTRO", 5), addCliente("DE OUTRO PACOTE"), "A", 1);
    auto d = screen(true);
    filtrar(*d, p);
    EXPECT_EQ(d->total("UniDBGrid1"), 0);
    d->click("reabrir");
    EXPECT_EQ(d->question(), nullptr);
    d->click("Cancelar");
    ASSERT_NE(d->question(), nullptr);
    d->yes();
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(outro)), "A");
    d->click("poltronas");
    d->click("imprimir");
    d->dblclickRow("UniDBGrid1", 0);
    // The seat map, the report and the double click have no row to work on, so the contracts
    // screen remains the only form.
    EXPECT_EQ(d->forms(), Texts{"TFormContrato"});
}

// Picks the second row, so that a map opened for the first contract would fail. The number of
// passengers, 3, also differs from the first contract's 1.
TEST_F(ContratoScreen, PoltronasOpensTheSeatMapOfTheCurrentContract) {
    const int p = addPacote("MAPA", 30);
    addContrato(p, addCliente("PRIMEIRO"), "A", 1);
    const int segundo = addContrato(p, addCliente("SEGUNDO"), "A", 3);
    auto d = screen();
    filtrar(*d, p);
    d->selectRow("UniDBGrid1", 1);
    d->click("poltronas");
    ASSERT_EQ(d->topForm(), "TForm_poltronas");
    // The values are read from the form inside the session, as the screen handed them over.
    EXPECT_EQ(d->get<int>([] { return contracts::Form_poltronas()->contrato; }), segundo);
    EXPECT_EQ(d->get<int>([] { return contracts::Form_poltronas()->pacote; }), p);
    EXPECT_EQ(d->get<int>([] { return contracts::Form_poltronas()->passageiros; }), 3);
    // No seat rows were stored, so the first seat is announced as free.
    EXPECT_EQ(d->byLabel("Poltrona 01, livre").name, "UniBitBtn1");
    d->key("TForm_poltronas", 27);
    EXPECT_EQ(d->topForm(), "TFormContrato");
}

// The second of two open contracts is printed. Afterwards the first must still be Aberto, which
// shows that closing the viewer finishes the printed contract and not its neighbour.
TEST_F(ContratoScreen, ImprimirOpensTheReportViewerForTheCurrentContract) {
    const int p = addPacote("IMPRIME", 30);
    addContrato(p, addCliente("PRIMEIRO"), "A", 1);
    const int segundo = addContrato(p, addCliente("SEGUNDO"), "A", 1);
    auto d = screen();
    filtrar(*d, p);
    d->selectRow("UniDBGrid1", 1);
    d->click("imprimir");
    ASSERT_EQ(d->topForm(), "Tform_relatorio");
    // Taken while the viewer is still open, because the request belongs to that form.
    EXPECT_EQ(d->get<int>([] { return reports::form_relatorio()->pedido()->contrato; }), segundo);
    d->click("UniButton10");
    EXPECT_EQ(d->topForm(), "TFormContrato");
    // Closing the viewer finished it, and the list, read again, says so.
    EXPECT_EQ(scalar("select status from contrato where codigo = " + std::to_string(segundo)), "F");
    EXPECT_EQ(d->column("UniDBGrid1", "stuacao"), (Texts{"Aberto", "Finalizado"}));
}

// 120 contracts fill two pages of 50 and a third of 20. They have no passengers, which keeps the
// setup to one insert per contract.
TEST_F(ContratoScreen, APackageOfManyContractsIsReadByThePageAndImprimirKeepsTheContractOfALaterPage) {
    const int p = addPacote("GRANDE", 200);
    const int cliente = addCliente("MUITOS CONTRATOS");
    Texts codes;
    for (int i = 0; i < 120; ++i) codes.push_back(std::to_string(addContrato(p, cliente, "A", 0)));
    auto d = screen();
    filtrar(*d, p);
    EXPECT_EQ(d->total("UniDBGrid1"), 120);
    // The grid's page only is read, in the contracts' numbers' order.
    EXPECT_EQ(d->get<std::size_t>([] { return session::UniMainModule().qcontrato.recordCount(); }), 50u);
    EXPECT_EQ(d->column("UniDBGrid1", "codigo"), Texts(codes.begin(), codes.begin() + 50));
    // Pages count from 0, so page 2 is the third and holds the rows from 100 to 119.
    d->gotoPage("UniDBGrid1", 2);
    EXPECT_EQ(d->column("UniDBGrid1", "codigo"), Texts(codes.begin() + 100, codes.end()));

    // Rows are numbered across the whole list, not within the page: 105 is the sixth row of the
    // third page.
    d->selectRow("UniDBGrid1", 105);
    d->click("imprimir");
    ASSERT_EQ(d->topForm(), "Tform_relatorio");
    EXPECT_EQ(std::to_string(d->get<int>([] { return reports::form_relatorio()->pedido()->contrato; })), codes[105]);
    d->click("UniButton10");
    // The list read again still has that contract current, on its page, finished now.
    EXPECT_EQ(d->topForm(), "TFormContrato");
    EXPECT_EQ(d->total("UniDBGrid1"), 120);
    EXPECT_EQ(d->page("UniDBGrid1"), 2);
    // Finishing the contract makes the list load again, and without restoring the position the
    // user would land on the first page.
    EXPECT_EQ(d->currentRow("UniDBGrid1"), 105);
    // column() returns the shown page alone, so row 105 is found at 105 - 100 = 5.
    EXPECT_EQ(d->column("UniDBGrid1", "stuacao")[5], "Finalizado");
}

}  // namespace
