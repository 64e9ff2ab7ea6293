// Forms, plain controls, dialogs and the event path's safety checks, through the test driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/testing/driver.h"
#include "tests/server/ui_test_forms.h"

using ui::testing::Driver;
using ui::testing::DriverSetup;
using namespace uitest;

namespace {

// The tests here each build their own Driver from this setup, so no test sees what another typed
// or logged. formTeste() is named inside the callback, so it is not called here but when the
// driver runs mainForm.
DriverSetup firstScreen() {
    DriverSetup s;
    s.mainForm = [] { formTeste()->Show(); };
    return s;
}

}  // namespace

// Sends no event first: the values checked are those the driver holds right after the first screen
// is shown.
TEST(UiForms, FirstScreenArrivesWithItsLayoutCaptionsAndClasses) {
    Driver d(firstScreen());
    EXPECT_EQ(d.forms(), std::vector<std::string>{"TformTeste"});
    EXPECT_EQ(d.prop("UniContainerPanel1", "cls"), "header-custom");
    EXPECT_EQ(d.prop("UniContainerPanel1", "color"), "#009D4F");
    EXPECT_EQ(d.prop("UniLabel12", "html"), true);
    EXPECT_EQ(d.caption("btnMostrar"), "<i class=\"fa fa-info fa-2x\"></i><br> Mostrar");
    EXPECT_EQ(d.prop("btnMostrar", "cls"), "BotaoVerde");
    EXPECT_EQ(d.prop("botoes", "align"), "bottom");
    // Compared as a JSON array, so the number of margins counts as well as their values.
    EXPECT_EQ(d.prop("btnMostrar", "margins"), (ui::Json{3, 3, 3, 3}));
    EXPECT_EQ(d.prop("edtNome", "placeholder"), "Nome...");
    EXPECT_EQ(d.prop("edtSenha", "password"), true);
    EXPECT_EQ(d.focused(), "edtNome");
    // Accessible names: a label's text, a hint for a picture-only button.
    EXPECT_EQ(d.byLabel("Nome").name, "edtNome");
    EXPECT_EQ(d.byLabel("Limpar").name, "btnLimpar");
    // An input the screen did not name takes the label just before it.
    EXPECT_EQ(d.byLabel("Resultado da pesquisa").name, "edtResultado");
    // Both are checked because a disabled button must still be drawn; disabling is not hiding.
    EXPECT_FALSE(d.enabled("btnDesabilitado"));
    EXPECT_TRUE(d.visible("btnDesabilitado"));
    // The screen can walk its controls, as the seat map walks its seat buttons.
    EXPECT_EQ(d.get<int>([] {
        int buttons = 0;
        // dynamic_cast gives null for a control of another kind, so the comparison adds 1 for a
        // button, or a class derived from it, and 0 for the rest.
        for (ui::TUniControl* c : formTeste()->Components()) buttons += dynamic_cast<ui::TUniButton*>(c) != nullptr;
        return buttons;
    }),
              7);
}

TEST(UiForms, TypedValuesReachTheHandlerAsTheControlKeepsThem) {
    Driver d(firstScreen());
    d.type("edtNome", "maria da silva");
    d.click("btnMostrar");
    // Upper case holds on the server too.
    EXPECT_EQ(d.lastMessage(), "Olá, MARIA DA SILVA!");
    // Both entries are there although the test never closes the message: showing it does not hold
    // up the handler.
    EXPECT_EQ(d.get<std::vector<std::string>>([] { return formTeste()->log; }),
              (std::vector<std::string>{"mostrar", "depois da mensagem"}));
    EXPECT_EQ(d.get<std::string>([] { return formTeste()->edtNome->Text(); }), "MARIA DA SILVA");
}

