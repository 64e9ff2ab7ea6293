// The passenger lists of a full two-bus trip (112 passengers in 40 contracts, every seat of both
// 56-seat buses taken, two boarding points) over a fresh database: the dialog's reading of both
// lists, one bus's list, its PDF and its spreadsheet, and an issue written with its passengers.
// Prints p50 and p95.
// Usage: bench_reports_relacao [rounds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/support/measure.h"
#include "db/connection.h"
#include "db/pool.h"
#include "packages/relacao_form.h"
#include "reports/relacao_passageiros.h"
#include "session/relacao.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int rodadas = argc > 1 ? std::atoi(argv[1]) : 200;
    vtest::FreshDatabase fresh("bench_relacao");
    db::Connection c(fresh.settings());
    for (const char* sql : {
             "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (1, 'CHEFE', 'x', 'S', 'Chefe', 'S')",
             "insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO TURISMO 56', 56)",
             "insert into pacote (codigo, data, pacote, vagas, ativo, minimo_pessoas, modelo_onibus, numero_onibus, placa, "
             "motorista, saida) values (1, current_date, 'EXCURSÃO COMPLETA', 112, 'S', 30, 1, 1, 'ABC1D23', 'JOÃO', "
             "timestamp(date_add(current_date, interval 30 day), '06:00'))",
             "insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa, motorista) values (1, 1, 2, 'XYZ9A88', "
             "'PEDRO')",
             "insert into local_embarque (codigo, pacote, ordem, local, hora) values (1, 1, 1, 'RODOVIÁRIA', '05:30'), "
             "(2, 1, 2, 'SHOPPING', '06:10')",
             "insert into cliente (codigo, nome, rg, ssp) select seq, concat('CLIENTE ', seq), seq, 'SP' from seq_1_to_40",
             "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) select seq, 1, seq, current_date, "
             "1000, if(seq % 2, 'A', 'F'), 1 from seq_1_to_40",
             // Passengers 1-112, contracts of two or three; a child every tenth, some without an issuing body.
             "insert into cliente_contrato (codigo, contrato, nome, tipo_documento, rg, orgao_emissor, nascimento, "
             "autorizacao_viagem, local_embarque) select seq, (seq - 1) div 3 + 1, concat('PASSAGEIRO ', seq, ' SILVA'), "
             "'RG', concat('12.345.', seq), if(seq % 7, 'SSP/SP', null), if(seq % 10 = 0, date_sub(current_date, interval "
             "8 year), '1980-01-01'), if(seq % 20 = 0, 'S', 'N'), 1 + seq % 2 from seq_1_to_112",
             "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, passageiro) "
             "select (seq - 1) div 3 + 1, 1 + (seq - 1) % 56, 1, 1, 1 + (seq - 1) div 56, seq from seq_1_to_112",
         })
        c.execute(sql);
    const auto pool = db::Pool::create(fresh.settings());
    const fs::path pdf = fs::temp_directory_path() / "vialuna_bench_relacao.pdf";
    const reports::pdf::Info info{"RELACAO DE PASSAGEIROS VIALUNA", "Relação de passageiros"};

    reports::RelacaoPassageiros r = reports::lerRelacao(pool, 1, 1);
    reports::gerarRelacao(r, pdf, info);  // the thread's font map
    bench::Stats todas, uma, escrever, planilha, emitir;
    std::size_t bytes = 0;
    for (int i = 0; i < rodadas; ++i) {
        auto t = bench::Clock::now();
        const auto ambas = reports::lerRelacoes(pool, 1);
        todas.add(t);
        if (ambas.size() != 2 || ambas[0].linhas.size() != 56) std::printf("unexpected lists\n");
        t = bench::Clock::now();
        r = reports::lerRelacao(pool, 1, 1);
        uma.add(t);
        t = bench::Clock::now();
        reports::gerarRelacao(r, pdf, info);
        escrever.add(t);
        t = bench::Clock::now();
        bytes = packages::relacaoCsv(r).size();
        planilha.add(t);
        if (i < 50) {
            t = bench::Clock::now();
            session::relacao::emitir(*pool, 1, r.veiculo(), 1, r.pessoas(), 0);
            emitir.add(t);
        }
    }
    std::printf("two full buses: %zu passengers on bus 2, %zu incomplete, %zu without a seat\n", r.linhas.size(),
                static_cast<std::size_t>(std::count_if(r.linhas.begin(), r.linhas.end(),
                                                       [](const auto& l) { return !l.faltas.empty(); })),
                r.semPoltrona.size());
    todas.print("both buses' lists read (the dialog)");
    uma.print("one bus's list read");
    escrever.print("its PDF written (landscape)");
    planilha.print("its spreadsheet made");
    emitir.print("an issue written (56 passengers)");
    std::printf("PDF: %ju bytes, spreadsheet: %zu bytes\n", static_cast<std::uintmax_t>(fs::file_size(pdf)), bytes);
    fs::remove(pdf);
    return 0;
}
