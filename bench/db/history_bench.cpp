// What the history costs a sale: the saves of one sale (the hold, the contract with its passengers
// and the end of the hold, three seats, the paid flag) with the statements the program sends,
// timed on a database with the history's triggers and on one without them, alternating.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/measure.h"
#include "db/connection.h"
#include "db/statement.h"
#include "tests/support/fresh_database.h"

using bench::Clock;
using bench::Stats;

namespace {

int sale = 0;

db::Params um(const char* nome, std::int64_t valor) {
    db::Params p;
    p.add(nome).setInteger(valor);
    return p;
}

// The saves of one sale as the program writes them, each timed into its own figure.
struct Figuras {
    Stats reserva, contrato, poltrona, pago, venda;
};

void vende(db::Connection& conn, Figuras& f) {
    ++sale;
    const auto inicio = Clock::now();
    // The hold: checked under the package's lock, recorded as open.
    auto t = Clock::now();
    conn.begin();
    conn.run("select vagas from pacote where codigo = 1 for update");
    conn.run("select sum(quantidade) from reserva where pacote = 1");
    conn.execute("insert into reserva (data, pacote, usuario, quantidade) values (current_date, 1, 1, 3)");
    const std::uint64_t aberta =
        conn.run("insert into reserva_aberta (pacote, usuario, quantidade, processo, criado_em) values (1, 1, 3, "
                 "'bench', now())")
            .insertId;
    conn.commit();
    f.reserva.add(t);

    // The contract editor's save: the contract, the end of the hold, the passengers.
    t = Clock::now();
    conn.begin();
    db::Params c;
    c.add("cliente").setInteger(1 + sale % 100);
    c.add("observacao").setString("Poltronas lado a lado");
    const std::uint64_t contrato =
        conn.run("insert into contrato (pacote, cliente, data, valor, status, forma, usuario, tamanho_camiseta, pago, "
                 "documentacao_ok, observacao) values (1, :cliente, current_date, 4500.00, 'A', 1, 1, 'M', 'N', 'N', "
                 ":observacao)",
                 c)
            .insertId;
    conn.execute("insert into reserva (data, pacote, usuario, quantidade) values (current_date, 1, 1, -3)");
    conn.run("delete from reserva_aberta where id = :id", um("id", static_cast<std::int64_t>(aberta)));
    for (const char* nome : {"JOÃO DA SILVA", "ANA DA SILVA", "LUCAS DA SILVA"}) {
        db::Params p;
        p.add("contrato").setInteger(static_cast<std::int64_t>(contrato));
        p.add("nome").setString(nome);
        conn.run("insert into cliente_contrato (contrato, nome, rg, cpf, camiseta, nascimento) values (:contrato, "
                 ":nome, '12.345.678-9', '529.982.247-25', 'M', '1980-05-04')",
                 p);
    }
    conn.commit();
    f.contrato.add(t);

    // Three seats, each a click on the seat map: the contract locked, its seats counted, the insert.
    for (int poltrona = 1; poltrona <= 3; ++poltrona) {
        t = Clock::now();
        conn.begin();
        const db::Params k = um("contrato", static_cast<std::int64_t>(contrato));
        conn.run("select codigo from contrato where codigo = :contrato for update", k);
        conn.run("select count(*) from modeloonibus_contrato where contrato = :contrato", k);
        db::Params p;
        p.add("contrato").setInteger(static_cast<std::int64_t>(contrato));
        p.add("numero").setInteger(sale);
        p.add("poltrona").setInteger(poltrona);
        conn.run("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, "
                 "usuario, hora) values (:contrato, :poltrona, 1, 1, :numero, current_date, 1, current_time)",
                 p);
        conn.commit();
        f.poltrona.add(t);
    }

    // Marked paid: a flag written at once.
    t = Clock::now();
    conn.run("update contrato set pago = 'S' where codigo = :contrato", um("contrato", static_cast<std::int64_t>(contrato)));
    f.pago.add(t);
    f.venda.add(inicio);
}

void semHistorico(db::Connection& conn) {
    for (const db::Row& r : conn.query("select trigger_name from information_schema.triggers where trigger_schema = "
                                       "database() and trigger_name like 'historico\\_%'"))
        conn.execute("drop trigger " + r[0].value_or(""));
}

void prepara(db::Connection& conn) {
    conn.execute("insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (1, 'CHEFE', 'x', 'S', "
                 "'Chefe', 'S')");
    conn.execute("insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO 46', 46)");
    conn.execute("insert into pacote (codigo, data, usuario, pacote, vagas, ativo, modelo_onibus, numero_onibus) "
                 "values (1, current_date, 1, 'SERRA GAÚCHA', 100000, 'S', 1, 1)");
    conn.execute("insert into forma_pacote (codigo, pacote, opcao, descricao, valor, especial) values (1, 1, 1, "
                 "'À VISTA', 1500.00, 'N')");
    conn.execute("insert into cliente (nome, ativo) select concat('CLIENTE ', seq), 'S' from seq_1_to_100");
    conn.execute("set @vialuna_usuario = 1, @vialuna_login = 'CHEFE'");
}

}  // namespace

int main(int argc, char** argv) {
    const int sales = argc > 1 ? std::atoi(argv[1]) : 2000;
    // Two databases on the same server, one without the triggers, the sales alternating between
    // them so that both meet the same load and the same disk.
    vtest::FreshDatabase freshCom("bench_historico");
    vtest::FreshDatabase freshSem("bench_sem_historico");
    db::Connection com(freshCom.settings()), sem(freshSem.settings());
    semHistorico(sem);
    prepara(com);
    prepara(sem);
    Figuras aquecimento, comF, semF;
    for (int i = 0; i < 50; ++i) {
        vende(com, aquecimento);
        vende(sem, aquecimento);
    }
    for (int i = 0; i < sales; ++i) {
        // Which goes first changes every sale.
        for (const bool historia : {i % 2 == 0, i % 2 != 0}) vende(historia ? com : sem, historia ? comF : semF);
    }
    std::printf("%d sales each way, alternating; each: a hold of 3, the contract with 3 passengers, 3 seats, paid\n",
                sales);
    const auto linha = [](const char* what, Stats& a, Stats& b) {
        std::printf("%-34s with p50 %6.2f ms p95 %6.2f ms | without p50 %6.2f ms p95 %6.2f ms | p50 %.2fx p95 %.2fx\n",
                    what, a.pct(0.5), a.pct(0.95), b.pct(0.5), b.pct(0.95), a.pct(0.5) / b.pct(0.5),
                    a.pct(0.95) / b.pct(0.95));
    };
    linha("hold", comF.reserva, semF.reserva);
    linha("contract save (5 rows)", comF.contrato, semF.contrato);
    linha("seat taken", comF.poltrona, semF.poltrona);
    linha("paid flag", comF.pago, semF.pago);
    linha("whole sale", comF.venda, semF.venda);
    std::printf("history rows: %s (without: %s)\n",
                com.query("select count(*) from historico")[0][0].value_or("?").c_str(),
                sem.query("select count(*) from historico")[0][0].value_or("?").c_str());
}
