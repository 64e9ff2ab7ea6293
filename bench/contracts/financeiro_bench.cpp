// Figures of the money screens on the ten-year data set with a schedule for every contract (a down
// payment and four instalments: 300,000 instalments; the open contracts' last three still to be
// paid, due around today; a payment row for every instalment paid): "Contas a receber" for this
// month with every overdue one, and for the month alone; the contract's Financeiro opened through
// the test driver; a receipt read and written as PDF; a receipt recorded.
// Usage: bench_contracts_financeiro [rounds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/support/measure.h"
#include "bench/support/ten_years.h"
#include "config/settings.h"
#include "contracts/financeiro_form.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/pool.h"
#include "reports/financeiro_docs.h"
#include "server/testing/driver.h"
#include "session/financeiro.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;
namespace fin = session::financeiro;
using bench::Clock;
using bench::Stats;

namespace {

// The first column of the first row as text, with NULL turned into an empty string. Callers that
// hand the result to std::stoi get an exception for such an empty string, so their statements must
// yield a number.
std::string scalar(db::Connection& c, const std::string& sql) { return c.query(sql).at(0).at(0).value_or(""); }

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 rounds: the data is still loaded, but the timed loops do
    // not run.
    const int rodadas = argc > 1 ? std::atoi(argv[1]) : 100;
    vtest::FreshDatabase fresh("bench_financeiro");
    db::Connection c(fresh.settings());
    auto t0 = Clock::now();
    bench::fillTenYears(c);
    // Runs once the packages exist, and gives every one of them the same correction and interest
    // rates for the overdue instalments to be computed with.
    c.execute("update pacote set correcao = 2.000, juros = 1.000");
    bench::fillSchedules(c);
    // Method and user are spread by the instalment's code: code 9 gives elt(3), 'Cartão de
    // crédito', and user 10. The remainder plus one stays within 1 to 7, matching the seven names,
    // so elt never returns NULL. The receipt number starts as 0 because the payment's own code is
    // not known until the row is in.
    c.execute("insert into pagamento (recibo, contrato, parcela, data, valor, forma, usuario, momento) select 0, "
              "contrato, codigo, vencimento, recebido, elt(1 + codigo % 7, 'PIX', 'Dinheiro', 'Cartão de crédito', "
              "'Cartão de débito', 'Transferência', 'Boleto', 'Cheque'), 1 + codigo % 20, vencimento from parcela where "
              "recebido > 0");
    // Each payment becomes a receipt of its own, numbered by its code, which lets the receipt loop
    // below step through numbers by subtraction.
    c.execute("update pagamento set recibo = codigo");
    c.execute("analyze table parcela, pagamento, contrato, cliente, pacote");
    const double carga = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("data set: %s contracts, %s instalments (%s open), %s payments, loaded in %.0f s\n",
                scalar(c, "select count(*) from contrato").c_str(), scalar(c, "select count(*) from parcela").c_str(),
                scalar(c, "select count(*) from parcela where aberta = 1").c_str(),
                scalar(c, "select count(*) from pagamento").c_str(), carga);

    const auto pool = db::Pool::create(fresh.settings());
    // Today is asked of the database rather than of this process, so it is the same day that
    // current_date means in the statements around it.
    const db::Date hoje = *db::parseIsoDate(scalar(c, "select current_date"));
    reports::FiltroReceber mes;
    // The first of the month: on the 17th, 16 days are taken off.
    mes.de = *db::parseIsoDate(scalar(c, "select date_sub(current_date, interval dayofmonth(current_date) - 1 day)"));
    mes.ate = *db::parseIsoDate(scalar(c, "select last_day(current_date)"));
    mes.vencidas = true;
    // Copied once both dates are set, so the two filters differ only in whether overdue
    // instalments of earlier months are let in.
    reports::FiltroReceber soMes = mes;
    soMes.vencidas = false;

    Stats receber, receberMes, soConsulta;
    std::size_t linhas = 0, linhasMes = 0;
    for (int i = 0; i < rodadas; ++i) {
        db::Dataset q(pool, "qreceber");
        auto t = Clock::now();
        linhas = reports::lerContasReceber(q, mes).linhas.size();
        receber.add(t);
        db::Dataset q2(pool, "qreceber");
        t = Clock::now();
        linhasMes = reports::lerContasReceber(q2, soMes).linhas.size();
        receberMes.add(t);
        // The dataset still holds the statement and parameters that lerContasReceber gave it, so
        // opening it again times the query without the computing done on its rows.
        q.close();
        t = Clock::now();
        q.open();
        soConsulta.add(t);
    }
    std::printf("Contas a receber: %zu rows this month with the overdue ones, %zu this month alone\n", linhas, linhasMes);
    {
        db::Dataset q(pool, "qreceber");
        reports::lerContasReceber(q, mes);
        db::Dataset e(pool, "qexplain");
        // The text is taken from a dataset that lerContasReceber has just prepared, so the plan
        // shown is that of the real statement. Parameters do not come along with the text and are
        // set again below.
        e.setSql("explain " + q.sql());
        e.paramByName("de").setDate(mes.de);
        e.paramByName("ate").setDate(mes.ate);
        e.open();
        for (e.first(); !e.eof(); e.next())
            std::printf("  plan: %s %s key=%s rows=%s %s\n", e.fieldByName("table").asString().c_str(),
                        e.fieldByName("type").asString().c_str(), e.fieldByName("key").asString().c_str(),
                        e.fieldByName("rows").asString().c_str(), e.fieldByName("Extra").asString().c_str());
    }
    receber.print("Contas a receber, month + overdue (read, computed)");
    receberMes.print("Contas a receber, month alone");
    soConsulta.print("Contas a receber, month + overdue, statement alone");

