// Opens every named dataset of a session on a realistic agency (500 packages, 20,000 contracts,
// 60,000 passengers, 100,000 clients) and compares each open with the same statement run
// straight through Connector/C in this process (mysql_real_query + mysql_store_result, rows read
// and dropped). Prints the times, their ratio and the memory each dataset holds per row.
//
//   bench_datasets [--runs N] [--refill] [--drop]
// Database settings come from the environment (VIALUNA_DB_*); the benchmark works in its own
// database, VIALUNA_BENCH_DB or "vialuna_bench", made and filled on the first run.
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/pool.h"
#include "db/schema.h"
#include "reports/documento_contrato.h"
#include "reports/relatorio_pacote.h"
#include "session/main_module.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds, so a statement of a few microseconds still shows. The steady clock
// doesn't jump when the system time is set during a run.
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Takes a copy, so sorting leaves the caller's samples in the order they were measured. With an
// even count it takes the upper of the two middle values: 1, 2, 3, 4 gives 3. No samples gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The order matters: later statements work out the codes of earlier rows instead of looking them
// up, so codes must run from 1 without gaps. Contract seq belongs to package 1 + (seq - 1) div 40:
// contracts 9961 to 10000 are package 250. Its form of payment, 3 * ((seq - 1) div 40) + 1 + seq %
// 3, lands on one of that package's three, and passengers 30001 to 30003 belong to contract 10001.
// Changing one row count means changing the formulas that lean on it. The seq_1_to_N tables come
// from MariaDB's sequence engine.
const char* kFill[] = {
    "insert into usuario (codigo, login, senha, ativo, email, nome, celular, supervisor) "
    "select seq, concat('OPERADOR', seq), 'x', if(seq % 7 = 0, 'N', 'S'), concat('operador', seq, '@agencia.com.br'), "
    "concat('Operador Número ', seq), '(11) 98888-0000', if(seq < 3, 'S', 'N') from seq_1_to_20",

    "insert into cliente (data, usuario, nome, endereco, numero, bairro, cidade, uf, cep, telefone, celular, email, "
    "estadocivil, profissao, sexo, nascimento, rg, cpf, ativo, complemento, ssp, nacionalidade) "
    "select date_add('2015-01-01', interval seq % 3000 day), 1 + seq % 20, "
    "concat(elt(1 + seq % 10, 'MARIA', 'JOSÉ', 'ANA', 'JOÃO', 'ANTÔNIO', 'FRANCISCA', 'CARLOS', 'PAULO', 'LUCAS', "
    "'LUÍZA'), ' ', elt(1 + (seq div 10) % 10, 'DA SILVA', 'DOS SANTOS', 'OLIVEIRA', 'SOUZA', 'RODRIGUES', "
    "'FERREIRA', 'ALVES', 'PEREIRA', 'LIMA', 'GOMES'), ' ', seq), "
    "concat('Rua ', elt(1 + seq % 5, 'das Flores', 'XV de Novembro', 'Sete de Setembro', 'Brasil', 'São João')), "
    "1 + seq % 2000, elt(1 + seq % 4, 'Centro', 'Vila Nova', 'Jardim América', 'Boa Vista'), "
    "elt(1 + seq % 4, 'São Paulo', 'Campinas', 'Santos', 'Sorocaba'), 'SP', "
    "concat(lpad(seq % 100000, 5, '0'), '-000'), concat('(11) 3', lpad(seq % 10000000, 7, '0')), "
    "concat('(11) 9', lpad(seq % 100000000, 8, '0')), concat('cliente', seq, '@exemplo.com.br'), "
    "elt(1 + seq % 3, 'Solteiro(a)', 'Casado(a)', 'Divorciado(a)'), "
    "elt(1 + seq % 4, 'Professor', 'Comerciante', 'Aposentado', 'Engenheiro'), elt(1 + seq % 2, 'M', 'F'), "
    "date_add('1950-01-01', interval seq % 20000 day), concat(seq, '-', seq % 9), "
    "concat(lpad(seq % 1000, 3, '0'), '.', lpad(seq % 997, 3, '0'), '.', lpad(seq % 991, 3, '0'), '-', "
    "lpad(seq % 97, 2, '0')), if(seq % 10 = 0, 'N', 'S'), if(seq % 3 = 0, 'Apto 12', ''), 'SSP', 'Brasileira' "
    "from seq_1_to_100000",

    "insert into modelo_onibus (codigo, descricao, lugares, imagem) values (0, 'NENHUM', 0, NULL)",
    "insert into modelo_onibus (descricao, lugares, imagem) "
    "select concat(elt(1 + seq % 3, 'LEITO ', 'EXECUTIVO ', 'CONVENCIONAL '), 40 + seq), 40 + seq, "
    "repeat(unhex('89504E470D0A1A0A0000000D49484452'), 2000) from seq_1_to_10",

    "insert into pacote (data, usuario, pacote, descricao, vagas, ativo, detalhes, minimo_pessoas, valor, "
    "modelo_onibus, juros, correcao, clausula1, clausula2, clausula3, clausula4, numero_onibus) "
    "select date_add('2023-01-01', interval seq day), 1 + seq % 20, "
    "concat(elt(1 + seq % 5, 'SERRA GAÚCHA', 'PRAIAS DO NORDESTE', 'FOZ DO IGUAÇU', 'BONITO', 'CAMPOS DO JORDÃO'), "
    "' ', seq), repeat('Transporte em ônibus leito, hospedagem com café da manhã e passeios. ', 6), "
    "120, if(seq % 9 = 0, 'N', 'S'), repeat('Saída às 6h da praça central; retorno no domingo. ', 4), 30, "
    "1500 + seq, 1 + seq % 10, 2.5, 10, repeat('Parágrafo adicional da cláusula. ', 8), '', "
    "repeat('Observação sobre o roteiro. ', 5), '', 1 from seq_1_to_500",

    "insert into forma_pacote (pacote, opcao, descricao, valor, especial) "
    "select 1 + (seq - 1) div 3, 1 + (seq - 1) % 3, elt(1 + (seq - 1) % 3, 'À vista com desconto', "
    "'Entrada mais 5 parcelas sem juros', '10 parcelas no cartão'), 1400 + seq % 300, if(seq % 3 = 0, 'S', 'N') "
    "from seq_1_to_1500",

    "insert into contrato (pacote, cliente, data, valor, status, data_finalizado, forma, usuario, tamanho_camiseta, "
    "pago, documentacao_ok, observacao) "
    "select 1 + (seq - 1) div 40, 1 + (seq * 7919) % 100000, date_add('2023-02-01', interval seq % 600 day), "
    "4500 + seq % 1000, case when seq % 10 = 0 then 'C' when seq % 10 < 4 then 'F' else 'A' end, "
    "if(seq % 10 between 1 and 3, date_add('2023-03-01', interval seq % 600 day), NULL), "
    "3 * ((seq - 1) div 40) + 1 + seq % 3, 1 + seq % 20, elt(1 + seq % 4, 'P', 'M', 'G', 'GG'), "
    "if(seq % 2 = 0, 'S', 'N'), if(seq % 3 = 0, 'S', 'N'), if(seq % 5 = 0, 'Cliente pediu poltrona na janela', '') "
    "from seq_1_to_20000",

    "insert into cliente_contrato (contrato, nome, rg, cpf, nascimento, camiseta) "
    "select 1 + (seq - 1) div 3, concat(elt(1 + seq % 8, 'PEDRO', 'MARIANA', 'RAFAEL', 'JULIANA', 'GABRIEL', "
    "'BEATRIZ', 'MATEUS', 'LARISSA'), ' ', elt(1 + seq % 6, 'COSTA', 'RIBEIRO', 'MARTINS', 'CARVALHO', 'ROCHA', "
    "'ARAÚJO'), ' ', seq), concat(seq, '-', seq % 9), "
    "concat(lpad(seq % 1000, 3, '0'), '.', lpad(seq % 997, 3, '0'), '.', lpad(seq % 991, 3, '0'), '-', "
    "lpad(seq % 97, 2, '0')), case when seq % 50 = 0 then '1899-12-30' when seq % 51 = 0 then NULL "
    "else date_add('1950-01-01', interval seq % 25000 day) end, elt(1 + seq % 4, 'P', 'M', 'G', 'GG') "
    "from seq_1_to_60000",

    "insert into reserva (data, pacote, usuario, quantidade) "
    "select date_add('2023-02-01', interval seq % 600 day), 1 + seq % 500, 1 + seq % 20, if(seq % 2 = 0, 3, -3) "
    "from seq_1_to_2000",

    "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, usuario, hora) "
    "select seq, 1 + (seq - 1) % 40, 1 + (1 + (seq - 1) div 40) % 10, 1 + (seq - 1) div 40, 1, "
    "date_add('2023-02-01', interval seq % 600 day), 1 + seq % 20, '10:30:00' from seq_1_to_20000",

    "insert into clausulas (ordem, descricao, data) "
    "select seq, repeat('Cláusula padrão do contrato de viagem. ', 10), '2023-01-01' from seq_1_to_20",
};

