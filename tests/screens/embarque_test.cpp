// The check-in at the bus door, opened from the contracts screen: marks and undos stored at once
// with the user and the database's time, a second mark changing nothing, two tablets seeing each
// other's marks at the next timer tick, the counters, cancelled contracts left out, the search,
// and the lists printed from it and from the packages screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "contracts/embarque_form.h"
#include "packages/pacote_form.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/reports/pdf_reader.h"
#include "tests/screens/contrato_screen.h"

namespace {

using ui::testing::Driver;
using Texts = std::vector<std::string>;

// Every test starts with one package holding three passengers to board: two in the open contract
// and one in the finished contract, which is why the counters begin at 0 and 3. The cancelled
// contract and the contract of another package are there to be left out, so a leak of either shows
// up as a wrong count.
class EmbarqueTest : public vtest::ContratoScreen {
protected:
    void SetUp() override {
        ContratoScreen::SetUp();
        // Several tests count the rows of the whole table with no filter, so marks left from
        // earlier would break them.
        conn_->execute("delete from embarque");
        pacote_ = addPacote("APARECIDA", 46);
        const int maria = addCliente("MARIA", "(11) 90000-0001");
        const int jose = addCliente("JOSÉ", "");
        aberto_ = addContrato(pacote_, maria, "A", 2);
        finalizado_ = addContrato(pacote_, jose, "F", 1);
        cancelado_ = addContrato(pacote_, jose, "C", 1);
        outro_ = addContrato(addPacote("OUTRO", 10), maria, "A", 1);
        // The second passenger of the open contract becomes the one the tests act on. The accented
        // name is unique, so codigo() can find it, and the punctuated documents give the search
        // something to strip. The first passenger keeps the name PASSAGEIRO 1, which the finished
        // contract's passenger also has.
        conn_->execute("update cliente_contrato set nome = 'JOÃO CONCEIÇÃO', rg = '12.345.678-9', cpf = '390.533.447-05' "
                       "where contrato = " + std::to_string(aberto_) + " and nome = 'PASSAGEIRO 2'");
        // A name of its own lets the tests look for this passenger and prove the absence.
        conn_->execute("update cliente_contrato set nome = 'ANA CANCELADA' where contrato = " + std::to_string(cancelado_));
        // The finished contract gets seat 3 and the open one only seat 9, although it has two
        // passengers. The lower seat belongs to the contract created later, so seat order and
        // creation order differ, and the manifest has one passenger without a seat to report.
        conn_->execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values (" +
                       std::to_string(finalizado_) + ", 3, 0, " + std::to_string(pacote_) + ", 1), (" +
                       std::to_string(aberto_) + ", 9, 0, " + std::to_string(pacote_) + ", 1)");
    }

    // A session with the check-in screen open, as the contracts screen's Embarque opens it.
    std::unique_ptr<Driver> tablet(bool supervisor = false) {
        auto d = screen(supervisor);
        // The filter has to come before the click: the contracts screen does not open the check-in
        // for a package that is not filtered yet.
        filtrar(*d, pacote_);
        d->click("embarque");
        // An ASSERT cannot be used here because it returns without a value, which gtest allows
        // only in void functions.
        EXPECT_EQ(d->topForm(), "TFormEmbarque");
        return d;
    }

    // Meant for a name that a single passenger has. PASSAGEIRO 1 is shared, so tests that need one
    // of those passengers select by contract instead.
    int codigo(const std::string& nome) { return std::stoi(scalar("select codigo from cliente_contrato where nome = '" + nome + "'")); }
    static std::string botao(int passageiro) { return "embarque_" + std::to_string(passageiro); }
    // Both counters in one string, so that a single comparison checks them together, as in
    // "Embarcados: 1|Faltam: 2".
    static std::string contadores(const Driver& d) { return d.caption("lbembarcados") + "|" + d.caption("lbfaltam"); }
    // The passengers whose rows are visible, in the order shown.
    Texts visiveis(const Driver& d) {
        Texts out;
        // The names come out by ascending passenger code, whatever the position of the rows on the
        // screen. A test of the display order has to walk the children of the list, as the first
        // test does.
        for (const auto& r : conn_->query("select codigo, nome from cliente_contrato order by codigo")) {
            const std::string linha = "linha_" + *r[0];
            // Passengers of every contract in the table are tried, and those outside the list may
            // have no row control, so existence is checked before visibility. A row that exists
            // can still be hidden by a search or filter.
            if (d.exists(linha) && d.visible(linha)) out.push_back(*r[1]);
        }
        return out;
    }

