// The seat-count reservation (opened by Novo Contrato) and the adjustment dialog (opened by the
// packages screen's "Ajuste reserva", here directly): layouts, the balance checked as stored,
// the rows they write, and the holds a session leaves behind when it ends.
#include <gtest/gtest.h>

#include <memory>

#include "packages/ajuste_form.h"
#include "packages/reserva_form.h"
#include "session/main_module.h"
#include "tests/screens/contrato_screen.h"

using ui::testing::Driver;
using vtest::ContratoScreen;
using Texts = std::vector<std::string>;

namespace {

// What the opener of a dialog reads after it closed.
struct Closed {
    // Stays 0 while the dialog is open, since the opener counts only after the dialog's call has
    // returned. A test that expects 0 is therefore checking that a refusal kept the dialog on
    // screen.
    int times = 0;
    bool cancelado = false;
};

// What the contracts screen's Novo Contrato does with the dialog's result.
void openReserva(Driver& d, int pacote, std::int64_t saldo, std::shared_ptr<Closed> closed) {
    // The call inside waits until the dialog closes, yet openReserva comes back while it is still
    // open, so that the test can work the boxes. The lambda thus outlives this function's frame:
    // it captures by value and shares ownership of closed. A reference to a parameter would dangle
    // by the time the dialog closes.
    d.run([pacote, saldo, closed] {
        // No value means the dialog was left without a hold. A value of zero or less is a hold
        // that was written, so cancelado is false for it.
        const std::optional<std::int32_t> reservadas = packages::reservar(pacote, saldo);
        ++closed->times;
        closed->cancelado = !reservadas;
        // Only a positive count replaces the session's held count. After a cancel, a zero or a
        // negative quantity the previous value stays.
        if (reservadas && *reservadas > 0) session::UniMainModule()._qtde_reservas = *reservadas;
    });
}

// Works like openReserva, but the adjustment hands nothing back: only times tells that it closed,
// and cancelado keeps its default.
void openAjuste(Driver& d, int pacote, std::int64_t saldo, std::shared_ptr<Closed> closed) {
    d.run([pacote, saldo, closed] {
        packages::ajustarReserva(pacote, saldo);
        ++closed->times;
    });
}

// Reads the count through the driver, inside the session that d stands for, because
// UniMainModule() belongs to a session and several may be open in one test.
int qtdeReservas(Driver& d) { return d.get<int>([] { return session::UniMainModule()._qtde_reservas; }); }

TEST_F(ContratoScreen, ReservationDialogLayout) {
    auto d = session();
    auto closed = std::make_shared<Closed>();
    // No package is added for this test: the 12 shown below is simply the balance passed in. The
    // stored balance comes into play when Salvar is pressed.
    openReserva(*d, 0, 12, closed);
    ASSERT_EQ(d->topForm(), "TFormReserva");
    const auto& form = d->control("TFormReserva");
    // The fallbacks given to value() differ from what is expected (0 for the width, true for the
    // border, false for keyPreview), so a property that is missing fails the test instead of
    // passing by default.
    EXPECT_EQ(form.props.value("width", 0), 487);
    EXPECT_EQ(form.props.value("height", 0), 327);
    EXPECT_EQ(form.props.value("border", true), false);
    EXPECT_EQ(form.props.value("keyPreview", false), true);
    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 65);
    EXPECT_EQ(d->prop("UniContainerPanel1", "color"), "#009D4F");
    EXPECT_EQ(d->prop("UniContainerPanel1", "cls"), "header-custom");
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h3 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: Reserva ::</b></p>");
    EXPECT_EQ(d->prop("UniGroupBox1", "height"), 150);
    EXPECT_EQ(d->caption("UniLabel1"), "Vagas restantes :");
    EXPECT_EQ(d->caption("saldo"), "12");
    EXPECT_EQ(d->prop("saldo", "font").value("size", 0), 16);
    EXPECT_EQ(d->byLabel("Digite a quantidade para reservar:").name, "quantidade");
    EXPECT_EQ(d->prop("quantidade", "decimals"), 0);
    EXPECT_EQ(d->prop("quantidade", "alignment"), "right");
    EXPECT_EQ(d->prop("quantidade", "font").value("size", 0), 20);
    EXPECT_EQ(d->caption("UniLabel3"), "Para qtde negativas digite (-) antes da qtde");
    // The hint about negative quantities exists with its text but is hidden, although the box does
    // take them.
    EXPECT_FALSE(d->visible("UniLabel3"));
    EXPECT_EQ(d->prop("fechar", "width"), 228);
    EXPECT_EQ(d->prop("fechar", "cls"), "BotaoVermelho");
    EXPECT_EQ(d->prop("salvar", "cls"), "BotaoVerde");
    EXPECT_NE(d->caption("fechar").find("fa-close"), std::string::npos);
    EXPECT_NE(d->caption("fechar").find("Fechar"), std::string::npos);
    EXPECT_NE(d->caption("salvar").find("fa-save"), std::string::npos);
    EXPECT_NE(d->caption("salvar").find("Salvar"), std::string::npos);
    EXPECT_EQ(d->prop("UniContainerPanel2", "height"), 100);
    // The box is emptied whenever it gets the focus.
    d->type("quantidade", "5");
    // Delivers the typed 5 before the focus event, so that the empty text afterwards comes from
    // the clearing and not from a value that never arrived.
    d->flush();
    d->enter("quantidade");
    EXPECT_EQ(d->text("quantidade"), "");
    // Escape is Fechar: nothing written, nothing held.
    d->key("quantidade", 27);
    EXPECT_EQ(closed->times, 1);
    EXPECT_TRUE(closed->cancelado);
    EXPECT_EQ(scalar("select count(*) from reserva"), "0");
}