// Reuses the database when it already holds the expected rows, otherwise drops it and builds it
// again. The name in the settings must therefore be that of a database that can be lost.
void prepareDatabase(const config::Database& s, bool refill) {
    db::Connection server(s, false);
    // The table is looked up by name in information_schema because on a first run there is no
    // cliente table to count, and counting a missing one would be an error.
    auto rows = server.query("select count(*) from information_schema.tables where table_schema = '" + s.name +
                             "' and table_name = 'cliente'");
    if (!refill && *rows[0][0] == "1") {
        db::Connection c(s);
        // The passengers go in after the clients, so a fill that stopped between the two fails
        // this test and is done again. A change to kFill that leaves both counts as they are
        // reaches an existing database only with --refill.
        if (*c.query("select count(*) from cliente")[0][0] == "100000" &&
            *c.query("select count(*) from cliente_contrato")[0][0] == "60000")
            return;
    }
    const auto t0 = Clock::now();
    db::dropDatabase(s);
    db::createDatabase(s);
    db::Connection c(s);
    // Without this mode a 0 written to an auto-increment column means the next number: the model
    // 'NENHUM' would take code 1 and push the ten real models to 2 to 11, while the packages refer
    // to 1 to 10. The mode belongs to the session, so the fill has to run on this same connection.
    c.execute("set session sql_mode = concat(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO')");
    for (const char* sql : kFill) c.execute(sql);
    // Refreshes the optimizer's statistics after the bulk inserts, so that the plans being timed
    // rest on the filled tables. Its time is part of the fill time printed below.
    c.execute("analyze table usuario, cliente, modelo_onibus, pacote, forma_pacote, contrato, cliente_contrato, "
              "reserva, modeloonibus_contrato, clausulas");
    std::printf("Banco %s preenchido em %.1f s\n\n", s.name.c_str(), msSince(t0) / 1000);
}