    // Codes filled in by SetUp. gtest builds a new fixture object for each test, so the values
    // never carry over.
    int pacote_ = 0, aberto_ = 0, finalizado_ = 0, cancelado_ = 0, outro_ = 0;
};

TEST_F(EmbarqueTest, ListsOpenAndFinishedContractsInSeatOrderWithTheCounters) {
    auto d = tablet();
    EXPECT_EQ(d->caption("lbpacote"), "Pacote " + std::to_string(pacote_) + " - APARECIDA");
    EXPECT_EQ(contadores(*d), "Embarcados: 0|Faltam: 3");
    // The finished contract holds seat 3, the open one seat 9: the finished one comes first.
    Texts ordem;
    // The children are control ids, not names, so each one is matched against the id of every
    // passenger's row to get the name back. This keeps the order of the screen.
    for (const std::string& id : d->control("lista").children)
        for (const auto& r : conn_->query("select codigo, nome from cliente_contrato"))
            if (d->exists("linha_" + *r[0]) && d->control("linha_" + *r[0]).id == id) ordem.push_back(*r[1]);
    EXPECT_EQ(ordem, (Texts{"PASSAGEIRO 1", "PASSAGEIRO 1", "JOÃO CONCEIÇÃO"}));
    // Seats are shown with two digits, so 9 reads "09".
    EXPECT_EQ(d->caption("poltronas_" + std::to_string(codigo("JOÃO CONCEIÇÃO"))), "09");
    EXPECT_FALSE(d->exists("linha_" + std::to_string(codigo("ANA CANCELADA"))));
    EXPECT_EQ(d->byLabel("Buscar").name, "edtbusca");
    EXPECT_EQ(d->byLabel("Embarcou: JOÃO CONCEIÇÃO").name, botao(codigo("JOÃO CONCEIÇÃO")));
    EXPECT_EQ(d->caption("documentos_" + std::to_string(codigo("JOÃO CONCEIÇÃO"))),
              "RG: 12.345.678-9   CPF: 390.533.447-05   Contrato " + std::to_string(aberto_));
    EXPECT_EQ(d->prop("atualizacao", "interval"), 1000);
}

TEST_F(EmbarqueTest, OneBusOrOneBoardingPointAtATime) {
    const std::string p = std::to_string(pacote_);
    // Only bus 2 is given a plate here, so its item in the filter shows the plate while bus 1 is
    // expected to show its number.
    conn_->execute("insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa) values (" + p + ", 0, 2, 'XYZ9A88')");
    conn_->execute("insert into local_embarque (codigo, pacote, ordem, local, hora) values (71, " + p +
                   ", 1, 'RODOVIÁRIA', '05:30'), (72, " + p + ", 2, 'SHOPPING', '06:10')");
    // João to bus 2, seat 4, boarding at the shopping; the rest at the first point.
    conn_->execute("update modeloonibus_contrato set numero_onibus = 2, poltrona = 4, passageiro = (select codigo from "
                   "cliente_contrato where nome = 'JOÃO CONCEIÇÃO') where poltrona = 9");
    // Only this passenger is moved to the second point. The other two are left as they were and
    // must still be found under the first one below.
    conn_->execute("update cliente_contrato set local_embarque = 72 where nome = 'JOÃO CONCEIÇÃO'");
    auto d = tablet();
    ASSERT_TRUE(d->visible("filtroonibus"));
    // The positions matter, since selectItem works by index: 0 is all buses, 2 is bus 2 and 3 is
    // the passengers without a seat.
    EXPECT_EQ(d->prop("filtroonibus", "items"),
              (nlohmann::json{"Todos os ônibus", "Ônibus 1 — sem modelo, nº 1", "Ônibus 2 — placa XYZ9A88", "Sem poltrona"}));
    EXPECT_EQ(d->prop("filtrolocal", "items"), (nlohmann::json{"Todos os locais", "RODOVIÁRIA — 05:30", "SHOPPING — 06:10"}));
    // Bus 1 by point, then bus 2, then the open contract's first passenger, who has no seat.
    EXPECT_EQ(visiveis(*d).size(), 3u);
    d->selectItem("filtroonibus", 2);
    EXPECT_EQ(visiveis(*d), (Texts{"JOÃO CONCEIÇÃO"}));
    const std::string joao = std::to_string(codigo("JOÃO CONCEIÇÃO"));
    EXPECT_EQ(d->caption("poltronas_" + joao), "04");
    EXPECT_EQ(d->caption("onde_" + joao), "Ônibus 2   Embarque: SHOPPING — 06:10");
    d->selectItem("filtroonibus", 3);
    EXPECT_EQ(visiveis(*d).size(), 1u);
    d->selectItem("filtroonibus", 0);
    // The bus filter went back to its first item just before, so this result depends on the
    // boarding point alone.
    d->selectItem("filtrolocal", 1);
    EXPECT_EQ(visiveis(*d), (Texts{"PASSAGEIRO 1", "PASSAGEIRO 1"}));
    // A mark made in the filtered list counts for everyone, as before.
    d->click("embarque_" + std::to_string(std::stoi(scalar("select min(codigo) from cliente_contrato where contrato = " +
                                                           std::to_string(finalizado_)))));
    // The filtered list shows two rows, yet the counters add up to three because they cover the
    // whole package.
    EXPECT_EQ(contadores(*d), "Embarcados: 1|Faltam: 2");
}

TEST_F(EmbarqueTest, MarkAndUndoAreStoredAtOnceWithUserAndMoment) {
    auto d = tablet();
    const int joao = codigo("JOÃO CONCEIÇÃO");
    d->click(botao(joao));
    // The three parts are the package, the user and the result of the time check, so "|2|1" means
    // user 2 and a moment within five seconds of now. Both times are the database's, so a
    // different clock on the test machine does not matter.
    EXPECT_EQ(scalar("select concat_ws('|', pacote, usuario, abs(timestampdiff(second, momento, now())) <= 5) from "
                     "embarque where passageiro = " + std::to_string(joao)),
              std::to_string(pacote_) + "|2|1");
    EXPECT_EQ(contadores(*d), "Embarcados: 1|Faltam: 2");
    EXPECT_EQ(d->caption(botao(joao)), "<i class=\"fa fa-undo fa-2x\"></i><br>Desfazer");
    EXPECT_EQ(d->prop(botao(joao), "cls"), "BotaoCinza");
    EXPECT_EQ(d->prop(botao(joao), "label"), "Desfazer embarque: JOÃO CONCEIÇÃO");
    // The expected text is built from the stored moment and not from the current time, so a minute
    // turning over during the test cannot break it.
    const std::string momento = scalar("select date_format(momento, '%d/%m/%Y %H:%i') from embarque");
    EXPECT_EQ(d->caption("situacao_" + std::to_string(joao)), "Embarcou em " + momento + " por VENDEDOR");

    // The undo asks first; No leaves the mark.
    d->click(botao(joao));
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, "Deseja desfazer o embarque de JOÃO CONCEIÇÃO?");
    d->no();
    EXPECT_EQ(scalar("select count(*) from embarque"), "1");
    EXPECT_EQ(contadores(*d), "Embarcados: 1|Faltam: 2");
    d->click(botao(joao));
    d->yes();
    EXPECT_EQ(scalar("select count(*) from embarque"), "0");
    EXPECT_EQ(contadores(*d), "Embarcados: 0|Faltam: 3");
    EXPECT_EQ(d->caption(botao(joao)), "<i class=\"fa fa-check fa-2x\"></i><br>Embarcou");
    EXPECT_EQ(d->prop(botao(joao), "cls"), "BotaoVerde");
    EXPECT_EQ(d->caption("situacao_" + std::to_string(joao)), "Aguardando embarque");
}

