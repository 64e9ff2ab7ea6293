// "Painel": the three figures against a small agency with known answers (cancelled contracts,
// seats held, a package sold beyond its vacancies, overdue and part-paid instalments), and the
// screen's charts fed by their events, a bar opening the contracts screen on its package.
#include <gtest/gtest.h>

#include "contracts/contrato_form.h"
#include "contracts/painel_form.h"
#include "db/pool.h"
#include "server/testing/driver.h"
#include "session/painel.h"
#include "tests/screens/contrato_screen.h"

namespace {

using Json = nlohmann::json;
using ui::testing::Driver;
using Texts = std::vector<std::string>;
namespace painel = session::painel;

// The Monday of this week, as SQL, and a day `dias` after it.
const std::string kSegunda = "date_sub(current_date, interval weekday(current_date) day)";
// Gives a piece of SQL, not a date: it goes into statements without quotes and the database works
// it out. weekday() is 0 on Monday, so kSegunda is this week's Monday, segunda(-7) last week's and
// segunda(6) this week's Sunday.
std::string segunda(int dias) { return "date_add(" + kSegunda + ", interval " + std::to_string(dias) + " day)"; }

// Rows are written by SQL through conn_, and the figures are read back by calling the painel
// functions on pool_. The expected amounts depend on the exact rows each test adds, so a change to
// a helper or to pacotes() moves numbers in several tests.
class PainelTest : public vtest::ContratoScreen {
protected:
    // The base set-up goes first, as the lines below need its connection and database. Emptying
    // the instalments keeps rows of an earlier test out of the sums.
    void SetUp() override {
        ContratoScreen::SetUp();
        for (const char* t : {"parcela", "pagamento"}) conn_->execute(std::string("delete from ") + t);
        // Opened with the settings of the same fresh database, so that the functions under test
        // see the rows written through conn_.
        pool_ = db::Pool::create(fresh_->settings());
        cliente_ = addCliente("MARIA");
    }

    // `data` is an SQL expression, placed in the update as it stands; a literal date would need
    // its own quotes. The contract is first added and then moved to that date. Returns its code,
    // which parcela() takes.
    int contrato(int pacote, const std::string& status, int passageiros, const std::string& valor,
                 const std::string& data = "current_date") {
        const int c = addContrato(pacote, cliente_, status, passageiros, valor);
        conn_->execute("update contrato set data = " + data + " where codigo = " + std::to_string(c));
        return c;
    }

    // The database works out `aberta` from the two amounts: 200.00 > 50.00 leaves the instalment
    // open, 80.00 > 80.00 closes it. `vencimento` is an SQL expression, as in contrato().
    void parcela(int contrato, int numero, const std::string& vencimento, const std::string& valor,
                 const std::string& recebido = "0.00") {
        conn_->execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values (" +
                       std::to_string(contrato) + ", " + std::to_string(numero) + ", " + vencimento + ", " + valor +
                       ", " + recebido + ", " + valor + " > " + recebido + ")");
    }

    // Day and month as the chart labels show them, formatted by the database from the same
    // expressions that dated the rows.
    std::string diaMes(const std::string& expr) { return scalar("select date_format(" + expr + ", '%d/%m')"); }

    // The packages of OcupacaoStatement: name, vacancies, and what is expected.
    void pacotes() {
        // 5 sold of 10 (the cancelled 4 do not count) and 2 held: 70 %.
        serra_ = addPacote("SERRA", 10);
        contrato(serra_, "A", 3, "300.00");
        contrato(serra_, "F", 2, "200.00");
        contrato(serra_, "C", 4, "400.00");
        addReserva(serra_, 3);
        addReserva(serra_, -1);
        // Full: 4 of 4.
        praia_ = addPacote("PRAIA", 4);
        contrato(praia_, "A", 4, "100.00");
        // Sold beyond its vacancies (an installation taken over): 6 of 5, none free.
        sul_ = addPacote("SUL", 5);
        contrato(sul_, "F", 6, "100.00");
        // Empty, without vacancies, and inactive.
        norte_ = addPacote("NORTE", 20);
        leste_ = addPacote("LESTE", 0);
        const int inativo = addPacote("ANTIGO", 10, 10, "N");
        // Full at 10 of 10, so it would stand near the top of the occupation list if inactive
        // packages were let in. Its contract still counts among the week's sales.
        contrato(inativo, "F", 10, "100.00");
    }

