/*
 * Fills a page of four charts from queries in session::painel, run on the session's connection.
 * The constructor lays out the charts and hooks up their events. Each load method then reads its
 * rows, builds the chart's arrays and a table of the same figures as text in one pass, and ends
 * with a description in words. The two package charts also record package codes in bar order, and
 * a click's index is looked up there. A click opens that package's contracts and afterwards runs
 * all four loads again, so a load must replace what an earlier one left.
 */
#include "contracts/painel_form.h"

#include <algorithm>
#include <string>

#include "contracts/contrato_form.h"
#include "session/main_module.h"
#include "session/painel.h"
#include "session/viagem.h"

namespace contracts {

using session::UniMainModule;
namespace painel = session::painel;

TFormPainel* FormPainel() { return instance<TFormPainel>(); }

namespace {

std::string reais(const db::Decimal& v) { return "R$ " + db::formatNumber(v, "#,##0.00"); }
std::string inteiro(std::int64_t n) { return db::formatNumber(db::Decimal::fromInteger(n), "#,##0"); }
// Just the number 1 takes the singular: 0 gives "0 vagas", 1 gives "1 vaga". Wording that doesn't
// change with the number is passed twice, as for "em andamento".
std::string plural(std::int64_t n, const char* um, const char* varios) { return inteiro(n) + " " + (n == 1 ? um : varios); }

// The defaults make a bar on the main axis. The sales chart passes "line" and "y2" for its counts,
// which puts them on a second scale beside the money.
Json serie(const char* label, const char* color, const char* format, Json values, const char* type = "bar",
           const char* axis = "y") {
    // values is this function's own copy, so moving it out leaves the caller's array as it was.
    return Json{{"label", label}, {"color", color}, {"format", format}, {"values", std::move(values)},
                {"type", type}, {"axis", axis}};
}

// The bars' colours: the buttons' blue, orange and a light grey for what is free; green for money
// come in, red for what was cancelled or is late.
constexpr const char* kAzul = "#337AB7";
constexpr const char* kLaranja = "#F0962E";
constexpr const char* kCinza = "#C9CED3";
constexpr const char* kVerde = "#2E9D5B";
constexpr const char* kVermelho = "#D9534F";

}  // namespace

TFormPainel::TFormPainel() {
    SetCaption("Painel");
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
    SetColor(clWhite);
    // Lets the form see keys typed while one of its controls has the focus; closing with Escape
    // relies on it.
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Painel", {.closeName = "fechar"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    fechar = bar.close->onClick([this] { fecharClick(); });

    corpo = make<TUniContainerPanel>(this, "corpo")->align(alClient)->color(clWhite);
    // The charts start at 220 + 300 + 300 + 220 = 1040 in height before margins, and two of them
    // grow with their rows, so the body has to scroll.
    corpo->SetAutoScroll(true);
    graficoSaidas = make<TUniChart>(corpo, "graficoSaidas")->align(alTop)->height(220)->margins(10, 8, 10, 4);
    graficoSaidas->SetTitle("Próximas saídas");
    graficoSaidas->OnLoad = [this] { graficoSaidasLoad(); };
    // Clicks are handled on the two package charts alone, the same two whose data says
    // "clickable". The weekly charts have no package behind a bar.
    graficoSaidas->OnBarClick = [this](int index) { graficoSaidasBarClick(index); };
    graficoVendas = make<TUniChart>(corpo, "graficoVendas")->align(alTop)->height(300)->margins(10, 8, 10, 4);
    graficoVendas->SetTitle("Vendas por semana");
    graficoVendas->OnLoad = [this] { graficoVendasLoad(); };
    graficoRecebimentos = make<TUniChart>(corpo, "graficoRecebimentos")->align(alTop)->height(300)->margins(10, 8, 10, 4);
    graficoRecebimentos->SetTitle("A receber por semana");
    graficoRecebimentos->OnLoad = [this] { graficoRecebimentosLoad(); };
    graficoOcupacao = make<TUniChart>(corpo, "graficoOcupacao")->align(alTop)->height(220)->margins(10, 8, 10, 10);
    graficoOcupacao->SetTitle("Ocupação dos pacotes ativos");
    graficoOcupacao->OnLoad = [this] { graficoOcupacaoLoad(); };
    graficoOcupacao->OnBarClick = [this](int index) { graficoOcupacaoBarClick(index); };

    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

// 27 is the Escape key, which closes the form the same way as the title bar's button.
void TFormPainel::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

void TFormPainel::graficoOcupacaoLoad() {
    const std::vector<painel::OcupacaoPacote> ps = painel::ocupacao(UniMainModule().conexao);
    // The load runs again after each visit to the contracts screen. Without this the old codes
    // would stay in front and a bar's index would open the wrong package.
    pacotes_.clear();
    Json labels = Json::array(), vendidos = Json::array(), andamento = Json::array(), livres = Json::array();
    Json rows = Json::array();
    std::int64_t totalVagas = 0, totalVendidos = 0, totalAndamento = 0, totalLivres = 0;
    for (const painel::OcupacaoPacote& p : ps) {
        // Pushed in the same turn as the label and the three values, so position i means the same
        // package in all of them. Skipping or sorting rows for one array alone would break the
        // click.
        pacotes_.push_back(p.codigo);
        labels.push_back(p.nome);
        vendidos.push_back(p.vendidos);
        andamento.push_back(p.andamento);
        livres.push_back(p.livres());
        // Seats in progress count as occupied. The sum is widened to 64 bits before the
        // multiplication, and the division drops the fraction: 40 sold and 5 in progress of 46 is
        // 4500 / 46, shown as 97%, so 100% appears only once the package is full. A package with
        // no seats gets a dash instead of a division by zero.
        const std::string ocupado =
            p.vagas > 0 ? inteiro((std::int64_t{p.vendidos} + p.andamento) * 100 / p.vagas) + "%" : "—";
        rows.push_back(Json::array({p.nome, inteiro(p.vagas), inteiro(p.vendidos), inteiro(p.andamento),
                                    inteiro(p.livres()), ocupado}));
        totalVagas += p.vagas;
        totalVendidos += p.vendidos;
        totalAndamento += p.andamento;
        totalLivres += p.livres();
    }
    // The table's parts match by position: a new column needs its title, its "numeric" flag and
    // its cell in the rows built above, all at the same place.
    graficoOcupacao->SetChart(Json{
        {"type", "bar"},
        {"horizontal", true},
        {"stacked", true},
        {"clickable", true},
        {"labels", labels},
        {"series", Json::array({serie("Vendidos", kAzul, "int", vendidos), serie("Em andamento", kLaranja, "int", andamento),
                                serie("Livres", kCinza, "int", livres)})},
        {"axisTitles", Json{{"value", "Vagas"}}},
        {"table", Json{{"columns", Json::array({"Pacote", "Vagas", "Vendidos", "Em andamento", "Livres", "Ocupação"})},
                       {"numeric", Json::array({false, true, true, true, true, true})},
                       {"rows", rows}}},
    });
    graficoOcupacao->SetDescription(
        ps.empty() ? "Nenhum pacote ativo."
                   : plural(static_cast<std::int64_t>(ps.size()), "pacote ativo", "pacotes ativos") + ", do mais cheio ao mais vazio: " +
                         plural(totalVagas, "vaga", "vagas") + ", " + plural(totalVendidos, "vendida", "vendidas") + ", " +
                         plural(totalAndamento, "em andamento", "em andamento") + ", " +
                         plural(totalLivres, "livre", "livres") + ". Escolha um pacote para ver os seus contratos.");
    // A bar a line: the chart grows with the packages, and the page scrolls.
    graficoOcupacao->SetHeight(std::max<int>(220, 110 + 26 * static_cast<int>(ps.size())));
}

void TFormPainel::graficoSaidasLoad() {
    // The 30 days are also written out in both descriptions below, so the number has to change in
    // all three places.
    const std::vector<painel::SaidaPacote> ss =
        painel::proximasSaidas(UniMainModule().conexao, session::viagem::hoje(), 30);
    saidas_.clear();
    Json labels = Json::array(), vendidos = Json::array(), andamento = Json::array(), livres = Json::array();
    Json rows = Json::array();
    for (const painel::SaidaPacote& s : ss) {
        const painel::OcupacaoPacote& p = s.pacote;
        const std::string quando = session::viagem::texto(s.saida);
        saidas_.push_back(p.codigo);
        // Cuts by position, counting on a text laid out as dd/mm/yyyy hh:mm: the first 5
        // characters are day and month, and the time starts at 11. The label leaves out the year,
        // which the table keeps. A text shorter than 11 characters would make substr throw.
        labels.push_back(quando.substr(0, 5) + " " + quando.substr(11) + " · " + p.nome);
        vendidos.push_back(p.vendidos);
        andamento.push_back(p.andamento);
        livres.push_back(p.livres());
        rows.push_back(Json::array({p.nome, quando, inteiro(p.vagas), inteiro(p.vendidos), inteiro(p.andamento),
                                    inteiro(p.livres())}));
    }
    graficoSaidas->SetChart(Json{
        {"type", "bar"},
        {"horizontal", true},
        {"stacked", true},
        {"clickable", true},
        {"labels", labels},
        {"series", Json::array({serie("Vendidos", kAzul, "int", vendidos), serie("Em andamento", kLaranja, "int", andamento),
                                serie("Livres", kCinza, "int", livres)})},
        {"axisTitles", Json{{"value", "Vagas"}}},
        {"table", Json{{"columns", Json::array({"Pacote", "Saída", "Vagas", "Vendidos", "Em andamento", "Livres"})},
                       {"numeric", Json::array({false, false, true, true, true, true})},
                       {"rows", rows}}},
    });
    graficoSaidas->SetDescription(
        ss.empty() ? "Nenhum pacote ativo sai nos próximos 30 dias."
                   : plural(static_cast<std::int64_t>(ss.size()), "pacote ativo sai", "pacotes ativos saem") +
                         " nos próximos 30 dias, pela data da saída. Escolha um pacote para ver os seus contratos.");
    graficoSaidas->SetHeight(std::max<int>(220, 110 + 26 * static_cast<int>(ss.size())));
}

// With 3 bars only 0 to 2 pass; another index does nothing. The negative test must come before the
// cast, where -1 would turn into a huge position.
void TFormPainel::graficoSaidasBarClick(int index) {
    if (index < 0 || index >= static_cast<int>(saidas_.size())) return;
    abrePacote(saidas_[static_cast<std::size_t>(index)]);
}

// Uses its own list because the two charts order their packages differently, so the same index can
// mean another package in saidas_.
void TFormPainel::graficoOcupacaoBarClick(int index) {
    if (index < 0 || index >= static_cast<int>(pacotes_.size())) return;
    abrePacote(pacotes_[static_cast<std::size_t>(index)]);
}

// The code is taken by value on purpose of the reloads: they clear the very vectors it was read
// from, and a reference into them would be left dangling.
void TFormPainel::abrePacote(std::int32_t pacote) {
    mostrarContratos(pacote);
    // What was sold, cancelled or held there shows on return.
    graficoSaidasLoad();
    graficoOcupacaoLoad();
    graficoVendasLoad();
    graficoRecebimentosLoad();
}

void TFormPainel::graficoVendasLoad() {
    // The description below names the 12 weeks in words of its own and has to follow this number.
    const std::vector<painel::VendaSemana> vs = painel::vendasPorSemana(UniMainModule().conexao, 12);
    Json labels = Json::array(), contratos = Json::array(), valor = Json::array(), cancelados = Json::array(),
         valorCancelado = Json::array(), rows = Json::array();
    std::int64_t totalContratos = 0, totalCancelados = 0;
    for (const painel::VendaSemana& v : vs) {
        labels.push_back(painel::rotuloSemana(v.inicio));
        contratos.push_back(v.contratos);
        // The chart gets the decimal's own text, with no conversion to floating point here; the
        // table gets the same amount formatted by reais.
        valor.push_back(v.valor.text());
        cancelados.push_back(v.cancelados);
        valorCancelado.push_back(v.valorCancelado.text());
        rows.push_back(Json::array({painel::rotuloSemana(v.inicio), inteiro(v.contratos), reais(v.valor),
                                    inteiro(v.cancelados), reais(v.valorCancelado)}));
        totalContratos += v.contratos;
        totalCancelados += v.cancelados;
    }
    // Amounts are bars on the main axis and counts are lines on "y2". On one shared scale a
    // handful of contracts would lie flat beside amounts in the thousands.
    graficoVendas->SetChart(Json{
        {"type", "bar"},
        {"labels", labels},
        {"series", Json::array({serie("Valor vendido", kVerde, "money", valor),
                                serie("Valor cancelado", kVermelho, "money", valorCancelado),
                                serie("Contratos", kAzul, "int", contratos, "line", "y2"),
                                serie("Cancelados", kLaranja, "int", cancelados, "line", "y2")})},
        {"axisTitles", Json{{"category", "Semana de"}, {"value", "Valor"}, {"value2", "Contratos"}}},
        {"table", Json{{"columns", Json::array({"Semana de", "Contratos", "Valor vendido", "Cancelados", "Valor cancelado"})},
                       {"numeric", Json::array({false, true, true, true, true})},
                       {"rows", rows}}},
    });
    graficoVendas->SetDescription("Contratos feitos e valor vendido em cada uma das últimas 12 semanas (a semana começa na "
                                  "segunda-feira), os cancelados à parte: " +
                                  plural(totalContratos, "contrato", "contratos") + " e " +
                                  plural(totalCancelados, "cancelado", "cancelados") + " no período.");
}

void TFormPainel::graficoRecebimentosLoad() {
    const painel::Recebimentos r = painel::recebimentos(UniMainModule().conexao, 8);
    Json labels = Json::array(), valor = Json::array(), rows = Json::array();
    for (const painel::SemanaReceber& s : r.semanas) {
        labels.push_back(painel::rotuloSemana(s.inicio));
        valor.push_back(s.valor.text());
        rows.push_back(Json::array({painel::rotuloSemana(s.inicio), reais(s.valor)}));
    }
    // Overdue money belongs to no coming week, so it gets no bar. It closes the table as an extra
    // row, which leaves the table one row longer than the labels: 8 weeks make 9 rows. The note
    // and the description repeat it.
    rows.push_back(Json::array({"Vencido até hoje", reais(r.vencido)}));
    graficoRecebimentos->SetChart(Json{
        {"type", "bar"},
        {"labels", labels},
        {"series", Json::array({serie("A receber", kVerde, "money", valor)})},
        {"axisTitles", Json{{"category", "Semana de"}, {"value", "A receber"}}},
        {"note", "Vencido até hoje: " + reais(r.vencido)},
        {"table", Json{{"columns", Json::array({"Semana de", "A receber"})},
                       {"numeric", Json::array({false, true})},
                       {"rows", rows}}},
    });
    graficoRecebimentos->SetDescription("Valor das parcelas em aberto a vencer em cada uma das próximas 8 semanas, a "
                                        "partir de hoje (a semana começa na segunda-feira); vencido até hoje: " +
                                        reais(r.vencido) + ".");
}

void TFormPainel::fecharClick() { Close(); }

}  // namespace contracts
