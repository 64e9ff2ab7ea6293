// What the history costs a save as the seller makes it: Salvar of the contract editor for a new
// contract with three passengers (the contract, the end of its hold and the passengers in one
// transaction, then the contracts list read again), through the test driver, on a database with
// the history's triggers and on one without them, the saves alternating between the two.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/measure.h"
#include "contracts/contrato_form.h"
#include "db/connection.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

using bench::Clock;
using bench::Stats;
using ui::testing::Driver;

namespace {

struct Lado {
    explicit Lado(const char* nome, bool historia) : fresh(nome) {
        db::Connection conn(fresh.settings());
        if (!historia)
            for (const db::Row& r : conn.query("select trigger_name from information_schema.triggers where "
                                               "trigger_schema = database() and trigger_name like 'historico\\_%'"))
                conn.execute("drop trigger " + r[0].value_or(""));
        conn.execute("insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (1, 'VENDEDOR', 'x', "
                     "'S', 'Vendedor', 'N')");
        conn.execute("insert into cliente (codigo, nome, ativo) values (1, 'ANA PAULA', 'S')");
        conn.execute("insert into pacote (codigo, data, usuario, pacote, vagas, ativo, minimo_pessoas, modelo_onibus, "
                     "numero_onibus) values (1, current_date, 1, 'SERRA GAÚCHA', 100000, 'S', 10, 0, 1)");
        conn.execute("insert into forma_pacote (codigo, pacote, opcao, descricao, valor, especial) values (1, 1, 1, "
                     "'À VISTA', 1500.00, 'N')");
        const config::Database settings = fresh.settings();
        ui::testing::DriverSetup s;
        s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        d = std::make_unique<Driver>(std::move(s));
        d->run([] {
            auto& m = session::UniMainModule();
            m._usuario = 1;
            m._nomeusuario = "VENDEDOR";
            contracts::FormContrato()->ShowModal();
        });
        d->selectKey("combopacotes", 1);
        d->click("filtrar");
    }

    // A hold of three seats, the editor filled in, and Salvar timed.
    void vende() {
        d->click("novo");
        d->enter("quantidade");
        d->type("quantidade", "3");
        d->click("salvar");
        d->enter("cliente");
        d->type("cliente", "1");
        d->exit("cliente");
        d->selectKey("forma", 1);
        for (const char* nome : {"JOÃO DA SILVA", "ANA DA SILVA", "LUCAS DA SILVA"}) {
            d->type("nomeclie", nome);
            d->type("rg", "12.345.678-9");
            d->type("cpf", "529.982.247-25");
            d->click("UniButton1");
        }
        const auto t = Clock::now();
        d->click("salvar");
        salvar.add(t);
        if (d->topForm() != "TFormContrato") {
            std::fprintf(stderr, "the save did not close the editor: %s\n", d->lastMessage().c_str());
            std::exit(1);
        }
    }

    vtest::FreshDatabase fresh;
    std::unique_ptr<Driver> d;
    Stats salvar;
};

}  // namespace

int main(int argc, char** argv) {
    const int sales = argc > 1 ? std::atoi(argv[1]) : 200;
    Lado com("bench_salvar_historico", true), sem("bench_salvar_sem_historico", false);
    for (int i = 0; i < 10; ++i) {
        com.vende();
        sem.vende();
    }
    com.salvar = Stats{};
    sem.salvar = Stats{};
    for (int i = 0; i < sales; ++i) {
        // Which goes first changes every sale.
        (i % 2 ? com : sem).vende();
        (i % 2 ? sem : com).vende();
    }
    std::printf("%d new contracts of 3 passengers each way, alternating; Salvar through the test driver\n", sales);
    com.salvar.print("Salvar with the history");
    sem.salvar.print("Salvar without it");
    std::printf("%-48s p50 %.2fx  p95 %.2fx\n", "with / without", com.salvar.pct(0.5) / sem.salvar.pct(0.5),
                com.salvar.pct(0.95) / sem.salvar.pct(0.95));
    return 0;
}
