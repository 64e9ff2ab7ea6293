// Figures of the contracts screen through the test driver (the browser's event path without
// HTTP): Filtrar on a package of many contracts among other packages as large, the counters'
// statement and the list's statement alone, and a seat hold with its refusal.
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

// `packages` packages of `contracts` contracts each, two passengers a contract, one in ten
// cancelled and one in four finished, the clients, payment options and holds that go with them.
void fill(db::Connection& conn, int packages, int contracts) {
    // User 1 must exist under this very code: the packages, contracts and holds below name it as
    // their user, and main puts the same 1 in the session's _usuario.
    conn.execute("insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (1, 'CHEFE', 'x', 'S', "
                 "'Chefe', 'S')");
    conn.execute("insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO 46', 46)");
    std::string clientes = "insert into cliente (nome, celular, ativo) values ";
    // The clients get their codes from the table's own numbering, while the contracts below name
    // clients 1 to 5000, so this has to be the first insert into an empty table.
    for (int i = 0; i < 5000; ++i)
        clientes += (i ? "," : "") + std::string("('CLIENTE ") + std::to_string(i) + "', '(81) 99999-0000', 'S')";
    conn.execute(clientes);
    for (int p = 1; p <= packages; ++p) {
        // Seats grow with the contracts: 1000 contracts give 3000 seats against 2000 passengers,
        // which leaves room for the one-seat hold that main measures.
        conn.execute("insert into pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, minimo_pessoas, "
                     "modelo_onibus, numero_onibus) values (" + std::to_string(p) + ", current_date, 1, 'PACOTE " +
                     std::to_string(p) + "', 'Descrição', " + std::to_string(3 * contracts) + ", 'S', 10, 1, 1)");
        conn.execute("insert into forma_pacote (pacote, opcao, descricao, valor, especial) values (" + std::to_string(p) +
                     ", 1, 'À VISTA', 1500.00, 'N')");
        // Read straight after the insert of the payment option, before another insert on this
        // connection replaces the value; all contracts of the package then refer to it.
        const long long forma = static_cast<long long>(conn.lastInsertId());
        // The inner loop advances done, so each pass sends one statement of at most 500 rows: 1200
        // contracts go as 500, 500 and 200. With no contracts the body is never entered and no
        // insert without rows is sent.
        for (int done = 0; done < contracts;) {
            std::string sql = "insert into contrato (pacote, cliente, data, valor, status, data_finalizado, forma, "
                              "usuario, tamanho_camiseta, pago, documentacao_ok, observacao) values ";
            for (int i = 0; i < 500 && done < contracts; ++i, ++done) {
                // The test for cancelled comes first and wins where both match: 19 ends in 9 and
                // 19 % 4 is 3, yet it becomes C. Each run of 20 contracts so holds 2 C, 4 F and 14
                // A.
                const char* status = done % 10 == 9 ? "C" : done % 4 == 3 ? "F" : "A";
                sql += std::string(i ? "," : "") + "(" + std::to_string(p) + ", " + std::to_string(1 + done % 5000) +
                       ", '2024-03-01', 3000.00, '" + status + "', " + (*status == 'F' ? "'2024-03-02'" : "NULL") +
                       ", " + std::to_string(forma) + ", 1, 'M', 'N', 'N', 'obs')";
            }
            conn.execute(sql);
        }
        // One passenger for each contract of this package, made by the database from the rows just
        // inserted. The condition on the package keeps contracts of earlier passes from getting
        // passengers again.
        conn.execute("insert into cliente_contrato (contrato, nome, rg, cpf, camiseta) select codigo, 'PASSAGEIRO A', "
                     "'1', '123.456.789-09', 'M' from contrato where pacote = " + std::to_string(p));
        conn.execute("insert into cliente_contrato (contrato, nome, rg, cpf, camiseta) select codigo, 'PASSAGEIRO B', "
                     "'2', '123.456.789-09', 'G' from contrato where pacote = " + std::to_string(p));
        std::string reservas = "insert into reserva (data, pacote, usuario, quantidade) values ";
        // Holds of 2 and -2 alternate, a hundred of each, so there are 200 rows to sum while the
        // total for the package stays 0.
        for (int i = 0; i < 200; ++i)
            reservas += (i ? "," : "") + std::string("(current_date, ") + std::to_string(p) + ", 1, " +
                        (i % 2 ? "-2" : "2") + ")";
        conn.execute(reservas);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int contracts = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int packages = argc > 2 ? std::atoi(argv[2]) : 20;
    vtest::FreshDatabase fresh("bench_contratos");
    db::Connection conn(fresh.settings());
    fill(conn, packages, contracts);
    // After a bulk load the optimizer's statistics are refreshed, so that the timed statements run
    // with plans chosen for the full tables.
    conn.execute("analyze table pacote, contrato, cliente_contrato, reserva, cliente, forma_pacote");
    std::printf("%d packages of %d contracts (2 passengers each), package 1 measured\n", packages, contracts);

    const config::Database settings = fresh.settings();
    ui::testing::DriverSetup s;
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    Driver d(std::move(s));
    d.run([] {
        auto& m = session::UniMainModule();
        m._usuario = 1;
        m._supervisor = true;
    });

    Stats open, filtrar, filtrarCancelados, counters, list, hold, refused;
    int shown = 0;
    // A round ends with the screen closed and the held seat given back, so that each one starts
    // from the same state. The clock is restarted just before each timed action, which keeps
    // choosing, typing and closing out of the figures.
    for (int i = 0; i < 40; ++i) {
        auto t = Clock::now();
        d.run([] { contracts::FormContrato()->ShowModal(); });
        open.add(t);
        d.selectKey("combopacotes", 1);

        t = Clock::now();
        d.click("filtrar");
        filtrar.add(t);
        // Ticked only after the first Filtrar was timed, so the same click gives one figure
        // without the cancelled contracts and one with them.
        d.check("mostrarcancelados", true);
        t = Clock::now();
        d.click("filtrar");
        filtrarCancelados.add(t);
        shown = d.total("UniDBGrid1");

        t = Clock::now();
        d.run([] { contracts::FormContrato()->Atualizacaptions(); });
        counters.add(t);
        t = Clock::now();
        d.run([] {
            // Closing and opening runs the statement again as the last Filtrar left it, with the
            // cancelled contracts included, and without the counters.
            auto& q = session::UniMainModule().qcontrato;
            q.close();
            q.open();
        });
        list.add(t);

        d.click("novo");
        d.type("quantidade", "1");
        t = Clock::now();
        d.click("salvar");
        hold.add(t);
        // The contract editor opened for the seat: left with Fechar and Yes, which gives it back.
        d.click("fechar");
        d.yes();
        d.click("novo");
        // Far more than the 3000 seats of a default package. A run with over 33,333 contracts a
        // package has more than 100,000 seats, and this quantity would no longer be sure to exceed
        // them.
        d.type("quantidade", "100000");
        t = Clock::now();
        d.click("salvar");
        refused.add(t);
        // The first click leaves the hold form, still open after the refusal, and the second
        // leaves the contracts screen, which the next round opens again.
        d.click("fechar");
        d.click("fechar");
    }
    open.print("open the screen (the package list)");
    filtrar.print("Filtrar: list and counters");
    filtrarCancelados.print("Filtrar with the cancelled ones");
    std::printf("  (%d contracts listed with the cancelled ones)\n", shown);
    counters.print("the counters' statement (one round trip)");
    list.print("the list's statement (one round trip)");
    hold.print("hold a seat (locked check and insert)");
    refused.print("a hold refused");
    return 0;
}