TEST_F(EmbarqueTest, TwoTabletsSeeEachOthersMarksAtTheNextTick) {
    auto a = tablet();
    // The second session is a supervisor's, so "por VENDEDOR" on its screen has to come from the
    // stored mark and not from whoever is looking.
    auto b = tablet(true);
    const int joao = codigo("JOÃO CONCEIÇÃO");
    a->click(botao(joao));
    // No tick has run on this tablet yet, so it must still show the old numbers.
    EXPECT_EQ(contadores(*b), "Embarcados: 0|Faltam: 3");
    b->timer("atualizacao");
    EXPECT_EQ(contadores(*b), "Embarcados: 1|Faltam: 2");
    EXPECT_EQ(b->caption("situacao_" + std::to_string(joao)).rfind("Embarcou em ", 0), 0u);
    EXPECT_NE(b->caption("situacao_" + std::to_string(joao)).find(" por VENDEDOR"), std::string::npos);

    // An undo reaches the other tablet the same way.
    a->click(botao(joao));
    a->yes();
    EXPECT_EQ(scalar("select count(*) from embarque"), "0");
    b->timer("atualizacao");
    EXPECT_EQ(contadores(*b), "Embarcados: 0|Faltam: 3");
    EXPECT_EQ(b->caption(botao(joao)), "<i class=\"fa fa-check fa-2x\"></i><br>Embarcou");
}