    std::shared_ptr<db::Pool> pool_;
    // Package codes stay 0 until pacotes() fills them, so a test that uses them must call it
    // first.
    int cliente_ = 0, serra_ = 0, praia_ = 0, sul_ = 0, norte_ = 0, leste_ = 0;
};

TEST_F(PainelTest, OcupacaoListsTheActivePackagesFullestFirst) {
    pacotes();
    struct Linha {
        std::string nome;
        int vagas, vendidos, andamento, livres;
        bool operator==(const Linha&) const = default;
    };
    std::vector<Linha> lidas;
    for (const painel::OcupacaoPacote& p : painel::ocupacao(pool_))
        lidas.push_back({p.nome, p.vagas, p.vendidos, p.andamento, p.livres()});
    // In order of occupation: 120 %, 100 %, 70 % with held seats included, 0 %, and last the
    // package without vacancies, which has no percentage. Free seats are 10 - 5 - 2 = 3 for SERRA,
    // and for SUL 5 - 6 gives 0, not -1.
    const std::vector<Linha> esperadas = {
        {"SUL", 5, 6, 0, 0}, {"PRAIA", 4, 4, 0, 0}, {"SERRA", 10, 5, 2, 3}, {"NORTE", 20, 0, 0, 20}, {"LESTE", 0, 0, 0, 0},
    };
    // Has to stop the test on a mismatch, since the loop below reads both lists by the same index.
    ASSERT_EQ(lidas.size(), esperadas.size());
    for (std::size_t i = 0; i < esperadas.size(); ++i) {
        EXPECT_EQ(lidas[i].nome, esperadas[i].nome) << i;
        EXPECT_TRUE(lidas[i] == esperadas[i]) << esperadas[i].nome;
    }
}

TEST_F(PainelTest, ProximasSaidasAreTheActivePackagesLeavingInThirtyDaysByDeparture) {
    pacotes();
    // `quando` is an SQL expression, so the departures move with the current date and the window's
    // edges are tested on whatever day this runs.
    const auto sai = [&](int pacote, const std::string& quando) {
        conn_->execute("update pacote set saida = " + quando + " where codigo = " + std::to_string(pacote));
    };
    sai(serra_, "timestamp(date_add(current_date, interval 30 day), '23:59')");  // the last day counts
    sai(praia_, "timestamp(current_date, '00:00')");                              // so does today
    sai(sul_, "timestamp(date_add(current_date, interval 31 day), '00:00')");     // too late
    sai(norte_, "timestamp(date_sub(current_date, interval 1 day), '23:00')");    // already left
    sai(leste_, "timestamp(date_add(current_date, interval 3 day), '07:30')");
    conn_->execute("update pacote set saida = timestamp(current_date, '10:00') where pacote = 'ANTIGO'");  // inactive
    struct Linha {
        std::string nome;
        int vendidos, andamento, livres;
        bool operator==(const Linha&) const = default;
    };
    std::vector<Linha> lidas;
    std::vector<std::string> quando;
    // The window starts from the program's today while the rows are dated by the database's
    // current_date, so the test needs both on the same day. With 30, days 0 to 30 are in, up to
    // the last minute.
    for (const painel::SaidaPacote& s : painel::proximasSaidas(pool_, db::Date::today(), 30)) {
        lidas.push_back({s.pacote.nome, s.pacote.vendidos, s.pacote.andamento, s.pacote.livres()});
        // Characters 11 to 15 of the ISO text are the hour and minute, as in "2027-04-02
        // 22:00:00".
        quando.push_back(s.saida.iso().substr(11, 5));
    }
    // By departure and not by occupation: LESTE, without vacancies, comes before SERRA, which
    // leaves later.
    EXPECT_TRUE(lidas == (std::vector<Linha>{{"PRAIA", 4, 0, 0}, {"LESTE", 0, 0, 0}, {"SERRA", 5, 2, 3}}));
    EXPECT_EQ(quando, (Texts{"00:00", "07:30", "23:59"}));
}

TEST_F(PainelTest, VendasCountsTheLastTwelveWeeksFromMondayCancelledApart) {
    const int p = addPacote("SERRA", 100);
    contrato(p, "A", 1, "100.00");                    // this week
    contrato(p, "C", 1, "50.00");                     // this week, cancelled since
    contrato(p, "F", 1, "200.00", segunda(-7));       // last week's Monday
    contrato(p, "A", 1, "200.50", segunda(-1));       // last week's Sunday
    // Twelve weeks counting the current one begin eleven Mondays back: 11 x 7 = 77 days. Day -71
    // is the Sunday of that week, and -78 the Sunday just before it.
    contrato(p, "A", 1, "300.00", segunda(-77));      // the first of the twelve weeks
    contrato(p, "C", 1, "70.00", segunda(-71));       // its Sunday, cancelled
    contrato(p, "A", 1, "999.00", segunda(-78));      // the week before: left out
    // Left out whatever the weekday: tomorrow may still fall in this week, so the end of the week
    // is not limit enough.
    contrato(p, "A", 1, "999.00", "date_add(current_date, interval 1 day)");  // not yet made

    // Oldest week first: index 0 is the Monday 77 days back, 10 is last week and 11 the current
    // one.
    const std::vector<painel::VendaSemana> vs = painel::vendasPorSemana(pool_, 12);
    ASSERT_EQ(vs.size(), 12u);
    EXPECT_EQ(painel::rotuloSemana(vs[0].inicio), diaMes(segunda(-77)));
    EXPECT_EQ(painel::rotuloSemana(vs[11].inicio), diaMes(kSegunda));
    struct Esperado {
        std::size_t semana;
        std::int64_t contratos;
        std::string valor;
        std::int64_t cancelados;
        std::string valorCancelado;
    };
    // Week 10 adds its Monday and its Sunday, 200.00 + 200.50 = 400.50, which shows that both ends
    // belong to the week. Week 1 had no sale and is still there, with zeros. Cancelled contracts
    // have their own count and amount, in the week of the contract's date.
    const std::vector<Esperado> esperados = {
        {0, 1, "300.00", 1, "70.00"}, {1, 0, "0.00", 0, "0.00"}, {10, 2, "400.50", 0, "0.00"}, {11, 1, "100.00", 1, "50.00"},
    };
    for (const Esperado& e : esperados) {
        const painel::VendaSemana& v = vs[e.semana];
        EXPECT_EQ(v.contratos, e.contratos) << e.semana;
        EXPECT_EQ(v.valor.text(), e.valor) << e.semana;
        EXPECT_EQ(v.cancelados, e.cancelados) << e.semana;
        EXPECT_EQ(v.valorCancelado.text(), e.valorCancelado) << e.semana;
    }
    std::int64_t total = 0;
    for (const painel::VendaSemana& v : vs) total += v.contratos + v.cancelados;
    // Eight contracts less the two outside the period. The total covers the weeks not checked one
    // by one: a contract counted twice or put in the wrong week would show here.
    EXPECT_EQ(total, 6);
}

// Overdue is 300.00 plus the unpaid 200.00 - 50.00 of the part-paid instalment: 450.00. The
// instalments of the cancelled contract, 999.00 each, would stand out in the sums if they were
// counted.
TEST_F(PainelTest, RecebimentosSumsWhatIsOpenPerWeekAndWhatIsOverdue) {
    const int p = addPacote("SERRA", 100);
    const int aberto = contrato(p, "A", 1, "3000.00");
    const int finalizado = contrato(p, "F", 1, "1000.00");
    const int cancelado = contrato(p, "C", 1, "1000.00");
    parcela(aberto, 0, "date_sub(current_date, interval 10 day)", "300.00");
    parcela(aberto, 1, "date_sub(current_date, interval 1 day)", "200.00", "50.00");  // part-paid: 150 overdue
    // Due today is not yet overdue: it goes into the current week, and with the paid one adding
    // nothing that week is 100.00.
    parcela(aberto, 2, "current_date", "100.00");
    parcela(aberto, 3, "current_date", "80.00", "80.00");  // paid
    parcela(aberto, 4, segunda(7), "250.00");
    // The eighth week begins at 7 x 7 = 49 days from this Monday and ends at 49 + 6 = 55; day 56
    // opens the ninth.
    parcela(aberto, 5, segunda(55), "80.00");   // the last day of the eighth week
    parcela(aberto, 6, segunda(56), "999.00");  // the ninth: left out
    // A contract with status "F" still has money to come in, so this one counts, in the third
    // week.
    parcela(finalizado, 1, segunda(14), "500.00");
    parcela(cancelado, 1, "date_sub(current_date, interval 3 day)", "999.00");
    parcela(cancelado, 2, segunda(7), "999.00");

    const painel::Recebimentos r = painel::recebimentos(pool_, 8);
    EXPECT_EQ(r.hoje.iso(), scalar("select current_date"));
    EXPECT_EQ(r.vencido.text(), "450.00");
    ASSERT_EQ(r.semanas.size(), 8u);
    Texts valores, rotulos;
    for (const painel::SemanaReceber& s : r.semanas) {
        valores.push_back(s.valor.text());
        rotulos.push_back(painel::rotuloSemana(s.inicio));
    }
    EXPECT_EQ(valores, (Texts{"100.00", "250.00", "500.00", "0.00", "0.00", "0.00", "0.00", "80.00"}));
    EXPECT_EQ(rotulos.front(), diaMes(kSegunda));
    EXPECT_EQ(rotulos.back(), diaMes(segunda(49)));
}

// No contract or instalment gives full lists of weeks with zeros, not empty lists, so code that
// reads them by index can count on their length. The occupation list, on the other hand, is empty.
TEST_F(PainelTest, EmptyAgencyGivesZeroWeeksAndNoPackages) {
    EXPECT_TRUE(painel::ocupacao(pool_).empty());
    const auto vs = painel::vendasPorSemana(pool_, 12);
    ASSERT_EQ(vs.size(), 12u);
    for (const auto& v : vs) EXPECT_EQ(v.contratos + v.cancelados, 0);
    const auto r = painel::recebimentos(pool_, 8);
    EXPECT_EQ(r.vencido.text(), "0.00");
    ASSERT_EQ(r.semanas.size(), 8u);
    EXPECT_EQ(painel::rotuloSemana(r.semanas[0].inicio), diaMes(kSegunda));
}

class PainelScreenTest : public PainelTest {
protected:
    // Opens the panel and hands over the session with no chart loaded yet; a test calls carrega()
    // for those it needs.
    std::unique_ptr<Driver> tela() {
        auto d = session();
        d->run([] { contracts::FormPainel()->ShowModal(); });
        EXPECT_EQ(d->topForm(), "TFormPainel");
        return d;
    }
    // What the browser sends once it shows a chart.
    static Json carrega(Driver& d, const std::string& grafico) {
        // The event is addressed by control id, as the browser does it, and the handler fills the
        // "chart" property, which is read after the event has been dealt with.
        d.send(Json{{"type", "load"}, {"id", d.control(grafico).id}});
        return d.prop(grafico, "chart");
    }
};

TEST_F(PainelScreenTest, EachChartIsFedByItsOwnEventInBrazilianFormats) {
    pacotes();
    // One more passenger for NORTE, with an instalment two days overdue. It accounts for the 1
    // sold and 19 free below, and for the overdue amount.
    parcela(contrato(norte_, "A", 1, "1234.56"), 1, "date_sub(current_date, interval 2 day)", "1234.56");
    auto d = tela();
    for (const char* g : {"graficoOcupacao", "graficoVendas", "graficoRecebimentos"}) {
        // Json() is null: opening the screen computes no chart, each waits for its own load event.
        EXPECT_EQ(d->prop(g, "chart"), Json()) << g << ": nothing before the browser asks";
    }
    EXPECT_EQ(d->byLabel("Ocupação dos pacotes ativos").name, "graficoOcupacao");
    EXPECT_EQ(d->byLabel("Vendas por semana").name, "graficoVendas");
    EXPECT_EQ(d->byLabel("A receber por semana").name, "graficoRecebimentos");

    const Json ocupacao = carrega(*d, "graficoOcupacao");
    EXPECT_EQ(ocupacao["labels"], (Json{"SUL", "PRAIA", "SERRA", "NORTE", "LESTE"}));
    EXPECT_EQ(ocupacao["series"][0]["label"], "Vendidos");
    EXPECT_EQ(ocupacao["series"][0]["values"], (Json{6, 4, 5, 1, 0}));
    EXPECT_EQ(ocupacao["series"][1]["values"], (Json{0, 0, 2, 0, 0}));
    EXPECT_EQ(ocupacao["series"][2]["values"], (Json{0, 0, 3, 19, 0}));
    // Columns are name, vacancies, sold, held, free and occupation; 6 of 5 is 120 %, not cut at
    // 100.
    EXPECT_EQ(ocupacao["table"]["rows"][0], (Json{"SUL", "5", "6", "0", "0", "120%"}));
    // Without vacancies there is nothing to divide by, so a dash stands in place of a percentage.
    EXPECT_EQ(ocupacao["table"]["rows"][4], (Json{"LESTE", "0", "0", "0", "0", "—"}));
    // The sums over the five packages: vacancies 5 + 4 + 10 + 20 + 0 = 39, sold 6 + 4 + 5 + 1 =
    // 16, free 3 + 19 = 22.
    EXPECT_EQ(d->prop("graficoOcupacao", "description"),
              "5 pacotes ativos, do mais cheio ao mais vazio: 39 vagas, 16 vendidas, 2 em andamento, 22 livres. "
              "Escolha um pacote para ver os seus contratos.");
    EXPECT_EQ(d->prop("graficoOcupacao", "height"), 240);

    // This week's row has 300 + 200 + 100 + 100 + 100 + 1234.56 = 2034.56 from six contracts, the
    // inactive package's among them, and SERRA's cancelled 400.00 apart.
    const Json vendas = carrega(*d, "graficoVendas");
    EXPECT_EQ(vendas["labels"].size(), 12u);
    EXPECT_EQ(vendas["labels"][11], diaMes(kSegunda));
    // Every contract of the fixture is dated today: this week's.
    EXPECT_EQ(vendas["table"]["rows"][11], (Json{diaMes(kSegunda), "6", "R$ 2.034,56", "1", "R$ 400,00"}));
    // The series carries the plain number with a decimal point for drawing; the Brazilian format
    // is for the table and texts.
    EXPECT_EQ(vendas["series"][0]["values"][11], "2034.56");

    const Json recebimentos = carrega(*d, "graficoRecebimentos");
    EXPECT_EQ(recebimentos["note"], "Vencido até hoje: R$ 1.234,56");
    EXPECT_EQ(recebimentos["table"]["rows"].back(), (Json{"Vencido até hoje", "R$ 1.234,56"}));
    // The one instalment is overdue, so it shows in the note and in the table's last row and adds
    // nothing to the weeks.
    EXPECT_EQ(recebimentos["series"][0]["values"], (Json{"0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"}));
    EXPECT_TRUE(d->messages().empty());
}

TEST_F(PainelScreenTest, ProximasSaidasListsTheDeparturesAndABarOpensItsPackage) {
    pacotes();
    conn_->execute("update pacote set saida = timestamp(date_add(current_date, interval 3 day), '07:30') where codigo = " +
                   std::to_string(serra_));
    auto d = tela();
    EXPECT_EQ(d->byLabel("Próximas saídas").name, "graficoSaidas");
    const Json saidas = carrega(*d, "graficoSaidas");
    const std::string dia = diaMes("date_add(current_date, interval 3 day)");
    // One label alone: the other packages have no departure date, so they stay out of this chart
    // though they are active.
    EXPECT_EQ(saidas["labels"], (Json{dia + " 07:30 · SERRA"}));
    EXPECT_EQ(saidas["table"]["rows"][0],
              (Json{"SERRA", scalar("select date_format(date_add(current_date, interval 3 day), '%d/%m/%Y')") + " 07:30",
                    "10", "5", "2", "3"}));
    EXPECT_EQ(d->prop("graficoSaidas", "description"),
              "1 pacote ativo sai nos próximos 30 dias, pela data da saída. Escolha um pacote para ver os seus contratos.");
    // The index counts bars from 0 within this chart, where SERRA is 0; in the occupation chart it
    // is 2.
    d->send(Json{{"type", "bar"}, {"id", d->control("graficoSaidas").id}, {"index", 0}});
    ASSERT_EQ(d->topForm(), "TFormContrato");
    EXPECT_EQ(d->prop("combopacotes", "key"), serra_);
    // Key 27 is Escape: it closes the contracts screen and the panel is on top again.
    d->key("TFormContrato", 27);
    EXPECT_EQ(d->topForm(), "TFormPainel");
}

TEST_F(PainelScreenTest, ABarOpensTheContractsScreenOnItsPackage) {
    pacotes();
    auto d = tela();
    // Loaded first so that the chart has its five bars, 0 to 4, for the indexes below to be
    // checked against.
    carrega(*d, "graficoOcupacao");
    // Indexes the chart does not draw do nothing.
    for (const Json& index : {Json(-1), Json(5), Json("2"), Json(4294967298LL)}) {
        // Tried are one below the first bar, one past the last, a text instead of a number, and
        // 4294967298, which is 2^32 + 2: cut to 32 bits it would become 2 and open SERRA.
        d->send(Json{{"type", "bar"}, {"id", d->control("graficoOcupacao").id}, {"index", index}});
        EXPECT_EQ(d->topForm(), "TFormPainel") << index;
    }
    d->send(Json{{"type", "bar"}, {"id", d->control("graficoOcupacao").id}, {"index", 2}});
    ASSERT_EQ(d->topForm(), "TFormContrato");
    EXPECT_EQ(d->prop("combopacotes", "key"), serra_);
    // Filtered: SERRA's counters and its two contracts not cancelled.
    EXPECT_EQ(contadores(*d), "10|10|5|2|3");
    EXPECT_EQ(d->total("UniDBGrid1"), 2);
    // A sale made meanwhile shows on return.
    contrato(serra_, "A", 2, "100.00");
    d->key("TFormContrato", 27);
    EXPECT_EQ(d->topForm(), "TFormPainel");
    // 5 sold plus the 2 just added. No load event is sent here, so closing the contracts screen is
    // enough for the chart to be fed again.
    EXPECT_EQ(d->prop("graficoOcupacao", "chart")["series"][0]["values"][2], 7);
    // The menu's Contratos opens it empty again.
    d->run([] { contracts::FormContrato()->ShowModal(); });
    // The package chosen by the bar must not stay behind for the next opening, so the counters are
    // back to zero.
    EXPECT_EQ(contadores(*d), "0|0|0|0|0");
    // Closed from the top down, the contracts screen before the panel it lies over, until no form
    // is left.
    d->key("TFormContrato", 27);
    d->key("TFormPainel", 27);
    EXPECT_EQ(d->forms(), Texts{});
}

}  // namespace
