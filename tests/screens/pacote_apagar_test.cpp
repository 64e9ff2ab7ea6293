// Deleting packages: asked first; an inactive package and one that any contract sells are
// refused after the Yes; an active package without contracts goes with its payment options in
// one transaction. And the other buttons of the list: the report, the spreadsheet, the
// adjustment, and the picker's double click.
#include "tests/screens/pacote_screen.h"

#include <chrono>
#include <thread>

#include "packages/pacote_form.h"
#include "reports/relatorio_form.h"
#include "session/main_module.h"

using vtest::PacoteScreen;
using Names = std::vector<std::string>;

namespace {

// The refusals come first and share one snapshot of the tables, so a refusal that wrote anything
// would show at once. The accepted delete comes last because it changes that state.
TEST_F(PacoteScreen, DeletingAsksFirstAndRefusesInactiveAndSoldPackages) {
    const int livre = addPacote({.nome = "A LIVRE"});
    addOpcao(livre, 1, "A VISTA", "100.00");
    addOpcao(livre, 2, "2X", "110.00");
    const int inativo = addPacote({.nome = "B INATIVO", .ativo = "N"});
    addOpcao(inativo, 1, "A VISTA", "100.00");
    const int vendido = addPacote({.nome = "C VENDIDO"});
    addOpcao(vendido, 1, "A VISTA", "100.00");
    // Only a cancelled contract, and no passengers: still a contract of the package.
    addContrato(vendido, 0, "C");
    const int outro = addPacote({.nome = "D OUTRO"});
    addOpcao(outro, 1, "FICA", "1.00");
    auto d = session();
    openFromMenu(*d);
    // The false leaves "Somente Ativos" unchecked; otherwise B INATIVO would not be listed and
    // could not be selected.
    search(*d, "", false);
    ASSERT_EQ(names(*d), (Names{"A LIVRE", "B INATIVO", "C VENDIDO", "D OUTRO"}));
    const std::string before = tables();

    // One press of Apagar: the row, the answer given (6 is Yes, 7 is No) and the messages that
    // must follow the question. An empty list means that nothing more is said, as after a No.
    struct Case {
        const char* nome;
        int answer;
        std::vector<std::string> messages;
    };
    const std::vector<Case> refused = {
        {"A LIVRE", 7, {}},
        {"B INATIVO", 7, {}},
        {"B INATIVO", 6, {"O registro não está ativo e não pode ser excluído"}},
        {"C VENDIDO", 6, {"O pacote possui contratos e não pode ser excluído."}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.nome) + (c.answer == 6 ? " Sim" : " Não"));
        d->clearMessages();
        d->selectRow("gridPacote", rowOf(*d, c.nome));
        d->click("UniButton7");
        const ui::testing::Message* q = d->question();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->text, "Tem certeza que deseja excluir o registro?");
        EXPECT_EQ(q->title, "Excluír");
        d->answer(c.answer);
        std::vector<std::string> shown = d->messageTexts();
        // The question is itself among the messages, and q was asserted above, so there is a first
        // entry to remove.
        shown.erase(shown.begin());  // the question
        EXPECT_EQ(shown, c.messages);
        EXPECT_EQ(tables(), before);
        // rowOf gives -1 for a name that is not listed.
        EXPECT_NE(rowOf(*d, c.nome), -1);
    }

    // Its other bus and its boarding point go with it; another package's stay.
    for (int p : {livre, outro})
        conn_->execute("insert into pacote_onibus (pacote, modelo_onibus, numero_onibus) values (" + std::to_string(p) +
                       ", 3, 2)");
    conn_->execute("insert into local_embarque (pacote, ordem, local) values (" + std::to_string(livre) + ", 1, 'PRAÇA')");
    d->clearMessages();
    d->selectRow("gridPacote", rowOf(*d, "A LIVRE"));
    d->click("UniButton7");
    d->yes();
    EXPECT_EQ(d->messages().size(), 1u);  // the question only
    EXPECT_EQ(names(*d), (Names{"B INATIVO", "C VENDIDO", "D OUTRO"}));
    EXPECT_EQ(scalar("select count(*) from pacote where codigo = " + std::to_string(livre)), "0");
    EXPECT_EQ(scalar("select count(*) from forma_pacote where pacote = " + std::to_string(livre)), "0");
    // Five options were added and the two of A LIVRE went with it, which leaves one each for the
    // other three packages.
    EXPECT_EQ(scalar("select count(*) from forma_pacote"), "3");
    // The count and the owner are read together: one row is left, and it belongs to D OUTRO.
    EXPECT_EQ(scalar("select concat(count(*), '/', min(pacote)) from pacote_onibus"), "1/" + std::to_string(outro));
    EXPECT_EQ(scalar("select count(*) from local_embarque"), "0");
}