TEST_F(EmbarqueTest, MarkingTwiceKeepsTheFirstMark) {
    auto a = tablet();
    auto b = tablet(true);
    const int joao = codigo("JOÃO CONCEIÇÃO");
    a->click(botao(joao));
    // The mark is moved to an old date so that an overwrite would be visible. Otherwise a second
    // mark made within the same second would look just like the first.
    conn_->execute("update embarque set momento = '2025-01-01 06:00:00'");
    // B still shows the passenger waiting: its "Embarcou" meets the stored mark.
    b->click(botao(joao));
    // One row, still user 2 and still the old moment: the second click neither added a mark nor
    // replaced this one.
    EXPECT_EQ(scalar("select concat_ws('|', count(*), min(usuario), min(momento)) from embarque"),
              "1|2|2025-01-01 06:00:00");
    EXPECT_EQ(b->caption("situacao_" + std::to_string(joao)), "Embarcou em 01/01/2025 06:00 por VENDEDOR");
    EXPECT_TRUE(b->messages().empty());
}

TEST_F(EmbarqueTest, ACancelledContractLeavesTheListAndTakesNoMark) {
    auto d = tablet();
    const int joao = codigo("JOÃO CONCEIÇÃO");
    // The status changes behind the open screen and no tick follows, so the click comes from a
    // list that still shows the passenger.
    conn_->execute("update contrato set status = 'C' where codigo = " + std::to_string(aberto_));
    d->click(botao(joao));
    EXPECT_EQ(scalar("select count(*) from embarque"), "0");
    EXPECT_EQ(d->lastMessage(), "Atenção! O contrato deste passageiro foi cancelado: o embarque não foi registrado.");
    EXPECT_FALSE(d->visible("linha_" + std::to_string(joao)));
    // Both passengers of the cancelled contract leave the count, not just the one clicked: 3 - 2 =
    // 1. The sale of two more below brings it back to 3.
    EXPECT_EQ(contadores(*d), "Embarcados: 0|Faltam: 1");
    // A contract sold meanwhile appears at the next tick.
    addContrato(pacote_, addCliente("NOVO"), "A", 2);
    d->timer("atualizacao");
    EXPECT_EQ(contadores(*d), "Embarcados: 0|Faltam: 3");
    // After the tick the row must be gone altogether, not merely hidden.
    EXPECT_FALSE(d->exists("linha_" + std::to_string(joao)));
}