TEST(UiForms, ATextLongerThanItsBoxTakesIsRefusedBeforeTheControlKeepsIt) {
    Driver d(firstScreen());
    struct Case {
        const char* box;
        std::string typed, message;
    };
    // Most lengths are one past the limit, such as 21 for 20 or 65 for 64. The megabyte of text
    // gets the same answer as 21 letters, and the date box answers with its own date message
    // instead of a length.
    const Case cases[] = {
        {"edtNome", std::string(21, 'a'), "O campo Nome aceita no máximo 20 caracteres."},  // its own maximum
        {"edtSenha", std::string(2001, 'a'), "O campo Senha aceita no máximo 2000 caracteres."},
        {"edtValor", std::string(65, '1'), "O campo Valor aceita no máximo 64 caracteres."},
        {"memo", std::string(2001, 'a'), "O campo Observação aceita no máximo 2000 caracteres."},
        {"edtNome", std::string(1024 * 1024, 'a'), "O campo Nome aceita no máximo 20 caracteres."},
        {"edtData", std::string(100, '1'), "Data inválida (use dd/mm/aaaa)."},
    };
    // The cases share one session, so old messages are cleared first, and the log must still be
    // empty at the end of each round: a click handled in one case would show in the later ones
    // too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        d.clearMessages();
        d.type(c.box, c.typed);
        d.click("btnMostrar");
        // The click is not handled, and the box keeps nothing of it.
        EXPECT_EQ(d.messageTexts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(d.get<std::vector<std::string>>([] { return formTeste()->log; }).empty());
        // The shortest text typed in the cases is 21 bytes, so a box that had kept its refused
        // text whole would reach the bound.
        EXPECT_LT(d.get<std::size_t>([&] {
                      const auto* box = dynamic_cast<const ui::EditBase*>(formTeste()->findByName(c.box));
                      return box ? box->Text().size() : 0;
                  }),
                  21u);
    }
    EXPECT_EQ(d.get<std::string>([] { return formTeste()->edtNome->Text() + formTeste()->memo->Text(); }), "");
    // Characters, not bytes: twenty accented letters are a name.
    d.clearMessages();
    // Five times three letters and a space is 20 characters but 30 bytes, since ç and ã take two
    // bytes each in UTF-8. It just fits, the accents are upper-cased too, and the last space is
    // kept.
    d.type("edtNome", "ção ção ção ção ção ");
    d.click("btnMostrar");
    EXPECT_EQ(d.lastMessage(), "Olá, ÇÃO ÇÃO ÇÃO ÇÃO ÇÃO !");
}

// The values are read back through each control's typed getter, after flush has sent what was
// typed; no button is clicked.
TEST(UiForms, NumberDateAndCheckValuesAreReadTyped) {
    Driver d(firstScreen());
    struct Case {
        std::string typed;
        double value;
    };
    // A dot groups thousands and a comma starts the decimals, so \"1.234,56\" is 1234.56. An empty
    // box reads as zero, not as an error.
    for (const Case& c : {Case{"1.234,56", 1234.56}, Case{"3", 3.0}, Case{"", 0.0}, Case{"-2,5", -2.5}}) {
        d.type("edtValor", c.typed);
        d.flush();
        EXPECT_DOUBLE_EQ(d.get<double>([] { return formTeste()->edtValor->Value(); }), c.value) << c.typed;
    }
    // The day comes first: 5/3/2024 is the 5th of March, shown padded in the box and read as
    // 2024-03-05 by iso().
    d.type("edtData", "5/3/2024");
    d.flush();
    EXPECT_EQ(d.text("edtData"), "05/03/2024");  // sent back as the box shows dates
    EXPECT_EQ(d.get<std::string>([] { return formTeste()->edtData->DateTime().iso(); }), "2024-03-05");
    // The bare mask, slashes with blanks around them, counts as no date: it is accepted and kept
    // as it is.
    d.type("edtData", "  /  /    ");
    d.flush();
    EXPECT_EQ(d.get<std::string>([] { return formTeste()->edtData->Text(); }), "  /  /    ");
    // The right shape but a day that does not exist. It is refused with an error, and the box
    // keeps the blank mask from the step before.
    d.type("edtData", "31/02/2024");
    d.flush();
    // Stops the test here when there is no message, since back() on an empty list is undefined.
    ASSERT_FALSE(d.messages().empty());
    EXPECT_EQ(d.messages().back().icon, "error");
    EXPECT_EQ(d.get<std::string>([] { return formTeste()->edtData->Text(); }), "  /  /    ");
    d.check("ckAtivo", false);
    EXPECT_FALSE(d.get<bool>([] { return formTeste()->ckAtivo->Checked(); }));
    d.selectItem("combo", 2);
    EXPECT_EQ(d.get<std::string>([] { return formTeste()->combo->Text(); }), "G");
}