// A contract being sold while the package is deleted: the delete waits for the sale and then
// sees its contract, so no contract is ever left with its package gone.
TEST_F(PacoteScreen, ADeleteWaitsForAContractBeingSoldAndThenRefuses) {
    const int a = addPacote({.nome = "DISPUTADO"});
    addOpcao(a, 1, "A VISTA", "100.00");
    auto d = session();
    openFromMenu(*d);
    // A second connection with an open transaction plays the other user. Its inserted contract
    // stays uncommitted and locked until the commit below.
    db::Connection seller(fresh_->settings());
    seller.execute("start transaction");
    seller.execute("insert into contrato (pacote, cliente, data, valor, status, usuario) values (" + std::to_string(a) +
                   ", 1, current_date, 100, 'A', 7)");
    d->click("UniButton7");
    // The Yes does not return while the delete waits for the lock, so it is given on a thread of
    // its own. This thread has to stay free to watch the wait and then commit the sale.
    std::thread answer([&] { d->yes(); });
    // The delete waits on the sale's row.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < until) {
        // Looks in the server's process list for the delete's locking read of contrato. The
        // pattern is anchored at "select codigo", so this query, which begins with "select count",
        // does not find itself. It is repeated every 5 ms for up to 20 seconds.
        waiting = scalar("select count(*) from information_schema.processlist where db = '" + fresh_->settings().name +
                         "' and info like 'select codigo from contrato%for update'") == "1";
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An EXPECT and not an ASSERT: leaving the test here would destroy a thread that is still
    // joinable, which ends the whole program. The commit and the join have to run even when no
    // wait was seen.
    EXPECT_TRUE(waiting);
    // The commit comes before the join because the other thread is waiting for this very lock.
    seller.execute("commit");
    answer.join();
    EXPECT_EQ(d->lastMessage(), "O pacote possui contratos e não pode ser excluído.");
    // The package, its option and the sold contract are all still there, one of each.
    EXPECT_EQ(scalar("select concat((select count(*) from pacote), '|', (select count(*) from forma_pacote), '|', "
                     "(select count(*) from contrato))"),
              "1|1|1");
}

// The failure is made inside the database, at the delete of the package row itself. If the options
// were deleted outside the same transaction they would be missing from the second snapshot.
TEST_F(PacoteScreen, AFailedDeleteLeavesThePackageAndItsOptions) {
    const int a = addPacote({.nome = "FICA"});
    addOpcao(a, 1, "A VISTA", "100.00");
    // SQLSTATE 45000 is the general code for an error raised by a trigger. Its text has to reach
    // the user, so the test looks for it within the message.
    conn_->execute("create trigger recusa_pacote before delete on pacote for each row "
                   "signal sqlstate '45000' set message_text = 'exclusão recusada'");
    const std::string before = tables();
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton7");
    d->yes();
    EXPECT_NE(d->lastMessage().find("exclusão recusada"), std::string::npos) << d->lastMessage();
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(names(*d), (Names{"FICA"}));
}

// Row numbers start at 0, so row 1 is B SEGUNDO. Choosing the second row tells the current package
// apart from merely the first one.
TEST_F(PacoteScreen, ImprimirRelatorioShowsTheCurrentPackagesReport) {
    addPacote({.nome = "A PRIMEIRO"});
    const int b = addPacote({.nome = "B SEGUNDO"});
    auto d = session();
    openFromMenu(*d);
    d->selectRow("gridPacote", 1);
    d->click("UniButton9");
    ASSERT_EQ(d->topForm(), "Tform_relatorio");
    // The report form keeps the request it was opened with; reading it back shows which package
    // and which report were asked for, without reading the document.
    EXPECT_EQ(d->get<int>([] { return reports::form_relatorio()->pedido()->pacote; }), b);
    EXPECT_EQ(d->get<bool>([] { return reports::form_relatorio()->pedido()->relatorio == reports::Relatorio::Pacote; }),
              true);
    EXPECT_NE(d->prop("frame", "url").get<std::string>(), "");
    // This is the report form's own UniButton10, which closes it. The list has a button of the
    // same name that opens the adjustment, so the click depends on which form is on top.
    d->click("UniButton10");
    EXPECT_EQ(d->topForm(), "TformPacote");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}

