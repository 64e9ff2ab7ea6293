// "Painel" on the ten-year data set with a schedule for every contract (as the money screens'
// benchmark makes it, the cancelled contracts' last three instalments left open) and contracts
// spread up to today: the whole screen opened through the test
// driver (the form, then the three charts' events as the browser sends them), each statement
// alone, and the plans the database chooses for them.
// Usage: bench_contracts_painel [rounds]
#include <cstdio>
#include <cstdlib>

#include "bench/support/measure.h"
#include "bench/support/ten_years.h"
#include "contracts/painel_form.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/pool.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "session/painel.h"
#include "tests/support/fresh_database.h"

using bench::Clock;
using bench::Stats;
using Json = nlohmann::json;

namespace {

std::string scalar(db::Connection& c, const std::string& sql) { return c.query(sql).at(0).at(0).value_or(""); }

void plano(const std::shared_ptr<db::Pool>& pool, const char* nome, const std::string& sql, bool semanas) {
    db::Dataset e(pool, "qexplain");
    e.setSql("explain " + sql);
    if (semanas) e.paramByName("semanas").setInteger(12);
    e.open();
    std::printf("%s:\n", nome);
    for (e.first(); !e.eof(); e.next())
        std::printf("  plan: %s %s key=%s rows=%s %s\n", e.fieldByName("table").asString().c_str(),
                    e.fieldByName("type").asString().c_str(), e.fieldByName("key").asString().c_str(),
                    e.fieldByName("rows").asString().c_str(), e.fieldByName("Extra").asString().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int rodadas = argc > 1 ? std::atoi(argv[1]) : 100;
    vtest::FreshDatabase fresh("bench_painel");
    db::Connection c(fresh.settings());
    auto t0 = Clock::now();
    bench::fillTenYears(c);
    // Ten years of contracts up to today (a contract a day and a half), so the last weeks sell.
    c.execute("update contrato set data = date_sub(current_date, interval floor(3650 * (60000 - codigo) / 60000) day)");
    bench::fillSchedules(c);
    // A cancelled contract keeps what was still open of its schedule: the statement must leave it out.
    c.execute("update parcela p join contrato c on c.codigo = p.contrato set p.aberta = 1, p.recebido = 0 "
              "where c.status = 'C' and p.numero > 2");
    c.execute("analyze table parcela, contrato, cliente_contrato, reserva, pacote");
    std::printf("data set: %s packages (%s active), %s contracts (%s in the last 12 weeks), %s instalments (%s open), "
                "loaded in %.0f s\n",
                scalar(c, "select count(*) from pacote").c_str(), scalar(c, "select count(*) from pacote where ativo = 'S'").c_str(),
                scalar(c, "select count(*) from contrato").c_str(),
                scalar(c, "select count(*) from contrato where data >= date_sub(current_date, interval 84 day)").c_str(),
                scalar(c, "select count(*) from parcela").c_str(), scalar(c, "select count(*) from parcela where aberta = 1").c_str(),
                std::chrono::duration<double>(Clock::now() - t0).count());

    const auto pool = db::Pool::create(fresh.settings());
    Stats ocupacao, vendas, receber;
    for (int i = 0; i < rodadas; ++i) {
        auto t = Clock::now();
        session::painel::ocupacao(pool);
        ocupacao.add(t);
        t = Clock::now();
        session::painel::vendasPorSemana(pool, 12);
        vendas.add(t);
        t = Clock::now();
        session::painel::recebimentos(pool, 8);
        receber.add(t);
    }

    ui::testing::DriverSetup setup;
    const config::Database settings = fresh.settings();
    setup.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    ui::testing::Driver d(std::move(setup));
    d.run([] {
        auto& m = session::UniMainModule();
        m._usuario = 1;
        m._nomeusuario = "VENDEDOR1";
        m._supervisor = false;
    });
    Stats tela;
    std::size_t barras = 0;
    for (int i = 0; i < rodadas; ++i) {
        auto t = Clock::now();
        d.run([] { contracts::FormPainel()->ShowModal(); });
        for (const char* g : {"graficoOcupacao", "graficoVendas", "graficoRecebimentos"})
            d.send(Json{{"type", "load"}, {"id", d.control(g).id}});
        tela.add(t);
        barras = d.prop("graficoOcupacao", "chart")["labels"].size();
        d.click("fechar");
    }
    std::printf("Painel: %zu packages in the occupancy chart\n", barras);
    tela.print("Painel opened, its three charts loaded (driver)");
    ocupacao.print("  Ocupação dos pacotes ativos, statement");
    vendas.print("  Vendas por semana, statement");
    receber.print("  Recebimentos, statement");

    plano(pool, "Ocupação", session::painel::sql::ocupacao, false);
    plano(pool, "Vendas por semana", session::painel::sql::vendas, true);
    plano(pool, "Recebimentos", session::painel::sql::recebimentos, true);
    return 0;
}