TEST(UiForms, ANumberBoxHoldsANumberTypedTheBrazilianWayOrSaysSoAndKeepsNothing) {
    Driver d(firstScreen());
    struct Case {
        const char* typed;
        int places;
        const char* read;  // the number kept, or nullptr: refused
    };
    // A dot must be followed by full groups of three, so \"1.234\" is 1234 while \"1.5\" and
    // \"1234.567\" are refused. Decimals beyond the allowed places are refused, not rounded:
    // \"1,234\" with 2 places, \"1,5\" with 0. Outer blanks and a trailing comma are accepted;
    // signs other than one leading minus, exponents, hexadecimal and digits of other scripts are
    // not.
    const Case cases[] = {
        {"1.234,56", 2, "1234.56"}, {"1234,56", 2, "1234.56"}, {"1234", 2, "1234"}, {" -2,5 ", 2, "-2.5"},
        {"1.234.567", 2, "1234567"}, {"1.234", 2, "1234"}, {"0,05", 2, "0.05"}, {"12,", 2, "12"},
        {"1.000", 0, "1000"}, {"3", 0, "3"},
        {"1e15", 2, nullptr}, {"12a3", 2, nullptr}, {"1e3", 0, nullptr}, {"1,5", 0, nullptr}, {"1,234", 2, nullptr},
        {"1.5", 2, nullptr}, {"1.23,4", 2, nullptr}, {"1234.567", 2, nullptr}, {"1,2,3", 2, nullptr},
        {"--1", 2, nullptr}, {"1-", 2, nullptr}, {"+1", 2, nullptr}, {",5", 2, nullptr}, {"R$ 10", 2, nullptr},
        {"1 000", 2, nullptr}, {"0x10", 2, nullptr}, {"١٢", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from a known 7, so a refused text can be seen to leave the old number
        // alone. The returned 0 just gives get a value to hand back.
        d.get<int>([&] {
            formTeste()->edtValor->SetDecimalPrecision(c.places);
            formTeste()->edtValor->SetText("7");
            return 0;
        });
        d.clearMessages();
        d.type("edtValor", c.typed);
        d.flush();
        // Compared as decimal text, so the check is exact, with no floating-point rounding, and
        // shows that no zeros are padded on: \"1234\" stays \"1234\" with 2 places.
        const std::string kept = d.get<std::string>([] { return formTeste()->edtValor->DecimalValue().text(); });
        if (c.read) {
            EXPECT_TRUE(d.messageTexts().empty());
            EXPECT_EQ(kept, c.read);
        } else {
            EXPECT_EQ(d.messageTexts(), std::vector<std::string>{"O valor digitado não é um número válido."});
            EXPECT_EQ(kept, "7");
        }
    }
}

// The handler stops at the question and goes on with the number of the answer, 6 for yes and 7 for
// no. The second round runs in the same session, so the first question must be gone by then.
TEST(UiForms, WaitingQuestionReturnsSixOrSeven) {
    Driver d(firstScreen());
    for (const auto& [answer, shown] : std::vector<std::pair<int, std::string>>{{6, "sim"}, {7, "não"}}) {
        d.click("btnPerguntar");
        // An assertion, because the pointer is followed in the next lines.
        ASSERT_NE(d.question(), nullptr);
        EXPECT_EQ(d.question()->text, "Deseja continuar?");
        EXPECT_EQ(d.question()->icon, "question");
        EXPECT_EQ(d.question()->buttons, (std::vector<std::string>{"yes", "no"}));
        // While the question is open nothing else on the page takes input.
        d.click("btnMostrar");
        EXPECT_EQ(d.lastMessage(), "Deseja continuar?");
        d.answer(answer);
        EXPECT_EQ(d.caption("resultado"), shown);
    }
}

// The caption is already set before any answer, so this handler does not wait; the answer comes
// later through the callback, as the number 6.
TEST(UiForms, QuestionWithCallbackGoesOnAtOnce) {
    Driver d(firstScreen());
    d.click("btnPerguntarDepois");
    EXPECT_EQ(d.caption("resultado"), "perguntado");
    d.yes();
    EXPECT_EQ(d.caption("resultado"), "resposta 6");
}

// Follows waiting handlers nested in one another: the first form's handler waits for the modal
// form, which in turn asks a question and opens a third form. Input goes to what is on top, and
// closing that lets the handler below it go on.
TEST(UiForms, ModalStackTwoDeepWithAWaitingQuestionInside) {
    Driver d(firstScreen());
    d.type("edtNome", "ana");
    d.click("btnAbrir");
    EXPECT_EQ(d.forms(), (std::vector<std::string>{"TformTeste", "TformModal"}));
    EXPECT_EQ(d.text("edtModal"), "ANA");
    EXPECT_EQ(d.focused(), "edtModal");
    // The form below is covered: its buttons do nothing.
    d.send({{"type", "click"}, {"id", d.control("btnMostrar").id}});
    EXPECT_TRUE(d.messages().empty());

    d.click("btnPergunta");
    d.click("btnFechar");  // covered by the question: dropped
    EXPECT_TRUE(d.showing("TformModal"));
    d.yes();
    EXPECT_EQ(d.caption("info"), "Respondeu sim 1");

    d.click("btnTerceira");
    EXPECT_EQ(d.caption("info"), "Terceira aberta");
    EXPECT_EQ(d.topForm(), "TformTerceira");
    d.click("btnOk");  // the third form's own OK
    EXPECT_EQ(d.caption("info"), "Terceira: escolhida/1");
    EXPECT_EQ(d.topForm(), "TformModal");

    d.click("btnOk");  // mrOk closes the modal form; the waiting handler resumes
    EXPECT_EQ(d.forms(), std::vector<std::string>{"TformTeste"});
    // The 1 is the modal form's result, and the rest is the choice that the modal form got from
    // the third one.
    EXPECT_EQ(d.caption("resultado"), "voltou 1 escolhida/1");
}

// Answering the question first leaves a count and a changed caption in the modal form, which a
// form kept for reuse would still show at the second opening.
TEST(UiForms, AClosedFormIsFreedSoTheNextOpeningIsFresh) {
    Driver d(firstScreen());
    d.click("btnAbrir");
    d.click("btnPergunta");
    d.yes();
    d.key("edtModal", 27);  // Escape reaches the form's key handler, which closes it
    EXPECT_EQ(d.forms(), std::vector<std::string>{"TformTeste"});
    // Closed by Escape, the modal form gives 0, and with no third form opened nothing follows the
    // space.
    EXPECT_EQ(d.caption("resultado"), "voltou 0 ");
    d.click("btnAbrir");
    EXPECT_EQ(d.get<int>([] { return formModal()->respostas; }), 0);
    EXPECT_EQ(d.caption("info"), "Segunda janela");
}

TEST(UiForms, DisabledInvisibleAndCoveredControlsTakeNoEventsNorValues) {
    Driver d(firstScreen());
    const std::string disabled = d.control("btnDesabilitado").id;
    d.send({{"type", "click"}, {"id", disabled}});
    // An id that belongs to no control is dropped too, without ending the session.
    d.send({{"type", "click"}, {"id", "c99999"}});
    EXPECT_EQ(d.get<int>([] { return formTeste()->desabilitadoClicks; }), 0);

    d.run([] { formTeste()->edtNome->SetVisible(false); });
    // No event goes with this message, just a value for the hidden box, so it shows that values
    // are checked apart from events.
    d.send(nlohmann::json(), {{d.control("edtNome").id, "INVISIVEL"}});
    EXPECT_EQ(d.get<std::string>([] { return formTeste()->edtNome->Text(); }), "");

    // The same button counts its click once enabled, so the zero above came from its state and not
    // from a handler that was never attached.
    d.run([] { formTeste()->btnDesabilitado->SetEnabled(true); });
    d.click("btnDesabilitado");
    EXPECT_EQ(d.get<int>([] { return formTeste()->desabilitadoClicks; }), 1);
}

TEST(UiForms, ErrorInAHandlerIsShownAndTheSessionGoesOn) {
    Driver d(firstScreen());
    d.click("btnErro");
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0].icon, "error");
    // The text as it was thrown, shown as text, with the ticket of its log line.
    EXPECT_THAT(d.messages()[0].text, ::testing::MatchesRegex("Falha de teste: <b>texto</b> \\(ocorrência [0-9A-F]{8}\\)"));
    d.type("edtNome", "ok");
    d.click("btnMostrar");
    EXPECT_EQ(d.lastMessage(), "Olá, OK!");
}