    // An open contract with a part of its schedule paid, as the seller opens it.
    const int aberto = std::stoi(scalar(c, "select min(codigo) from contrato where status = 'A'"));
    ui::testing::DriverSetup setup;
    const config::Database settings = fresh.settings();
    setup.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    ui::testing::Driver d(std::move(setup));
    d.run([] {
        auto& m = session::UniMainModule();
        m._usuario = 1;
        m._nomeusuario = "VENDEDOR1";
        m._supervisor = true;
    });
    Stats abrir;
    for (int i = 0; i < rodadas; ++i) {
        // Fifty contracts, ten codes apart, are opened in turn: round 0 opens aberto, round 49
        // aberto + 490, and round 50 starts over.
        const int contrato = aberto + 10 * (i % 50);
        auto t = Clock::now();
        d.run([contrato] {
            contracts::mostrarFinanceiro(contrato);
        });
        abrir.add(t);
        d.click("fechar");
    }
    abrir.print("Financeiro opened (driver, 3 reads + 2 grids)");

    const fs::path pdf = fs::temp_directory_path() / "vialuna_bench_recibo.pdf";
    // The highest receipt number. The loop below goes down from it, one number a round, so there
    // must be at least as many receipts as rounds.
    const int recibo = std::stoi(scalar(c, "select max(recibo) from pagamento"));
    const config::Agency agencia = config::fromEnvironment().agency;
    const reports::pdf::Info info{"RECIBO VIALUNA", "Recibo gerado pelo sistema KAMBRIX"};
    // Written once outside the clock, so that setup done on first use does not weigh on the first
    // timed receipt.
    reports::gerarRecibo(reports::lerRecibo(*pool, recibo), agencia, pdf, info);  // the thread's font map
    Stats lerRecibo, escreverRecibo, reciboTodo;
    for (int i = 0; i < rodadas; ++i) {
        auto t = Clock::now();
        const reports::Recibo r = reports::lerRecibo(*pool, recibo - i);
        lerRecibo.add(t);
        t = Clock::now();
        reports::gerarRecibo(r, agencia, pdf, info);
        escreverRecibo.add(t);
        // The total of a round is the sum of its two samples, not a third timing: 2 ms to read and
        // 3 ms to write count as 5 ms.
        reciboTodo.ms.push_back(lerRecibo.ms.back() + escreverRecibo.ms.back());
    }
    lerRecibo.print("receipt, read");
    escreverRecibo.print("receipt, PDF written");
    reciboTodo.print("receipt, read and written");
    std::printf("receipt PDF: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(pdf)));
    fs::remove(pdf);

    // Receipts recorded: each the third instalment of another open contract, with its checks.
    Stats gravar;
    int feitos = 0;
    for (int i = 0; i < rodadas; ++i) {
        // Starts at aberto + 500, just past the fifty contracts opened above, and takes a new
        // contract each round, so no contract receives two of these payments.
        const int contrato = aberto + 10 * (50 + i);
        const fin::Contrato k = fin::lerContrato(*pool, contrato);
        // A contract that is missing or not open adds neither a sample nor a receipt, so fewer
        // receipts than rounds may be reported.
        if (!k.existe || k.status != "A") continue;
        fin::Recebimento r;
        r.valor = 100;
        r.data = hoje;
        r.forma = "PIX";
        // The version belongs to the contract as read a moment ago, so the read has to come before
        // each receipt; it is left out of the timing.
        r.versao = k.versao();
        auto t = Clock::now();
        // The comparison adds 1 for a receipt that got a number and 0 otherwise. The sample is
        // taken either way, so the printed count tells how many of the timed calls really recorded
        // one.
        feitos += fin::receber(*pool, contrato, r, 1).recibo > 0;
        gravar.add(t);
    }
    std::printf("receipts recorded: %d\n", feitos);
    gravar.print("Receber (lock, check, rows, Pago, history)");
    return 0;
}