TEST_F(PacoteScreen, GerarPlanilhaSendsTheCurrentPackagesPassengers) {
    addPacote({.nome = "A PRIMEIRO"});
    const int b = addPacote({.nome = "B SEGUNDO"});
    addContrato(b, 2);
    auto d = session();
    openFromMenu(*d);
    d->selectRow("gridPacote", 1);
    d->click("UniButton11");
    ASSERT_EQ(d->downloads().size(), 1u);
    // The download takes the package's name in small letters: B SEGUNDO becomes "b segundo.csv".
    EXPECT_EQ(d->downloads()[0].name, "b segundo.csv");
    EXPECT_EQ(d->lastMessage(), "Arquivo gerado com sucesso!");
}

TEST_F(PacoteScreen, AjusteReservaOpensTheAdjustmentWithTheBalanceAndSearchesAgainAfter) {
    const int a = addPacote({.nome = "AJUSTE"});
    addReserva(a, 2);
    auto d = session();
    openFromMenu(*d);
    ASSERT_EQ(d->column("gridPacote", "andamento"), (std::vector<std::string>{"2"}));
    d->click("UniButton10");
    ASSERT_EQ(d->topForm(), "TFormAjuste");
    // The package has 40 vacancies and 2 are on hold, so the adjustment opens with a balance of
    // 38.
    EXPECT_EQ(d->caption("saldo"), std::to_string(40 - 2));
    d->type("aumenta", "3");
    d->click("salvar");
    EXPECT_EQ(d->topForm(), "TformPacote");
    // The 2 held before and the 3 added make 5. The sum is compared and not the rows, so it does
    // not matter how the adjustment stores its part.
    EXPECT_EQ(scalar("select sum(quantidade) from reserva where pacote = " + std::to_string(a)), "5");
    // The list was searched again: the new hold shows.
    EXPECT_EQ(d->column("gridPacote", "andamento"), (std::vector<std::string>{"5"}));
}

// The same double click is tried in both modes. First the form is a plain screen and the row opens
// for editing; then _pesquisando is set and the row is handed back to the caller.
TEST_F(PacoteScreen, AsAPickerADoubleClickHandsBackTheRowAndOtherwiseEdits) {
    addPacote({.nome = "A PRIMEIRO"});
    const int b = addPacote({.nome = "B SEGUNDO"});
    auto d = session();
    openFromMenu(*d);
    d->dblclickRow("gridPacote", 1);
    EXPECT_EQ(page(*d), 1);
    EXPECT_EQ(d->text("UniDBEdit1"), "B SEGUNDO");
    // Cancelar leaves the edit panel and Fechar closes the form, so that it can be opened again as
    // a picker.
    d->click("UniButton4");
    d->click("UniButton1");

    struct Picked {
        int result = -1, codigo = -1;
        std::string nome;
    };
    // Static, so that the two lambdas can write to it without capturing anything. The -1 values
    // cannot be mistaken for a result if the callback does not run.
    static Picked picked;
    d->run([] {
        packages::formPacote()->_pesquisando = true;
        // The callback runs when the form closes, at the double click further down. It reads the
        // chosen code and name from the form that sent the result.
        packages::formPacote()->ShowModal([](ui::TUniForm* sender, int result) {
            auto* f = static_cast<packages::TformPacote*>(sender);
            picked = {result, f->_codigo, f->_nome};
        });
    });
    d->dblclickRow("gridPacote", 1);
    EXPECT_FALSE(d->showing("TformPacote"));
    EXPECT_EQ(picked.result, ui::mrOk);
    EXPECT_EQ(picked.codigo, b);
    EXPECT_EQ(picked.nome, "B SEGUNDO");
}

}  // namespace
