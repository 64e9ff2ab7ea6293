/*
 * Fills a database with a synthetic agency history through bulk insert ... select statements fed
 * by the server's sequence tables. fillTenYears() passes its inserts through scaled(), which
 * writes the row counts into the SQL text, and ends by folding and rebuilding the kept counts.
 * Many references between rows are computed from the sequence number instead of being looked up,
 * so the tables must start empty with codes counted from 1. fillSchedules() derives instalments
 * from the contracts it finds, so it has to run second.
 */
#include "bench/support/ten_years.h"

#include <string>
#include <utility>

#include "db/connection.h"
#include "db/counts.h"

namespace bench {

namespace {

// Replaces each "{name}" of `sql` with the count `name` stands for at this scale.
std::string scaled(std::string sql, int scale) {
    // The counts go in as text because they also form table names: seq_1_to_{clientes} becomes
    // seq_1_to_40000 at scale 1. {ativos} is the code of the last inactive package, not the number
    // of active ones: at scale 5 it is 9900, so packages 9901 to 10000 are active.
    const std::pair<const char*, long> counts[] = {
        {"{clientes}", 40000L * scale},   {"{pacotes}", 2000L * scale},       {"{contratos}", 60000L * scale},
        {"{passageiros}", 150000L * scale}, {"{reservas}", 40000L * scale}, {"{ativos}", 2000L * scale - 100}};
    // The search restarts at the front after each replacement and still ends, since the digits put
    // in hold no brace.
    for (const auto& [name, n] : counts)
        for (std::size_t at; (at = sql.find(name)) != std::string::npos;) sql.replace(at, std::string(name).size(), std::to_string(n));
    return sql;
}

}  // namespace

void fillTenYears(db::Connection& c, int scale) {
    const auto execute = [&](const std::string& sql) { c.execute(scaled(sql, scale)); };
    execute("insert into usuario (data, login, senha, ativo, nome, supervisor) select current_date, "
              "concat('VENDEDOR', seq), 'x', 'S', concat('Vendedor ', seq), if(seq = 1, 'S', 'N') from seq_1_to_20");
    // Each image is 10 bytes repeated 20,000 times, 200,000 bytes in all, so a query that selects
    // it moves real weight.
    execute("insert into modelo_onibus (descricao, lugares, imagem) select concat('Modelo ', seq), 46, "
              "repeat(unhex('FFD8FFE000104A464946'), 20000) from seq_1_to_5");
    execute("insert into clausulas (ordem, descricao, data) select seq, repeat('Texto da cláusula. ', 40), "
              "current_date from seq_1_to_15");
    // The modulus keeps the dates within the 3,650 days up to the end of 2024 at every scale; a
    // larger scale puts more clients on each day.
    execute("insert into cliente (data, usuario, nome, endereco, numero, bairro, cidade, uf, cep, telefone, celular, "
              "email, estadocivil, profissao, sexo, nascimento, rg, cpf, ativo, complemento, ssp, nacionalidade) "
              "select date_sub('2024-12-31', interval seq % 3650 day), 1 + seq % 20, concat('CLIENTE NÚMERO ', seq), "
              "concat('Rua das Flores ', seq % 500), seq % 2000, 'Centro', 'São Paulo', 'SP', '01000-000', "
              "'(11) 3333-4444', '(11) 99999-8888', concat('cliente', seq, '@exemplo.com.br'), 'Casado(a)', "
              "'Professor(a)', 'F', date_sub('1990-01-01', interval seq % 15000 day), concat('12.345.', seq), "
              "'123.456.789-09', 'S', 'Apto 12', 'SSP/SP', 'Brasileira' from seq_1_to_{clientes}");
    execute("insert into pacote (data, usuario, pacote, descricao, vagas, ativo, detalhes, minimo_pessoas, valor, "
              "modelo_onibus, juros, correcao, clausula1, clausula2, clausula3, clausula4, numero_onibus) "
              "select date_sub('2024-12-31', interval seq * 2 day), 1, concat('EXCURSÃO ', seq), "
              "repeat('Passeio com guia. ', 20), 46, if(seq > {ativos}, 'S', 'N'), 'Café da manhã incluso', 20, 1500.00, "
              "1 + seq % 5, 2.5, 10, repeat('Cláusula extra. ', 30), '', '', '', 1 from seq_1_to_{pacotes}");
    // With codes handed out in package order, package p owns options 3p - 2 to 3p. The contracts
    // below count on this numbering.
    execute("insert into forma_pacote (pacote, opcao, descricao, valor, especial) select p.codigo, s.seq, "
              "concat(s.seq, 'x sem juros'), 1500.00, 'N' from pacote p join seq_1_to_3 s");
    // seq % 10 settles the status: 0 gives 'A', 1 to 8 give 'F' with a closing date equal to the
    // contract's, 9 gives 'C'. The payment option is the first of the contract's own package: seq
    // 5 takes package 6 and option 1 + 5 * 3 = 16, out of 16, 17 and 18.
    execute("insert into contrato (pacote, cliente, data, valor, status, data_finalizado, forma, usuario, "
              "tamanho_camiseta, pago, documentacao_ok, observacao) select 1 + seq % {pacotes}, 1 + seq % {clientes}, "
              "date_sub('2024-12-31', interval seq % 3650 day), 3000.00 + seq % 1000, "
              "elt(1 + seq % 10, 'A', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'C'), "
              "if(seq % 10 between 1 and 8, date_sub('2024-12-31', interval seq % 3650 day), null), "
              "1 + (seq % {pacotes}) * 3, 1 + seq % 20, 'M', 'S', 'S', 'Observação do contrato' from seq_1_to_{contratos}");
    // There are 2.5 passengers to a contract, so the modulus wraps round unevenly: at scale 1
    // contracts 2 to 30001 get three and the rest two.
    execute("insert into cliente_contrato (contrato, nome, rg, cpf, nascimento, camiseta) select 1 + seq % {contratos}, "
              "concat('PASSAGEIRO ', seq), concat('98.765.', seq), '987.654.321-00', "
              "date_sub('2000-01-01', interval seq % 20000 day), elt(1 + seq % 4, 'P', 'M', 'G', 'GG') "
              "from seq_1_to_{passageiros}");
    execute("insert into reserva (data, pacote, usuario, quantidade) select date_sub('2024-12-31', interval seq % "
              "3650 day), 1 + seq % {pacotes}, 1 + seq % 20, if(seq % 2, 2, -2) from seq_1_to_{reservas}");
    // The package follows the contract's own formula, and the seat goes up by one with each full
    // round of packages: contracts 5, 2005 and 4005, all of package 6, get seats 1, 2 and 3. A
    // package has 30 contracts at every scale, so its seats never repeat and stay below 46.
    execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, "
              "usuario, hora) select seq, 1 + (seq div {pacotes}) % 46, 1 + (seq % {pacotes}) % 5, seq % {pacotes} + 1, 1, "
              "current_date, 1, '10:00:00' from seq_1_to_{contratos}");
    // The kept counts got a row for each client and package written: folded, as a running
    // server folds them over its first minutes.
    while (db::foldCounts(c, 100000) > 0) {
    }
    // Both folds must run dry before the rebuild below, or rows folded later would leave entries
    // in the index again.
    while (db::foldSeatCounts(c, 100000) > 0) {
    }
    // The entries of the folded rows stay in the index until the server's purge, seconds later;
    // rebuilt now, the figures do not depend on when it ran.
    c.query("optimize table contagem");
    c.query("optimize table lugares_pacote");
}

void fillSchedules(db::Connection& c) {
    // Instalments are numbered 0 to 4, 0 being the down payment; an 'A' contract has 0 and 1 paid
    // and 2 to 4 open with nothing received. Contract 10, worth 3010.00, gets five parts of
    // 602.00, the first due 10 days before today. Contract values are whole numbers, so the
    // rounded fifths add up exactly.
    c.execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) select c.codigo, s.seq - 1, "
              "if(c.status = 'A', date_add(date_sub(current_date, interval c.codigo % 90 day), interval s.seq - 1 month), "
              "date_add(c.data, interval s.seq - 1 month)), round(c.valor / 5, 2), if(c.status = 'A' and s.seq > 2, 0, "
              "round(c.valor / 5, 2)), if(c.status = 'A' and s.seq > 2, 1, 0) from contrato c join seq_1_to_5 s");
}

}  // namespace bench