TEST_F(ContratoScreen, AHoldEqualToTheBalanceIsAcceptedAndShowsUnderEmAndamento) {
    const int p = addPacote("IGUAL", 5);
    addContrato(p, addCliente("ANA"), "A", 2);
    auto d = screen();
    filtrar(*d, p);
    // The last four counters are vacancies, sold, held and free: 5 - 2 - 0 = 3. The hold of 3 made
    // below moves them to 5, 2, 3 and 0.
    EXPECT_EQ(contadores(*d), "10|5|2|0|3");
    d->click("novo");
    ASSERT_EQ(d->topForm(), "TFormReserva");
    EXPECT_EQ(d->caption("saldo"), "3");
    d->enter("quantidade");
    d->type("quantidade", "3");
    d->click("salvar");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_FALSE(d->showing("TFormReserva"));
    EXPECT_EQ(qtdeReservas(*d), 3);
    // andamento gives the sum of the package's reservation rows, the number of those rows, and the
    // seats in holds still open: one row of 3, held by this session.
    EXPECT_EQ(andamento(p), "3|1|3");
    EXPECT_EQ(scalar("select concat_ws('|', data = current_date, usuario, quantidade) from reserva"), "1|2|3");
    EXPECT_EQ(contadores(*d), "10|5|2|3|0");
}

TEST_F(ContratoScreen, AHoldAboveTheFreshBalanceIsRefusedAndShowsIt) {
    const int p = addPacote("ACIMA", 10);
    auto d = screen();
    filtrar(*d, p);
    EXPECT_EQ(contadores(*d), "10|10|0|0|10");
    // Another seller holds 7 seats after this screen read its counters.
    addReserva(p, 7);
    d->click("novo");
    // The dialog opens with the 10 the screen had read, although only 3 seats are free by now. The
    // stale figure is replaced when Salvar checks the stored rows: 4 is above 10 - 7 = 3.
    EXPECT_EQ(d->caption("saldo"), "10");
    d->type("quantidade", "4");
    d->click("salvar");
    EXPECT_EQ(d->messageTexts(), Texts{"Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas"});
    EXPECT_EQ(d->topForm(), "TFormReserva");
    EXPECT_EQ(d->caption("saldo"), "3");
    EXPECT_EQ(d->focused(), "quantidade");
    // The refused 4 left no row: there is still only the other seller's 7, which addReserva wrote
    // without an open hold, hence the final 0.
    EXPECT_EQ(andamento(p), "7|1|0");
    // Seats are whole: 3,4 is refused by the box, and the 4 it held stays.
    d->clearMessages();
    d->type("quantidade", "3,4");
    d->flush();
    EXPECT_EQ(d->messageTexts(), Texts{"O valor digitado não é um número válido."});
    EXPECT_EQ(andamento(p), "7|1|0");
    d->type("quantidade", "3");
    d->click("salvar");
    EXPECT_FALSE(d->showing("TFormReserva"));
    // 3 equals the fresh balance and is accepted: 7 + 3 = 10 in two rows, of which only this
    // session's 3 are an open hold.
    EXPECT_EQ(andamento(p), "10|2|3");
    EXPECT_EQ(qtdeReservas(*d), 3);
}

