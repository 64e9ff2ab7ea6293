// The boarding list of a full bus (56 passengers in 20 contracts, every seat taken, some checked
// in) over a fresh database: reading it (five statements: the package, its vehicles, its boarding
// points, the passengers, the seats), writing the manifest PDF, both as the viewer does, and the
// check-in screen's timer refresh (two statements, the vehicles and points as read on opening);
// then the check-in screen
// through the test driver: opening it, a timer tick, a mark, with the bytes of each reply.
// Prints p50 and p95.
// Usage: bench_reports_embarque [rounds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/support/measure.h"
#include "db/connection.h"
#include "db/pool.h"
#include "contracts/embarque_form.h"
#include "reports/lista_embarque.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int rodadas = argc > 1 ? std::atoi(argv[1]) : 200;
    vtest::FreshDatabase fresh("bench_embarque");
    db::Connection c(fresh.settings());
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (1, 'CHEFE', 'x', 'S', 'Chefe', 'S')",
             "insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO TURISMO 56', 56)",
             "insert into pacote (codigo, data, pacote, vagas, ativo, minimo_pessoas, modelo_onibus, numero_onibus) values "
             "(1, current_date, 'EXCURSÃO COMPLETA', 56, 'S', 30, 1, 7)",
             "insert into cliente (codigo, nome, rg, ssp, cpf, celular) select seq, concat('CLIENTE ', seq), seq, 'SP', "
             "'123.456.789-09', '(11) 99999-0000' from seq_1_to_20",
             // Twenty contracts of two or three passengers, and a cancelled one that must not show.
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) select seq, 1, seq, current_date, "
             "1000, if(seq % 2, 'A', 'F'), 1 from seq_1_to_20",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) values (21, 1, 1, current_date, "
             "1000, 'C', 1)",
             "insert into cliente_contrato (codigo, contrato, nome, rg, cpf, nascimento) select seq, if(seq <= 48, "
             "(seq - 1) div 3 + 1, 17 + (seq - 49) div 2), concat('PASSAGEIRO ', seq), concat('12.345.', seq), "
             "'123.456.789-09', date_sub(current_date, interval seq year) from seq_1_to_56",
             "insert into cliente_contrato (contrato, nome) values (21, 'CANCELADO')",
             "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) select "
             "if(seq <= 48, (seq - 1) div 3 + 1, 17 + (seq - 49) div 2), seq, 1, 1, 7 from seq_1_to_56",
             "insert into embarque (passageiro, pacote, momento, usuario) select seq, 1, now(), 1 from seq_1_to_30",
         })
        c.execute(sql);
    const auto pool = db::Pool::create(fresh.settings());
    const fs::path pdf = fs::temp_directory_path() / "vialuna_bench_embarque.pdf";
    const reports::pdf::Info info{"LISTA DE EMBARQUE VIALUNA", "Lista de embarque gerada pelo sistema KAMBRIX"};

    reports::ListaEmbarque lista = reports::lerListaEmbarque(pool, 1);
    reports::gerarListaEmbarque(lista, pdf, info);  // the thread's font map
    bench::Stats ler, escrever, tudo, tique;
    for (int i = 0; i < rodadas; ++i) {
        auto t = bench::Clock::now();
        lista = reports::lerListaEmbarque(pool, 1);
        ler.add(t);
        t = bench::Clock::now();
        reports::gerarListaEmbarque(lista, pdf, info);
        escrever.add(t);
        tudo.ms.push_back(ler.ms.back() + escrever.ms.back());
        t = bench::Clock::now();
        db::Date hoje;
        const auto contratos = reports::lerPassageirosEmbarque(pool, 1, hoje, lista.onibus, lista.locais);
        tique.add(t);
        if (contratos.size() != 20) std::printf("unexpected: %zu contracts\n", contratos.size());
    }
    std::printf("full bus: %zu passengers, %zu seats, %zu checked in, %zu minors\n", lista.passageiros(),
                lista.poltronas(), lista.embarcados(), lista.menores());
    ler.print("manifest, read (5 statements)");
    escrever.print("manifest, PDF written");
    tudo.print("manifest, read and written");
    tique.print("check-in refresh (2 statements)");
    std::printf("manifest PDF: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(pdf)));
    fs::remove(pdf);

    // The check-in screen through the event path, as a tablet uses it.
    ui::testing::DriverSetup setup;
    const config::Database settings = fresh.settings();
    setup.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    ui::testing::Driver d(std::move(setup));
    d.run([] { session::UniMainModule()._usuario = 1; });
    bench::Stats abrir, tiques, marcas;
    std::size_t bytesAbrir = 0, bytesTique = 0, bytesMarca = 0;
    for (int i = 0; i < 20; ++i) {
        auto t = bench::Clock::now();
        d.run([] {
            contracts::mostrarEmbarque(1);
        });
        abrir.add(t);
        bytesAbrir = d.lastOps().dump().size();
        for (int k = 0; k < 10; ++k) {
            t = bench::Clock::now();
            d.timer("atualizacao");
            tiques.add(t);
            bytesTique = d.lastOps().dump().size();
        }
        for (int k = 0; k < 2; ++k) {  // a mark and its undo
            t = bench::Clock::now();
            d.click("embarque_40");
            marcas.add(t);
            bytesMarca = d.lastOps().dump().size();
        }
        d.click("fechar");
    }
    abrir.print("check-in screen opened (56 rows)");
    tiques.print("check-in timer tick, nothing changed");
    marcas.print("check-in mark or undo");
    std::printf("reply bytes: opening %zu, tick %zu, mark %zu\n", bytesAbrir, bytesTique, bytesMarca);
}