// The statement with each bound value written into it, for the raw run.
std::string literal(const db::Dataset& ds) {
    // The parsed statement has a ? in place of each parameter, and markers gives the names in the
    // same order. The loop copies the text and moves k on only at a ?, so for qcontrato the marker
    // of pacote becomes 250 and that of mostracancelado becomes "S", in quotes because it is not
    // an integer.
    const db::ParsedSql p = db::parseSql(ds.sql());
    std::string out;
    std::size_t k = 0;
    for (char c : p.sql) {
        if (c != '?') {
            out += c;
            continue;
        }
        // The cast is there only to reach params(); the value is read and the dataset is left as
        // it was.
        const db::Param* param = const_cast<db::Dataset&>(ds).params().find(p.markers[k++]);
        const db::Datum& v = param->value();
        out += v.kind == db::Datum::Kind::Integer ? std::to_string(v.num) : "\"" + v.bytes + "\"";
    }
    return out;
}

// Result of one raw run. The time goes from sending the statement to freeing its rows, and
// declaredBytes stays 0 unless counting was asked for.
struct Raw {
    double ms;
    std::size_t rows;
    std::size_t declaredBytes;  // bytes of the values of the columns the dataset declares
};

// The same statement straight through Connector/C: rows read and dropped.
Raw runRaw(MYSQL* h, const std::string& sql, const db::Dataset* ds, bool count) {
    Raw r{0, 0, 0};
    // With count set, the time also includes naming the columns and adding up lengths, so main
    // keeps those times out of the medians and uses them only to choose the number of repeats.
    const auto t0 = Clock::now();
    // Ends the whole program: without the raw time there is nothing to compare the dataset with.
    if (mysql_real_query(h, sql.data(), sql.size()) != 0) {
        std::fprintf(stderr, "%s\n", mysql_error(h));
        std::exit(1);
    }
    // Brings the whole result to the client at once. The pointer is null for a statement that
    // returns no rows, and then the loop and the free below are skipped.
    MYSQL_RES* res = mysql_store_result(h);
    std::vector<bool> declared;
    if (res && count) {
        MYSQL_FIELD* f = mysql_fetch_fields(res);
        std::vector<std::string> names;
        for (unsigned i = 0; i < mysql_num_fields(res); ++i) {
            std::string n = f[i].name;
            // Gives repeated column names a suffix: a second codigo becomes codigo_1 and a third
            // codigo_2. Without it, a second codigo from a joined table would be taken for the
            // first one's field and its bytes counted as declared.
            for (int k = 1; std::find(names.begin(), names.end(), n) != names.end(); ++k)
                n = std::string(f[i].name) + "_" + std::to_string(k);
            names.push_back(n);
            // A dataset that has no fields at this point counts every column. main makes the
            // counting run while the dataset is closed, before its first open.
            declared.push_back(ds->fieldCount() == 0 || const_cast<db::Dataset*>(ds)->findField(n) != nullptr);
        }
    }
    while (res) {
        MYSQL_ROW row = mysql_fetch_row(res);
        if (!row) break;
        ++r.rows;
        if (count) {
            // The lengths belong to the row just fetched, so they are asked for again on each
            // pass. They are needed because the bus model images contain zero bytes, where a
            // string length would stop short. NULL values add nothing.
            const unsigned long* len = mysql_fetch_lengths(res);
            for (std::size_t i = 0; i < declared.size(); ++i)
                if (declared[i] && row[i]) r.declaredBytes += len[i];
        }
    }
    if (res) mysql_free_result(res);
    // Read after the result is freed, so that the raw figure includes giving the memory back, as
    // the dataset's figure includes its close.
    r.ms = msSince(t0);
    return r;
}