// The key numbers are the usual key codes: 13 is Enter and 27 is Escape.
TEST(UiForms, KeysEscapeReachesTheFormHandlerAndMouseEventsTheLabel) {
    Driver d(firstScreen());
    // Enter moves on in the order the screen made its controls, skipping those Tab skips.
    d.key("edtNome", 13);
    EXPECT_EQ(d.focused(), "edtSenha");
    d.key("edtCpf", 13);
    EXPECT_EQ(d.focused(), "edtData");
    d.key("edtNome", 27);
    EXPECT_EQ(d.caption("resultado"), "Escape");
    d.mouseEnter("rodape");
    EXPECT_EQ(d.prop("rodape", "font")["bold"], true);
    d.mouseLeave("rodape");
    EXPECT_EQ(d.prop("rodape", "font")["bold"], false);
}

TEST(UiForms, RunScriptOpensOnlyAddressesInANewWindow) {
    Driver d(firstScreen());
    d.click("btnSite");
    EXPECT_EQ(d.opened(), std::vector<std::string>{"https://www.example.com/"});
    struct Case {
        std::string script;
        bool ok;
    };
    // Either kind of quote is accepted around the address. The last case has the right call but a
    // javascript: address, so the scheme is checked as well as the shape of the script.
    for (const Case& c : {Case{"window.open('http://a.example/x');", true}, Case{"alert(1)", false},
                          Case{"window.open(\"javascript:alert(1)\")", false}}) {
        bool ok = d.get<bool>([&] {
            try {
                ui::RunScript(c.script);
                return true;
            } catch (const std::invalid_argument&) {
                return false;
            }
        });
        EXPECT_EQ(ok, c.ok) << c.script;
    }
}

