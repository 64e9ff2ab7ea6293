// A package's departure and return on the packages screen: each a day and an hour, refused out
// of order or out of reason with nothing written, listed and sorted by departure, shown again
// when edited, and told in the package's history.
#include "tests/screens/pacote_screen.h"

#include "reports/historico.h"
#include "session/datas.h"

using vtest::PacoteScreen;
using Names = std::vector<std::string>;

namespace {

void datas(ui::testing::Driver& d, const std::string& saida, const std::string& hs, const std::string& retorno,
           const std::string& hr) {
    d.type("dtsaida", saida);
    d.type("hrsaida", hs);
    d.type("dtretorno", retorno);
    d.type("hrretorno", hr);
}

TEST_F(PacoteScreen, DepartureAndReturnAreRefusedOutOfOrderAndSavedListedAndSorted) {
    const int a = addPacote({.nome = "ARRAIAL"});
    addPacote({.nome = "BUZIOS"});
    addPacote({.nome = "CAMPOS"});
    conn_->execute("update pacote set saida = '2027-04-02 22:00' where pacote = 'CAMPOS'");
    const std::string before = tables();
    auto d = session();
    openFromMenu(*d);
    d->selectRow("gridPacote", 0);
    d->click("UniButton6");
    EXPECT_EQ(d->text("dtsaida"), "  /  /    ");
    EXPECT_EQ(d->text("hrsaida"), "");

    struct Case {
        const char *saida, *hs, *retorno, *hr, *message;
    };
    const std::vector<Case> cases = {
        {"10/03/2027", "07:30", "09/03/2027", "20:00",
         "Atenção! O retorno (09/03/2027 20:00) não pode ser antes da saída (10/03/2027 07:30)."},
        {"10/03/2027", "07:30", "10/03/2027", "07:00",
         "Atenção! O retorno (10/03/2027 07:00) não pode ser antes da saída (10/03/2027 07:30)."},
        {"", "", "12/03/2027", "18:00", "Atenção! Informe a saída do pacote antes do retorno."},
        {"", "07:30", "", "", "Atenção! Informe a data da saída junto com a hora."},
        {"10/03/2027", "25:10", "", "", "Atenção! A hora da saída \"25:10\" não é válida (use hh:mm)."},
        {"10/03/1999", "07:30", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saida);
        d->clearMessages();
        datas(*d, c.saida, c.hs, c.retorno, c.hr);
        d->click("UniButton3");
        // Out of the window of a trip's days: the shared rule's message.
        const std::string esperada =
            c.message ? c.message
                      : session::datas::recusa(*db::Date::make(1999, 3, 10), session::datas::vencimentos(db::Date::today()),
                                               "A data da saída");
        EXPECT_EQ(d->messageTexts(), (Names{esperada}));
        EXPECT_EQ(page(*d), 1);
        EXPECT_EQ(tables(), before);
    }
    // The same day and hour back and forth is a trip of no length, and an empty hour is midnight.
    d->clearMessages();
    datas(*d, "10/03/2027", "07:30", "12/03/2027", "");
    d->click("UniButton3");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(page(*d), 0);
    EXPECT_EQ(scalar("select concat_ws('|', saida, retorno) from pacote where codigo = " + std::to_string(a)),
              "2027-03-10 07:30:00|2027-03-12 00:00:00");
    EXPECT_EQ(d->column("gridPacote", "saida"), (Names{"10/03/2027 07:30", "", "02/04/2027 22:00"}));

    // By departure, the packages without one first; and the other way round.
    d->sort("gridPacote", "saida", true);
    EXPECT_EQ(names(*d), (Names{"BUZIOS", "ARRAIAL", "CAMPOS"}));
    d->sort("gridPacote", "saida", false);
    EXPECT_EQ(names(*d), (Names{"CAMPOS", "ARRAIAL", "BUZIOS"}));

    // Edited again, the boxes show what was saved; emptied, the package has no dates again.
    d->selectRow("gridPacote", rowOf(*d, "ARRAIAL"));
    d->click("UniButton6");
    EXPECT_EQ(d->text("dtsaida"), "10/03/2027");
    EXPECT_EQ(d->text("hrsaida"), "07:30");
    EXPECT_EQ(d->text("dtretorno"), "12/03/2027");
    EXPECT_EQ(d->text("hrretorno"), "00:00");
    datas(*d, "", "", "", "");
    d->click("UniButton3");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(scalar("select concat(isnull(saida), isnull(retorno)) from pacote where codigo = " + std::to_string(a)), "11");

    // The history tells both changes in Portuguese.
    std::vector<std::string> lidas;
    for (const db::Row& r : conn_->query("select id, momento, usuario, login, tabela, registro, contrato, pacote, acao, "
                                         "alteracoes from historico where tabela = 'pacote' and acao = 'alterado' and pacote = " +
                                         std::to_string(a) + " order by id")) {
        reports::EntradaHistorico e;
        e.tabela = r[4].value_or("");
        e.registro = std::stoi(r[5].value_or("0"));
        e.acao = r[8].value_or("");
        e.alteracoes = r[9].value_or("");
        const std::string texto = reports::descreveHistorico(e);
        lidas.push_back(texto.substr(texto.find(": ") + 2));
    }
    EXPECT_EQ(lidas, (Names{"saída de vazio para 10/03/2027 07:30; retorno de vazio para 12/03/2027 00:00",
                            "saída de 10/03/2027 07:30 para vazio; retorno de 12/03/2027 00:00 para vazio"}));
}

}  // namespace