// One line of the table. The dataset is only pointed to and belongs to the session module, to a
// document's sources or to main, all of which must outlive the list. setUp binds the parameters or
// sets the statement, and runs while the dataset is closed.
struct Case {
    const char* label;
    db::Dataset* ds;
    std::function<void()> setUp;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    bool refill = false, drop = false;
    for (int i = 1; i < argc; ++i) {
        // The value is taken only if another argument follows. Text that isn't a number reads as 0
        // and is raised to 1, so there is at least one sample for each median.
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--refill")) refill = true;
        else if (!std::strcmp(argv[i], "--drop")) drop = true;
    }
    config::Database s = config::fromEnvironment().db;
    const char* name = std::getenv("VIALUNA_BENCH_DB");
    // Replaces whatever database name the settings carried, so the fill and --drop work on the
    // benchmark's own database. An empty variable counts as unset.
    s.name = name && *name ? name : "vialuna_bench";
    try {
        // Has to come before the connections below, which open the database by name.
        prepareDatabase(s, refill);
        // The raw runs have a connection of their own, apart from the pool that the datasets use.
        db::Connection raw(s);
        session::TUniMainModule m(s);
        // The documents' and the seat map's own datasets.
        reports::FontesContrato docContrato(m.conexao);
        reports::FontesPacote docPacote(m.conexao);
        db::Dataset qverificareserva(m.conexao, "qverificareserva"), qinsere(m.conexao, "qinsere"),
            qauxapaga(m.conexao, "qauxapaga");

        // The fixed codes match the fill. Package 250 has 40 contracts with 3 passengers each, 120
        // in all, and contract 10001 has passengers 30001 to 30003. The lambdas capture by
        // reference, so they act on the very datasets that are opened below.
        const std::vector<Case> cases = {
            {"qpacote", &m.qpacote, [] {}},
            {"qaux (contadores do pacote)", &m.qaux,
             [&] {
                 // For package 250, vendidos comes to 108: of its 40 contracts the 4 whose number
                 // ends in 0 are cancelled, and the other 36 have 3 passengers each.
                 m.qaux.setSql("select vagas, minimo_pessoas,descricao, coalesce((select sum(quantidade) from reserva "
                               "where reserva.pacote = pacote.codigo),0) as andamento, coalesce((select count(*) from "
                               "contrato join cliente_contrato c on c.contrato = contrato.codigo where contrato.pacote = "
                               "pacote.codigo and contrato.status <> \"C\"), 0) as vendidos  from pacote where codigo = 250");
             }},
            {"qusuarios", &m.qusuarios, [] {}},
            {"qcliente (100.000 clientes)", &m.qcliente, [] {}},
            {"qcontrato", &m.qcontrato,
             [&] {
                 m.qcontrato.paramByName("pacote").setInteger(250);
                 m.qcontrato.paramByName("mostracancelado").setString("S");
             }},
            {"qforma_pacote", &m.qforma_pacote, [&] { m.qforma_pacote.paramByName("pacote").setInteger(250); }},
            {"qlistapacote", &m.qlistapacote, [] {}},
            {"qcliente_contrato", &m.qcliente_contrato,
             [&] { m.qcliente_contrato.paramByName("contrato").setInteger(10001); }},
            {"contratoimpressao", &docContrato.contratoimpressao,
             [&] { docContrato.contratoimpressao.paramByName("contrato").setInteger(10001); }},
            {"qpacoteimpressao", &docPacote.qpacoteimpressao, [&] { docPacote.qpacoteimpressao.paramByName("pacote").setInteger(250); }},
            {"qclientepacote", &docPacote.qclientepacote, [&] { docPacote.qclientepacote.paramByName("pacote").setInteger(250); }},
            {"qmodeloonibus (com imagens)", &m.qmodeloonibus, [] {}},
            {"qclausula", &m.qclausula, [] {}},
            {"qverificareserva (poltronas)", &qverificareserva,
             [&] {
                 // Model 1 is the one the fill gives to the seats of package 250: 1 + (1 + 249) %
                 // 10 = 1. The statement therefore finds 40 seats; another model number would find
                 // none and time an empty result.
                 qverificareserva.setSql("select m.poltrona, m.contrato from modeloonibus_contrato m where m.pacote = "
                                           "250 and m.modelo_onibus = 1 and m.numero_onibus = 1");
             }},
            {"qexcel", &m.qexcel, [&] { m._pacote_selecionado = 250; }},
            {"qpoltronascontrato", &docContrato.qpoltronascontrato,
             [&] { docContrato.qpoltronascontrato.paramByName("contrato").setInteger(10001); }},
        };

        std::printf("Abertura de cada dataset: mediana de pelo menos %d execuções (as curtas repetem até somar "
                    "uns 200 ms), em milissegundos.\n", runs);
        std::printf("bruto = mysql_real_query + mysql_store_result, linhas lidas e descartadas.\n");
        std::printf("memória = bytes que o dataset guarda por linha / bytes dos valores dos campos declarados.\n\n");
        std::printf("%-30s %8s %10s %10s %7s %10s %10s %7s\n", "dataset", "linhas", "bruto", "dataset", "razão",
                    "B/linha", "dados/lin", "mem");
        double worstRatio = 0, worstMemory = 0;
        for (const Case& c : cases) {
            // Close, setUp, beforeOpen and literal must run in this order, since the raw text is
            // built from the statement and the parameters as the first three leave them.
            c.ds->close();
            c.setUp();
            // Called by hand because literal reads the dataset before any open. The setUp of
            // qexcel, for one, changes only _pacote_selecionado in the session module and nothing
            // in the dataset itself.
            if (c.ds->beforeOpen) c.ds->beforeOpen(*c.ds);
            const std::string sql = literal(*c.ds);
            // This run supplies the bytes per row and the estimate for the number of repeats; its
            // time doesn't enter the median.
            const Raw first = runRaw(raw.handle(), sql, c.ds, true);
            std::vector<double> rawTimes, dsTimes;
            // An open and close that isn't timed, so that work done only the first time stays out
            // of the samples.
            c.ds->open();
            c.ds->close();
            std::size_t held = 0, rows = 0;
            // Short statements run more often, so that their medians rest on about 200 ms of samples.
            const int repeat = std::clamp(static_cast<int>(200.0 / std::max(first.ms, 0.01)), runs, 2000);
            // A first run of 0.5 ms gives 400 rounds; one of 50 ms would give 4 and is raised to
            // runs; one of 0.01 ms or less would give 20,000 and is held at 2,000. Raw and dataset
            // take turns within each round, so a change in the server's load falls on both.
            for (int r = 0; r < repeat; ++r) {
                rawTimes.push_back(runRaw(raw.handle(), sql, c.ds, false).ms);
                auto t0 = Clock::now();
                c.ds->open();
                double ms = msSince(t0);
                // Memory and row count can only be taken while the dataset is open. The open time
                // is already stored in ms and the clock restarts before the close, so these two
                // calls are not timed.
                held = c.ds->memoryUsage();
                rows = c.ds->recordCount();
                t0 = Clock::now();
                c.ds->close();
                dsTimes.push_back(ms + msSince(t0));
            }
            const double rawMs = median(rawTimes), dsMs = median(dsTimes);
            // The dataset's memory is divided by its own row count and the raw bytes by the raw
            // run's. An empty result gives 0 instead of a division by zero.
            const double perRow = rows ? static_cast<double>(held) / static_cast<double>(rows) : 0;
            const double dataPerRow = first.rows ? static_cast<double>(first.declaredBytes) / static_cast<double>(first.rows) : 0;
            const double memRatio = dataPerRow > 0 ? perRow / dataPerRow : 0;
            std::printf("%-30s %8zu %10.3f %10.3f %7.2f %10.0f %10.0f %7.2f\n", c.label, rows, rawMs, dsMs,
                        dsMs / rawMs, perRow, dataPerRow, memRatio);
            worstRatio = std::max(worstRatio, dsMs / rawMs);
            // With few rows, what a dataset holds whatever its size outweighs the data. The 20
            // clauses or the 3 forms of payment of a package still show their ratio in the table
            // but don't count towards the worst one.
            if (rows >= 100) worstMemory = std::max(worstMemory, memRatio);
        }
        // The goals are only printed: missing one doesn't change the exit code.
        std::printf("\nPior razão de tempo: %.2f (meta: < 1,25). Pior razão de memória (>= 100 linhas): %.2f "
                    "(meta: <= 2).\n\n", worstRatio, worstMemory);

        // Executions of the seat map: the bound insert and the plain delete, against the raw ones.
        {
            std::vector<double> rawTimes, dsTimes;
            // Seat 55 is outside the 1 to 40 that the fill uses, so the insert meets no filled row
            // and the delete removes only what was just inserted. Each round leaves the table at
            // its original size, and later rounds do the same work as the first.
            qinsere.setSql("insert into modeloonibus_contrato (  contrato, poltrona, modelo_onibus,  pacote, "
                             "numero_onibus, data, usuario, hora)values( :contrato, :poltrona, :modelo_onibus,  "
                             ":pacote, :numero_onibus, :data, :usuario, :hora)");
            // These values, with seat 55, are the ones the delete below looks for. Change one and
            // the delete no longer finds the row, so rows pile up from round to round.
            for (const char* p : {"contrato", "modelo_onibus", "pacote", "numero_onibus", "usuario"})
                qinsere.paramByName(p).setInteger(1);
            qinsere.paramByName("poltrona").setInteger(55);
            qinsere.paramByName("data").setDate(db::Date::today());
            qinsere.paramByName("hora").setDateTime(db::DateTime::now());
            qauxapaga.setSql("delete from modeloonibus_contrato  where pacote = 1 and modelo_onibus = 1 and "
                               "numero_onibus = 1 and poltrona = 55 and contrato = 1");
            const std::string rawInsert = "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, "
                                          "numero_onibus, data, usuario, hora) values (1, 55, 1, 1, 1, current_date, 1, "
                                          "current_time)";
            // Five times the runs, 45 by default, since each round is a single small row. The
            // parameters were bound once before the loop, so binding is not part of the time.
            for (int r = 0; r < runs * 5; ++r) {
                auto t0 = Clock::now();
                qinsere.execute();
                qauxapaga.execute();
                dsTimes.push_back(msSince(t0));
                t0 = Clock::now();
                raw.execute(rawInsert);
                // The delete has no parameters, so its text can be sent as it stands and both
                // sides run the same statement.
                raw.execute(qauxapaga.sql());
                rawTimes.push_back(msSince(t0));
            }
            std::printf("Poltrona (qinsere + qauxapaga): bruto %.3f ms, dataset %.3f ms, razão %.2f\n\n",
                        median(rawTimes), median(dsTimes), median(dsTimes) / median(rawTimes));
        }

        // The clients grid: open, then every page of 50 rows as display text, then a column sort.
        {
            // The loop over the cases left the dataset closed; this opens it again and keeps it
            // open for the paging and the sorts.
            auto t0 = Clock::now();
            m.qcliente.close();
            m.qcliente.open();
            const double openMs = msSince(t0);
            t0 = Clock::now();
            std::size_t pages = 0, chars = 0;
            // The inner limit cuts the last page short: 120 rows make pages starting at 0, 50 and
            // 100, the last with 20 rows. The text sizes are added up and printed, so every cell's
            // text is really produced and used.
            for (std::size_t start = 0; start < m.qcliente.recordCount(); start += 50, ++pages)
                for (std::size_t row = start; row < std::min(start + 50, m.qcliente.recordCount()); ++row)
                    for (std::size_t f = 0; f < m.qcliente.fieldCount(); ++f) chars += m.qcliente.displayTextAt(row, f).size();
            const double pageMs = msSince(t0);
            t0 = Clock::now();
            // The two sorts differ in kind: names are text and all distinct, since each ends in
            // its own number, while each birth date is shared by five clients (100,000 over 20,000
            // dates).
            m.SortColumn(m.qcliente, "nome", true);
            const double sortMs = msSince(t0);
            t0 = Clock::now();
            m.SortColumn(m.qcliente, "nascimento", false);
            const double sortDateMs = msSince(t0);
            std::printf("qcliente em grade: abrir %.1f ms; %zu páginas de 50 linhas em texto (%zu caracteres) em %.1f ms "
                        "(%.3f ms por página); ordenar por nome %.1f ms, por nascimento %.1f ms; %.0f bytes por linha.\n",
                        openMs, pages, chars, pageMs, pageMs / static_cast<double>(pages), sortMs, sortDateMs,
                        static_cast<double>(m.qcliente.memoryUsage()) / static_cast<double>(m.qcliente.recordCount()));
        }
        std::printf("Conexões abertas pelo pool: %zu (tamanho %u)\n", m.conexao->openConnections(), s.poolSize);
        // Reached only when everything above succeeded. Without --drop the filled database stays,
        // and the next run can skip the fill.
        if (drop) db::dropDatabase(s);
    } catch (const std::exception& e) {
        // Takes what is thrown from the preparation onwards. A failed raw statement doesn't come
        // through here: runRaw prints the server's message and exits with the same code 1.
        std::fprintf(stderr, "bench_datasets: %s\n", e.what());
        return 1;
    }
    return 0;
}