TEST(UiForms, AnAddressQuotedByJsStringOpensAsItIs) {
    Driver d(firstScreen());
    // The addresses hold what could break a script literal: both quotes, a backslash at the very
    // end, a closing script tag, a line feed and U+2028, a line separator. The last string is
    // split before \"fim\" because f is a hexadecimal digit and would otherwise be read as part of
    // the \\xA8 escape.
    const std::vector<std::string> addresses = {
        "http://www.example.com/", "https://a.example/?q=\"x\"&r='y'", "http://a.example/c:\\dir\\",
        "http://a.example/</script><b>", "http://a.example/linha\nnova", "https://ex.example/ação\xE2\x80\xA8" "fim"};
    for (const std::string& url : addresses) {
        const std::string literal = ui::jsString(url);
        // Nothing in the literal can end it early, end the line or close a script element.
        EXPECT_EQ(literal.find_first_of("<>\n'", 0), std::string::npos) << literal;
        // The search starts past the opening quote, so the first quote found must be the closing
        // one. A quote inside the address therefore has to be written without the quote character
        // itself; a backslash before it would not pass.
        EXPECT_EQ(literal.find('"', 1), literal.size() - 1) << literal;
        d.run([&] { ui::RunScript("window.open(" + literal + ")"); });
    }
    // The addresses come back unescaped and in the order they were opened, so RunScript undoes
    // exactly what jsString wrote.
    EXPECT_EQ(d.opened(), addresses);
    // Three scripts that are not one complete literal: an expression after the address, a
    // backslash that escapes the closing quote so the text never ends, and a raw line break inside
    // the quotes.
    for (const std::string bad : {"window.open(\"http://a.example/\" + x)", "window.open(\"http://a.example/\\\")",
                                  "window.open(\"http://a\nb.example/\")"}) {
        EXPECT_THROW(d.run([&] { ui::RunScript(bad); }), std::invalid_argument) << bad;
    }
}