TEST_F(ContratoScreen, ZeroAndNegativeHoldsAreWrittenButNotContinued) {
    const int p = addPacote("ZERO", 10);
    auto d = screen();
    filtrar(*d, p);
    for (const char* q : {"0", "-2"}) {
        SCOPED_TRACE(q);
        reservar(*d, q);
        EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
        // The contracts screen is the only form left: the reservation dialog closed and no
        // contract editor was opened, as it would be after a positive hold.
        EXPECT_EQ(d->forms(), Texts{"TFormContrato"});
        EXPECT_LE(qtdeReservas(*d), 0);
    }
    EXPECT_EQ(column("select quantidade from reserva order by id"), (Texts{"0", "-2"}));
    // Neither opened a hold for the session to release.
    EXPECT_EQ(scalar("select count(*) from reserva_aberta"), "0");
    EXPECT_EQ(d->get<std::size_t>([] { return session::UniMainModule().openHolds().size(); }), 0u);
    // The session ends before the rows are counted, so a release would show up as a further row.
    // The sum stays 0 - 2 = -2 in two rows.
    d.reset();
    EXPECT_EQ(andamento(p), "-2|2|0");
}

TEST_F(ContratoScreen, AnOverbookedPackageRefusesEveryHoldFromZeroUp) {
    const int p = addPacote("LOTADO", 3);
    addContrato(p, addCliente("ANA"), "A", 4);
    auto d = screen();
    filtrar(*d, p);
    // 3 vacancies less 4 sold leave -1, so even a hold of 0 is above the balance and is refused.
    EXPECT_EQ(contadores(*d), "10|3|4|0|-1");
    for (const char* q : {"0", "1", "5"}) {
        SCOPED_TRACE(q);
        // Drops the previous quantity's refusal. The text is the same each time, so without this
        // lastMessage could be satisfied by an old one.
        d->clearMessages();
        d->click("novo");
        d->type("quantidade", q);
        d->click("salvar");
        EXPECT_EQ(d->lastMessage(), "Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas");
        EXPECT_EQ(d->caption("saldo"), "-1");
        d->click("fechar");
        EXPECT_EQ(d->forms(), Texts{"TFormContrato"});
    }
    EXPECT_EQ(scalar("select count(*) from reserva"), "0");
}

TEST_F(ContratoScreen, FecharAfterARefusalWritesNothingAndLeavesTheHeldCountAsItWas) {
    const int p = addPacote("FECHA", 2);
    auto d = session();
    // 9 is a marker that no quantity typed here could produce, so finding it after Fechar proves
    // that the cancel did not touch the count. The name before :: is looked up as a namespace or
    // type only, so the fixture's own session() function does not get in the way.
    d->run([] { session::UniMainModule()._qtde_reservas = 9; });
    auto closed = std::make_shared<Closed>();
    openReserva(*d, p, 2, closed);
    d->type("quantidade", "3");
    d->click("salvar");
    EXPECT_EQ(d->lastMessage(), "Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas");
    d->click("fechar");
    EXPECT_EQ(closed->times, 1);
    EXPECT_TRUE(closed->cancelado);
    EXPECT_EQ(qtdeReservas(*d), 9);
    EXPECT_EQ(scalar("select count(*) from reserva"), "0");
    // Shown again it starts afresh: nothing held until Salvar holds.
    openReserva(*d, p, 2, closed);
    EXPECT_EQ(d->get<bool>([] { return packages::FormReserva()->reservado().has_value(); }), false);
    d->type("quantidade", "2");
    d->click("salvar");
    // Both openings share one Closed: times adds up to 2, while cancelado is overwritten by the
    // latest closing.
    EXPECT_EQ(closed->times, 2);
    EXPECT_FALSE(closed->cancelado);
    EXPECT_EQ(qtdeReservas(*d), 2);
}

TEST_F(ContratoScreen, AHoldTheSessionStillHasIsReleasedWhenTheSessionEnds) {
    const int p = addPacote("FIM DE SESSAO", 10);
    auto outra = screen();
    filtrar(*outra, p);
    reservar(*outra, "1");
    {
        // The inner block sets the lifetime of this session: d is destroyed at its closing brace,
        // and that is what ends the session and releases its hold.
        auto d = screen();
        filtrar(*d, p);
        reservar(*d, "4");
        // The two sessions hold 1 + 4 = 5 seats in two rows, all of them open.
        EXPECT_EQ(andamento(p), "5|2|5");
        EXPECT_EQ(scalar("select concat_ws('|', pacote = " + std::to_string(p) +
                         ", usuario, quantidade, length(processo), sessao > 0) from reserva_aberta where quantidade = 4"),
                  "1|2|4|32|1");
    }
    // Only that session's hold went back, once.
    EXPECT_EQ(andamento(p), "1|3|1");
    // A release adds an opposite row and leaves the original in place: 1 + 4 - 4 = 1 seat in three
    // rows. A second release of the same hold would show as another -4.
    EXPECT_EQ(column("select quantidade from reserva order by id"), (Texts{"1", "4", "-4"}));
    outra.reset();
    // The other session's end adds its -1: the sum returns to 0, with four rows kept and no hold
    // open.
    EXPECT_EQ(andamento(p), "0|4|0");
}