TEST_F(EmbarqueTest, SearchByNameOrDocument) {
    auto d = tablet();
    struct Caso {
        const char* busca;
        Texts achados;
    };
    // Case, accents and document punctuation make no difference: "joao" finds JOÃO and "12345678"
    // finds 12.345.678-9. The empty search expects all three in code order, as visiveis() returns
    // them, not in seat order. "ANA" finds nobody because her contract is cancelled.
    const Caso casos[] = {
        {"joao", {"JOÃO CONCEIÇÃO"}},
        {"conceição", {"JOÃO CONCEIÇÃO"}},
        {"12345678", {"JOÃO CONCEIÇÃO"}},
        {"12.345.678-9", {"JOÃO CONCEIÇÃO"}},
        {"390533", {"JOÃO CONCEIÇÃO"}},
        {"passageiro", {"PASSAGEIRO 1", "PASSAGEIRO 1"}},
        {"", {"PASSAGEIRO 1", "JOÃO CONCEIÇÃO", "PASSAGEIRO 1"}},
        {"ANA", {}},
    };
    for (const Caso& c : casos) {
        d->type("edtbusca", c.busca);
        // Typing and the change event are separate steps in the driver. The loop fires the event,
        // while the check after it leaves it out to show that the tick alone applies the text.
        d->change("edtbusca");
        EXPECT_EQ(visiveis(*d), c.achados) << c.busca;
        EXPECT_EQ(d->visible("lbvazio"), c.achados.empty()) << c.busca;
    }
    // This relies on the last case of the table being one that finds nobody.
    EXPECT_EQ(d->caption("lbvazio"), "Nenhum passageiro encontrado.");
    // The timer's tick carries what was typed: the list follows the typing.
    d->type("edtbusca", "JOÃO");
    d->timer("atualizacao");
    EXPECT_EQ(visiveis(*d), Texts{"JOÃO CONCEIÇÃO"});
    // The counters count everyone, whatever the search shows.
    EXPECT_EQ(contadores(*d), "Embarcados: 0|Faltam: 3");
}

TEST_F(EmbarqueTest, TheContractsScreenOpensItOnlyForAFilteredPackage) {
    auto d = screen();
    d->click("embarque");
    EXPECT_EQ(d->lastMessage(), "Selecione o pacote para continuar!");
    d->selectKey("combopacotes", pacote_);
    d->click("embarque");
    // Choosing the package in the combo is not enough; the screen opens only once the filter has
    // been applied.
    EXPECT_EQ(d->topForm(), "TFormContrato") << "not filtered yet";
    d->click("filtrar");
    d->click("embarque");
    EXPECT_EQ(d->topForm(), "TFormEmbarque");
    d->key("edtbusca", 27);
    EXPECT_EQ(d->topForm(), "TFormContrato");
}

