// Figures of "Gerar planilha" through the test driver (the browser's event path without HTTP):
// a package with 2,000 passengers in 800 contracts, among 200 other packages, from the reading of
// qexcel to the file sent and the message shown.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench/support/measure.h"
#include "db/connection.h"
#include "packages/passenger_export.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

using bench::Clock;
using bench::Stats;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
    vtest::FreshDatabase fresh("bench_export");
    {
        db::Connection c(fresh.settings());
        c.execute("insert into usuario (login, ativo, supervisor) select concat('VENDEDOR', seq), 'S', 'N' "
                  "from seq_1_to_10");
        c.execute("insert into cliente (nome, cpf, rg, telefone, celular, nascimento, nacionalidade, cidade, bairro, "
                  "uf, cep, endereco, numero) select concat('CLIENTE NÚMERO ', seq), '123.456.789-09', "
                  "concat('12.345.', seq), '(11) 3333-4444', '(11) 99999-8888', "
                  "date_sub('1990-01-01', interval seq day), 'Brasileira', 'São Paulo', 'Centro', 'SP', '01000-000', "
                  "'Rua das Flores', seq from seq_1_to_20000");
        c.execute("insert into pacote (pacote, ativo) select concat('EXCURSÃO ', seq), 'S' from seq_1_to_201");
        c.execute("insert into forma_pacote (pacote, opcao, descricao, valor) select seq, 1, 'À vista', 1500 "
                  "from seq_1_to_201");
        // Package 1: 800 contracts with 2,000 passengers; the others 40 contracts each.
        c.execute("insert into contrato (pacote, cliente, valor, status, data_finalizado, forma, usuario, pago, "
                  "documentacao_ok, observacao) select 1, 1 + seq * 7 % 20000, 3000 + seq, if(seq % 2, 'F', 'A'), "
                  "if(seq % 2, '2024-03-10', null), 1, 1 + seq % 10, 'S', 'N', 'Levar documentos\\r\\nChegar cedo' "
                  "from seq_1_to_800");
        c.execute("insert into contrato (pacote, cliente, valor, status, forma, usuario, pago, documentacao_ok) "
                  "select 2 + seq % 200, 1 + seq % 20000, 1500, 'A', 2 + seq % 200, 1, 'N', 'N' from seq_1_to_8000");
        c.execute("insert into cliente_contrato (contrato, nome, rg, cpf, nascimento, camiseta) select 1 + seq % 800, "
                  "concat('PASSAGEIRO ', seq), concat('98.765.', seq), '987.654.321-00', "
                  "date_sub('2000-01-01', interval seq day), 'M' from seq_1_to_2000");
        c.execute("insert into cliente_contrato (contrato, nome, camiseta) select 801 + seq % 8000, "
                  "concat('OUTRO ', seq), 'G' from seq_1_to_20000");
    }
    ui::testing::DriverSetup s;
    const config::Database settings = fresh.settings();
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    ui::testing::Driver d(std::move(s));

    Stats exports;
    for (int i = 0; i < runs; ++i) {
        d.clearMessages();
        const auto t = Clock::now();
        d.run([] { packages::exportPassengerList(1, "EXCURSÃO 1"); });
        exports.add(t);
        if (d.lastMessage() != "Arquivo gerado com sucesso!") {
            std::fprintf(stderr, "export failed: %s\n", d.lastMessage().c_str());
            return 1;
        }
    }
    const auto file = d.appFolder() / "relatorio" / "excursão 1.csv";
    std::printf("file: %ju bytes, 2000 passengers + header\n", static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
    exports.print("export of a package with 2,000 passengers");
    return 0;
}