TEST_F(ContratoScreen, AdjustmentDialogLayout) {
    auto d = session();
    auto closed = std::make_shared<Closed>();
    openAjuste(*d, 5, 8, closed);
    ASSERT_EQ(d->topForm(), "TFormAjuste");
    const auto& form = d->control("TFormAjuste");
    EXPECT_EQ(form.props.value("width", 0), 487);
    EXPECT_EQ(form.props.value("height", 0), 327);
    EXPECT_EQ(form.props.value("border", true), false);
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h3 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: Ajuste de reserva ::</b></p>");
    EXPECT_EQ(d->caption("saldo"), "8");
    EXPECT_EQ(d->caption("UniLabel1"), "Vagas restantes :");
    EXPECT_EQ(d->byLabel("Aumentar:").name, "aumenta");
    EXPECT_EQ(d->byLabel("Diminuir:").name, "diminui");
    // Its red label is shown: every box has a label a person can read.
    EXPECT_TRUE(d->visible("UniLabel3"));
    EXPECT_EQ(d->caption("UniLabel3"), "Diminuir:");
    EXPECT_EQ(d->prop("UniLabel3", "font").value("color", ""), "#FF0000");
    EXPECT_EQ(d->prop("diminui", "font").value("color", ""), "#FF0000");
    EXPECT_EQ(d->prop("aumenta", "decimals"), 0);
    EXPECT_EQ(d->prop("fechar", "width"), 228);
    EXPECT_EQ(d->prop("fechar", "cls"), "BotaoVermelho");
    EXPECT_EQ(d->prop("salvar", "cls"), "BotaoVerde");
    EXPECT_EQ(d->text("aumenta"), "");
    EXPECT_EQ(d->text("diminui"), "");
    // Both boxes are emptied on focus, like the quantity box of the reservation dialog, so each is
    // filled, flushed and entered again.
    for (const char* box : {"aumenta", "diminui"}) {
        d->type(box, "4");
        d->flush();
        d->enter(box);
        EXPECT_EQ(d->text(box), "") << box;
    }
    d->key("aumenta", 27);
    // Escape also makes the adjustment call return, so it counts as a closing although no row was
    // written.
    EXPECT_EQ(closed->times, 1);
    EXPECT_EQ(scalar("select count(*) from reserva"), "0");
}

TEST_F(ContratoScreen, AdjustmentWritesOneRowEitherWayWithinTheVacanciesAndOneOperationAtATime) {
    // 10 vacancies, 3 held by an earlier adjustment: 7 free.
    const int p = addPacote("AJUSTE", 10);
    const char* semVagas = "Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas";
    const char* abaixo = "Atenção! A quantidade a diminuir deve ser menor ou igual a 3: são as vagas reservadas que "
                         "não pertencem a vendas em andamento.";
    // Empty strings stand for "nothing" in every field, never a null pointer: the loop
    // dereferences message, written and saldo to look at their first character.
    struct Case {
        const char* aumenta;
        const char* diminui;
        const char* message;  // empty: closes
        const char* written;  // the quantities written after the earlier 3
        const char* saldo;    // shown after a refusal
    };
    const std::vector<Case> cases = {
        {"3", "", "", "3", ""},
        {"", "2", "", "-2", ""},
        {"3", "2", "Atenção! Você deve fazer uma operação de cada vez.", "", ""},
        {"", "", "", "", ""},
        {"0", "0", "", "", ""},
        // Up to the free seats, and no further: the balance is never taken below zero.
        {"7", "", "", "7", ""},
        {"8", "", semVagas, "", "7"},
        // Down to nothing held, and no further: a negative ledger would sell past the vacancies.
        {"", "3", "", "-3", ""},
        {"", "4", abaixo, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.aumenta) + " / " + c.diminui);
        // Each case starts from the same ledger, a single row of 3. Rows left by the case before
        // would shift the limits of 7 up and 3 down.
        conn_->execute("delete from reserva");
        addReserva(p, 3);
        auto d = session();
        auto closed = std::make_shared<Closed>();
        // The balance passed in is 1, not the real 7, on purpose for the cases below: an increase
        // of 3 or 7 still goes through, and the refusal of 8 changes the caption to 7. The limit
        // therefore comes from the stored rows.
        openAjuste(*d, p, 1, closed);
        d->type("aumenta", c.aumenta);
        d->type("diminui", c.diminui);
        d->click("salvar");
        if (*c.message) {
            EXPECT_EQ(d->messageTexts(), Texts{c.message});
            // A refusal keeps the dialog open, so the opener is still waiting. Fechar below ends
            // that wait, and times is 1 after either branch.
            EXPECT_EQ(closed->times, 0);
            if (*c.saldo) {
                EXPECT_EQ(d->caption("saldo"), c.saldo);
            }
            d->click("fechar");
        } else {
            EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
        }
        EXPECT_EQ(closed->times, 1);
        // Expected ledger in order of id: a decrease of 2 gives "3,-2", while a refusal or an
        // empty operation leaves just "3".
        const std::string written = *c.written ? std::string("3,") + c.written : "3";
        EXPECT_EQ(scalar("select ifnull(group_concat(quantidade order by id), '') from reserva"), written);
        if (*c.written) {
            EXPECT_EQ(scalar("select concat_ws('|', pacote = " + std::to_string(p) +
                             ", usuario, data = current_date) from reserva order by id desc limit 1"),
                      "1|2|1");
        }
        // An adjustment is no hold of the session's: nothing goes back when it ends.
        d.reset();
        // Compared again after the session has ended, since a hold would have been given back at
        // that point by one more row.
        EXPECT_EQ(scalar("select ifnull(group_concat(quantidade order by id), '') from reserva"), written);
    }
}