TEST_F(EmbarqueTest, FaltaramPrintsThoseNotCheckedIn) {
    auto d = tablet();
    d->click(botao(codigo("JOÃO CONCEIÇÃO")));
    d->click("faltaram");
    EXPECT_EQ(d->topForm(), "Tform_relatorio");
    EXPECT_NE(d->caption("UniLabel12").find("<b> :: FALTARAM ::</b>"), std::string::npos);
    const std::string url = d->prop("frame", "url").get<std::string>();
    // An ASSERT, because the substr(7) below cuts off exactly the seven characters of "/cache/" to
    // get the path inside the cache folder.
    ASSERT_EQ(url.rfind("/cache/", 0), 0u) << url;
    const std::string texto = vtest::squeezed(vtest::pdfText(d->cacheFolder() / url.substr(7)));
    EXPECT_NE(texto.find("PASSAGEIROS QUE NÃO EMBARCARAM"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("JOÃO CONCEIÇÃO"), std::string::npos) << texto;
    // One of the three was marked above, which leaves two missing.
    EXPECT_NE(texto.find("Faltaram: 2 de 3 passageiros Embarcados: 1"), std::string::npos) << texto;
    // Code and status of every contract in one ordered string. The same query after the report is
    // closed shows that printing and closing changed no status.
    const std::string antes = scalar("select group_concat(concat(codigo, status) order by codigo) from contrato");
    d->click("UniButton10");
    EXPECT_EQ(d->topForm(), "TFormEmbarque");
    EXPECT_EQ(scalar("select group_concat(concat(codigo, status) order by codigo) from contrato"), antes);
}

TEST_F(EmbarqueTest, ThePackagesScreenPrintsTheManifest) {
    auto d = session(true);
    d->run([] { packages::formPacote()->ShowModal(); });
    d->type("edtpesquisa", "APARECIDA");
    d->click("btnFiltrar");
    d->click("btnListaEmbarque");
    EXPECT_EQ(d->topForm(), "Tform_relatorio");
    EXPECT_NE(d->caption("UniLabel12").find("<b> :: LISTA DE EMBARQUE ::</b>"), std::string::npos);
    const std::string url = d->prop("frame", "url").get<std::string>();
    ASSERT_EQ(url.rfind("/cache/", 0), 0u) << url;
    const auto pdf = d->cacheFolder() / url.substr(7);
    EXPECT_EQ(vtest::pdfInfo(pdf).at("Title"), "LISTA DE EMBARQUE VIALUNA");
    const std::string texto = vtest::squeezed(vtest::pdfText(pdf));
    EXPECT_LT(texto.find("03 PASSAGEIRO 1"), texto.find("09 PASSAGEIRO 1"));
    // Two passengers less one seat leaves one without a seat, and the warning has to name the
    // contract.
    EXPECT_NE(texto.find("Atenção! Contrato " + std::to_string(aberto_) +
                         " com 2 passageiros e 1 poltrona: 1 passageiro sem poltrona."),
              std::string::npos)
        << texto;
    EXPECT_EQ(texto.find("ANA CANCELADA"), std::string::npos);
    // Three passengers but only seats 3 and 9 taken; the cancelled contract adds to neither
    // number.
    EXPECT_NE(texto.find("Passageiros: 3 Poltronas ocupadas: 2"), std::string::npos);
}

// Calls the matching function directly on a passenger built in memory, so it needs neither the
// database nor a session.
TEST(BuscaEmbarque, TableOfSearches) {
    reports::PassageiroEmbarque p;
    p.nome = "MARIA DA CONCEIÇÃO";
    p.documento = "MG-12.345.678 SSP-MG";
    p.cpf = "390.533.447-05";
    struct Caso {
        const char* busca;
        bool acha;
    };
    // Blank text matches everyone. Digits alone match a document or CPF written with punctuation,
    // and "mg-12" matches across letters and digits. "maria 9" must fail although the name
    // contains "maria" and the CPF contains a 9: the parts are not searched for separately.
    for (const Caso& c : {Caso{"", true}, Caso{"  ", true}, Caso{"maria", true}, Caso{"conceicao", true},
                          Caso{"CONCEIÇÃO", true}, Caso{"da c", true}, Caso{"joão", false}, Caso{"12345678", true},
                          Caso{"mg-12", true}, Caso{"39053344705", true}, Caso{"390.533", true}, Caso{"999", false},
                          Caso{"maria 9", false}})
        EXPECT_EQ(contracts::buscaEmbarque(p, c.busca), c.acha) << c.busca;
}

}  // namespace