// Changes made in one run are sent together: \"x\" is replaced by \"y\" before anything leaves,
// and setting a caption to the text it already has sends nothing.
TEST(UiForms, OnlyChangedPropertiesTravel) {
    Driver d(firstScreen());
    d.run([] {
        formTeste()->resultado->SetCaption("x");
        formTeste()->resultado->SetCaption("y");
        formTeste()->btnMostrar->SetCaption(formTeste()->btnMostrar->Caption());  // unchanged
    });
    int sets = 0;
    for (const auto& op : d.lastOps())
        if (op["op"] == "set") {
            ++sets;
            // Compares the whole props object, so a further property sent along would fail here.
            EXPECT_EQ(op["props"], (nlohmann::json{{"caption", "y"}}));
        }
    EXPECT_EQ(sets, 1);
}

TEST(UiForms, ControlsAddedToAShownFormTakeTheirHandlersAndTimerTicks) {
    Driver d(firstScreen());
    // A button made while the form shows, its handler given after it reached the page; a timer.
    d.run([] {
        auto* f = formTeste();
        // The handlers keep the form's plain pointer, which holds because the controls are made on
        // that same form.
        ui::make<ui::TUniButton>(f, "btnNovo")->caption("Novo")->onClick([f] { f->log.push_back("novo"); });
        ui::make<ui::TUniTimer>(f, "relogio")->interval(500)->onTimer([f] { f->log.push_back("tique"); });
    });
    std::vector<std::string> events;
    for (const auto& op : d.lastOps())
        if (op["op"] == "set" && op["props"].contains("ev"))
            for (const auto& e : op["props"]["ev"]) events.push_back(e.get<std::string>());
    EXPECT_EQ(events, (std::vector<std::string>{"click", "timer"}));
    EXPECT_EQ(d.prop("relogio", "interval"), 500);
    d.click("btnNovo");
    // The driver sends the tick itself, so the test does not wait out the 500 milliseconds.
    d.timer("relogio");
    EXPECT_EQ(d.get<std::vector<std::string>>([] { return formTeste()->log; }),
              (std::vector<std::string>{"novo", "tique"}));
    // A timer switched off takes no ticks.
    d.run([] { static_cast<ui::TUniTimer*>(formTeste()->findByName("relogio"))->SetEnabled(false); });
    // The tick is sent all the same, as one already on its way from the page would be; the log
    // staying at two entries shows that it was dropped.
    d.timer("relogio");
    EXPECT_EQ(d.get<std::size_t>([] { return formTeste()->log.size(); }), 2u);
}