TEST_F(ContratoScreen, AnAdjustmentLeavesTheSeatsOfSalesInProgressHeld) {
    const int p = addPacote("EM VENDA", 10);
    addReserva(p, 3);
    // A seller holds 2 for a contract being written.
    auto vendedor = screen();
    filtrar(*vendedor, p);
    reservar(*vendedor, "2");
    // The seller's contract editor must still be open, because it is what keeps the 2 seats as a
    // sale in progress while the adjustment is tried.
    ASSERT_EQ(vendedor->topForm(), "TForm_CadContrato");
    auto d = session();
    auto closed = std::make_shared<Closed>();
    openAjuste(*d, p, 5, closed);
    // 3 + 2 = 5 seats are held in all, so 4 would fit the total. It is refused because 2 of them
    // belong to the open sale, which leaves 5 - 2 = 3 that may be taken off.
    d->type("diminui", "4");
    d->click("salvar");
    EXPECT_EQ(d->messageTexts(), Texts{"Atenção! A quantidade a diminuir deve ser menor ou igual a 3: são as vagas "
                                       "reservadas que não pertencem a vendas em andamento."});
    // Clears the refusal so that the empty message list checked below speaks for the second Salvar
    // alone.
    d->clearMessages();
    d->type("diminui", "3");
    d->click("salvar");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    // 3 + 2 - 3 = 2 in three rows: what remains is exactly the seller's open hold.
    EXPECT_EQ(andamento(p), "2|3|2");
}

TEST_F(ContratoScreen, AnOverbookedPackageRefusesEveryHold) {
    // As an installation taken over may have left it: 6 held of 4 vacancies.
    const int p = addPacote("SOBRE-RESERVA", 4);
    addReserva(p, 6);
    auto s = screen();
    filtrar(*s, p);
    // 4 vacancies, none sold and 6 held leave -2, and so the 0 tried next is already too much.
    EXPECT_EQ(contadores(*s), "10|4|0|6|-2");
    reservar(*s, "0");
    EXPECT_EQ(s->lastMessage(), "Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas");
    EXPECT_EQ(s->caption("saldo"), "-2");
    // An increase of the adjustment is refused; a decrease brings the balance back.
    auto d = session();
    auto closed = std::make_shared<Closed>();
    openAjuste(*d, p, -2, closed);
    d->type("aumenta", "1");
    d->click("salvar");
    EXPECT_EQ(d->lastMessage(), "Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas");
    // The refused 1 is still in its box. It has to be emptied first, as both boxes filled would be
    // refused as two operations at once.
    d->type("aumenta", "");
    d->type("diminui", "2");
    d->click("salvar");
    EXPECT_EQ(closed->times, 1);
    // 6 - 2 = 4 held in two rows, which equals the 4 vacancies, so the balance is back at 0. The
    // last 0 shows that neither session has an open hold.
    EXPECT_EQ(andamento(p), "4|2|0");
}

}  // namespace
