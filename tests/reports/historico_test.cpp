// Who changed what: every kind of change of a sale, a package, a user or a client leaves exactly
// one history entry, written with the change (none for a change rolled back), naming the session's
// user and never a password; the history screen reads it back in Portuguese, newest first.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "db/dataset.h"
#include "db/history.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "reports/historico.h"
#include "reports/historico_form.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

using Json = nlohmann::json;

namespace {

// Gives each test its own database holding one package and one contract, with a signed-in user set
// for the thread. Changes under test go through run() and the pool. Seeding and reading back go
// through conn, a separate connection, so entries() sees what the tested statements left in the
// table and not their pending work. Tests empty historico after their own seeding, so the entry
// counts they check belong to the statements under test.
class HistoricoTest : public ::testing::Test {
protected:
    // Must stay the first member: pool and conn read its settings in their initialisers, and
    // members are built in declaration order and destroyed in reverse.
    vtest::FreshDatabase fresh{"historico"};
    std::shared_ptr<db::Pool> pool = db::Pool::create(fresh.settings());
    db::Connection conn{fresh.settings()};
    // Handed over by address in SetUp, with the address of usuario given back in TearDown, so both
    // live as members for the whole test and not as locals of SetUp.
    std::int32_t usuario = 3;
    std::string login = "MARIA";

    void SetUp() override {
        db::setThreadActor(&usuario, &login);
        // Package 7 with 46 vacancies and contract 15 with value 1500, status A and unpaid are the
        // starting point of the "antes" values expected further down. Changing a seed here changes
        // those expectations.
        conn.execute("insert into pacote (codigo, pacote, vagas, ativo) values (7, 'PORTO SEGURO', 46, 'S')");
        conn.execute("insert into contrato (codigo, pacote, cliente, valor, status, pago) values (15, 7, 1, 1500, 'A', 'N')");
        // Comes last, because the two inserts above are recorded as well and would otherwise be
        // counted as entries of the test.
        conn.execute("delete from historico");
    }
    // Later tests run on the same thread, and usuario dies with this fixture, so the thread must
    // not keep naming it. The deletion test has already cleared it once by the time this runs.
    void TearDown() override { db::clearThreadActor(&usuario); }

    // Runs statements as the session's thread does: through the pool, naming its user.
    void run(const std::string& sql) {
        // The dataset lives for one statement. It is given the pool and no transaction, so the
        // rollback test relies on a transaction open on the same pool and thread taking these
        // statements in.
        db::Dataset q(pool, "q");
        q.setSql(sql);
        q.execute();
    }
    // Columns are kept as text to compare them directly with literals; the changes are parsed, so
    // spacing and the notation of numbers in the stored JSON don't matter.
    struct Entry {
        std::string usuario, login, tabela, registro, contrato, pacote, acao;
        Json alteracoes;
    };
    // Ordering by id gives the entries oldest first: got[0] belongs to the first statement run and
    // back() to the latest. The screen shows the opposite order.
    std::vector<Entry> entries() {
        std::vector<Entry> out;
        for (const auto& r : conn.query("select usuario, login, tabela, registro, contrato, pacote, acao, alteracoes "
                                        "from historico order by id")) {
            // SQL null becomes the word NULL, which lets the expectations tell a missing contract
            // or package from an empty text.
            auto s = [&](int i) { return r[i].value_or("NULL"); };
            // A null list of changes is read as an empty array. Malformed JSON makes parse throw,
            // which fails the test.
            out.push_back({s(0), s(1), s(2), s(3), s(4), s(5), s(6), Json::parse(r[7].value_or("[]"))});
        }
        return out;
    }
};

// Runs one statement per case and compares the single entry it leaves, column by column. The
// history is emptied between cases but the data is not, so each statement works on what the
// earlier ones left.
TEST_F(HistoricoTest, EachKindOfChangeLeavesExactlyOneEntryWithItsValuesAndUser) {
    struct Case {
        const char* what;
        std::string sql;
        // An empty registro means it is not compared. The two holds use this, since their inserts
        // don't name the number of the new row. For a seat, registro is the seat number, 12, and
        // not a row code.
        std::string tabela, registro, contrato, pacote, acao;
        // Creations list their fields with "depois" alone, including those left null. Updates list
        // the changed fields with "antes" and "depois". An empty text stays "" and is kept apart
        // from null, as the client's cpf shows.
        Json alteracoes;  // the fields the entry must hold, as written
    };
    // The order matters. Contract 15 goes from A to F in the case finished by printing, so the
    // cancellation after it expects "antes" F; swapped, it would have to expect A. Likewise the
    // value case must run first on the seeded 1500. A hold and its release are both inserts into
    // reserva: quantity 3 gives "reservada" and -3 gives "liberada".
    const std::vector<Case> cases = {
        {"a contract created",
         "insert into contrato (codigo, pacote, cliente, valor, status, pago, documentacao_ok) values (16, 7, 2, 980.5, 'A', 'N', 'N')",
         "contrato", "16", "16", "7", "criado", Json::parse(R"([{"campo":"cliente","depois":2},{"campo":"valor","depois":980.50},
           {"campo":"forma","depois":null},{"campo":"tamanho_camiseta","depois":null},{"campo":"observacao","depois":null},
           {"campo":"pago","depois":"N"},{"campo":"documentacao_ok","depois":"N"},{"campo":"fora_estabelecimento","depois":null},{"campo":"status","depois":"A"}])")},
        {"value and paid flag", "update contrato set valor = 1400, pago = 'S' where codigo = 15", "contrato", "15", "15",
         "7", "alterado", Json::parse(R"([{"campo":"valor","antes":1500.00,"depois":1400.00},{"campo":"pago","antes":"N","depois":"S"}])")},
        {"remark", "update contrato set observacao = 'Janela, por favor' where codigo = 15", "contrato", "15", "15", "7",
         "alterado", Json::parse(R"([{"campo":"observacao","antes":null,"depois":"Janela, por favor"}])")},
        {"finished by printing", "update contrato set status = 'F', data_finalizado = '2026-12-13' where codigo = 15",
         "contrato", "15", "15", "7", "finalizado",
         Json::parse(R"([{"campo":"status","antes":"A","depois":"F"},{"campo":"data_finalizado","antes":null,"depois":"2026-12-13"}])")},
        {"cancelled", "update contrato set status = 'C' where codigo = 15", "contrato", "15", "15", "7", "cancelado",
         Json::parse(R"([{"campo":"status","antes":"F","depois":"C"}])")},
        {"a passenger added", "insert into cliente_contrato (codigo, contrato, nome, rg, cpf) values (40, 15, 'ANA', '12.345', '111.444.777-35')",
         "cliente_contrato", "40", "15", "7", "incluido",
         Json::parse(R"([{"campo":"nome","depois":"ANA"},{"campo":"rg","depois":"12.345"},{"campo":"cpf","depois":"111.444.777-35"},
           {"campo":"nascimento","depois":null},{"campo":"camiseta","depois":null},{"campo":"local_embarque","depois":null},
           {"campo":"tipo_documento","depois":"RG"},{"campo":"orgao_emissor","depois":null},
           {"campo":"autorizacao_viagem","depois":"N"},{"campo":"responsavel","depois":null}])")},
        {"a seat taken", "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, usuario, hora) "
         "values (15, 12, 1, 7, 1, current_date, 3, current_time)", "modeloonibus_contrato", "12", "15", "7", "ocupada",
         Json::parse(R"([{"campo":"poltrona","depois":12},{"campo":"modelo_onibus","depois":1},{"campo":"numero_onibus","depois":1}])")},
        {"a hold", "insert into reserva (data, pacote, usuario, quantidade) values (current_date, 7, 3, 3)", "reserva", "", "NULL",
         "7", "reservada", Json::parse(R"([{"campo":"quantidade","depois":3}])")},
        {"a hold released", "insert into reserva (data, pacote, usuario, quantidade) values (current_date, 7, 3, -3)", "reserva",
         "", "NULL", "7", "liberada", Json::parse(R"([{"campo":"quantidade","depois":-3}])")},
        {"a package's vacancies and flag", "update pacote set vagas = 44, ativo = 'N' where codigo = 7", "pacote", "7", "NULL",
         "7", "alterado", Json::parse(R"([{"campo":"vagas","antes":46,"depois":44},{"campo":"ativo","antes":"S","depois":"N"}])")},
        {"an option added", "insert into forma_pacote (codigo, pacote, opcao, descricao, valor, especial) values (70, 7, 1, 'À vista', 1400, 'N')",
         "forma_pacote", "70", "NULL", "7", "incluida",
         Json::parse(R"([{"campo":"opcao","depois":1},{"campo":"descricao","depois":"À vista"},{"campo":"valor","depois":1400.00},
           {"campo":"especial","depois":"N"}])")},
        {"a user created", "insert into usuario (codigo, login, nome, ativo, supervisor) values (9, 'JOSE', 'José', 'S', 'N')",
         "usuario", "9", "NULL", "NULL", "criado",
         Json::parse(R"([{"campo":"login","depois":"JOSE"},{"campo":"nome","depois":"José"},{"campo":"ativo","depois":"S"},
           {"campo":"supervisor","depois":"N"}])")},
        {"a client's name", "insert into cliente (codigo, nome, cpf) values (30, 'CAIO', '') ", "cliente", "30", "NULL", "NULL",
         "criado", Json::parse(R"([{"campo":"nome","depois":"CAIO"},{"campo":"rg","depois":null},{"campo":"cpf","depois":""}])")},
    };
    for (const Case& c : cases) {
        // Names the case in any failure below, as the checks themselves are the same for all of
        // them.
        SCOPED_TRACE(c.what);
        conn.execute("delete from historico");
        run(c.sql);
        const auto got = entries();
        // Stops the test here because got[0] would not exist with no entry. The later cases depend
        // on this one's data, so going on would tell little.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].usuario, "3");
        EXPECT_EQ(got[0].login, "MARIA");
        EXPECT_EQ(got[0].tabela, c.tabela);
        if (!c.registro.empty()) {
            EXPECT_EQ(got[0].registro, c.registro);
        }
        EXPECT_EQ(got[0].contrato, c.contrato);
        EXPECT_EQ(got[0].pacote, c.pacote);
        EXPECT_EQ(got[0].acao, c.acao);
        // The order of the fields in the array counts, the order of keys inside one field does
        // not. Numbers compare by value, so 1400 matches 1400.00. The dump shows the whole list
        // when they differ.
        EXPECT_EQ(got[0].alteracoes, c.alteracoes) << got[0].alteracoes.dump();
    }
    // A write that changes nothing leaves nothing.
    conn.execute("delete from historico");
    // Contract 15 and package 7 exist, so both updates do match a row; the history stays empty
    // because the values are the same and not because nothing was found.
    run("update contrato set valor = valor, pago = pago where codigo = 15");
    run("update pacote set vagas = vagas where codigo = 7");
    EXPECT_TRUE(entries().empty());
}

// Deletes one row of each kind and reopens the contract, then checks the four entries by position,
// so the statements must keep their order. The last part runs the same kind of change with no user
// set.
TEST_F(HistoricoTest, DeletionsReopeningAndTheirUser) {
    conn.execute("insert into forma_pacote (codigo, pacote, opcao) values (70, 7, 2)");
    conn.execute("insert into cliente_contrato (codigo, contrato, nome) values (40, 15, 'ANA')");
    conn.execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) values (15, 12, 1, 7, 1)");
    // Without this the contract would still be A from SetUp, and setting it to A below would
    // change nothing and leave no fourth entry.
    conn.execute("update contrato set status = 'F' where codigo = 15");
    conn.execute("delete from historico");
    run("delete from modeloonibus_contrato where contrato = 15");
    run("delete from cliente_contrato where codigo = 40");
    run("delete from forma_pacote where codigo = 70");
    run("update contrato set status = 'A' where codigo = 15");
    const auto got = entries();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].acao, "liberada");
    // A deletion records the old value under "antes" and has no "depois". Just the first field is
    // compared here.
    EXPECT_EQ(got[0].alteracoes[0], Json::parse(R"({"campo":"poltrona","antes":12})"));
    EXPECT_EQ(got[1].acao, "excluido");
    EXPECT_EQ(got[1].alteracoes[0], Json::parse(R"({"campo":"nome","antes":"ANA"})"));
    EXPECT_EQ(got[2].acao, "excluida");
    EXPECT_EQ(got[3].acao, "reaberto");
    // A connection lent to a thread with no signed-in user names nobody, not the last session.
    db::clearThreadActor(&usuario);
    run("update pacote set vagas = 40 where codigo = 7");
    // This NULL is the word entries() puts in place of a null column. The update above sets 40
    // where the package had 46; an equal value would have left no new entry and back() would be
    // the reopening by MARIA.
    EXPECT_EQ(entries().back().usuario, "NULL");
    EXPECT_EQ(entries().back().login, "NULL");
}

// Rolling back comes first on purpose: the history is not emptied between the rounds, so 0 and
// then 2 hold in this order alone. The rollback also restores the value 1500, which makes 1200 a
// real change again in the second round.
TEST_F(HistoricoTest, AChangeRolledBackLeavesNoHistoryAndACommittedOneAlwaysHasIt) {
    for (bool commit : {false, true}) {
        // Opened before the statements and local to the round, so the first transaction is
        // finished and gone before the second begins.
        db::Transaction tx(*pool);
        run("update contrato set valor = 1200 where codigo = 15");
        run("insert into cliente_contrato (contrato, nome) values (15, 'BIA')");
        if (commit) tx.commit();
        else tx.rollback();
        // Read through conn after the transaction has ended. The 2 are one entry for the update
        // and one for the passenger inserted.
        EXPECT_EQ(entries().size(), commit ? 2u : 0u);
    }
}

// Seeds the user through conn and drops the entry of the creation, which leaves the update as the
// one entry examined.
TEST_F(HistoricoTest, APasswordChangeIsNamedButNeverStored) {
    conn.execute("insert into usuario (codigo, login, senha, ativo) values (9, 'JOSE', 'segredo-antigo', 'S')");
    conn.execute("delete from historico");
    // The old and the new text both hold "segredo", and the new one also "argon", so the search
    // further down would find either of them if it were copied into the changes. The flag changes
    // in the same statement to show that other fields keep their values.
    run("update usuario set senha = '$argon2id$v=19$m=19456,t=2,p=1$c2VncmVkbw$segredonovo', ativo = 'N' where codigo = 9");
    const auto got = entries();
    ASSERT_EQ(got.size(), 1u);
    // The password appears as a bare field name, without "antes" or "depois". It comes after ativo
    // although the statement sets it first: the order is that of the recording, not of the
    // statement.
    EXPECT_EQ(got[0].alteracoes, Json::parse(R"([{"campo":"ativo","antes":"S","depois":"N"},{"campo":"senha"}])"));
    // Searches the stored text itself and not the parsed list, so a match anywhere in the column
    // counts. The count comes back as text, hence "0".
    EXPECT_EQ(conn.query("select count(*) from historico where alteracoes like '%segredo%' or alteracoes like '%argon%'")[0][0],
              "0");
}

// A fresh database already has its triggers, so the first call has nothing to do and returns 0.
// The return value is the number of triggers put back.
TEST_F(HistoricoTest, SetupPutsBackATriggerChangedByHandAndOtherwiseChangesNothing) {
    EXPECT_EQ(db::ensureHistory(conn, nullptr), 0u);
    EXPECT_TRUE(db::historyProblems(conn).empty());
    conn.execute("drop trigger historico_contrato_upd");
    // Two kinds of damage: the contract trigger is missing, while the passenger one exists under
    // the right name with another body. Looking for names alone would report one problem instead
    // of 2.
    conn.execute("drop trigger historico_passageiro_ins");
    conn.execute("create trigger historico_passageiro_ins after insert on cliente_contrato for each row set @x = 1");
    EXPECT_EQ(db::historyProblems(conn).size(), 2u);
    EXPECT_EQ(db::ensureHistory(conn, nullptr), 2u);
    EXPECT_TRUE(db::historyProblems(conn).empty());
    EXPECT_EQ(db::ensureHistory(conn, nullptr), 0u);
    // Both record again: an update that changes nothing recorded leaves no entry.
    run("update contrato set pago = 'S' where codigo = 15");
    // Repeats the update above, which turned N into S. This time nothing changes, so the 2 entries
    // are that first update and the passenger.
    run("update contrato set pago = 'S' where codigo = 15");
    run("insert into cliente_contrato (contrato, nome) values (15, 'ANA')");
    const auto e = entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].acao, "alterado");
    EXPECT_EQ(e[0].alteracoes, Json::parse(R"([{"campo":"pago","antes":"N","depois":"S"}])"));
    EXPECT_EQ(e[1].tabela, "cliente_contrato");
    EXPECT_EQ(e[1].login, "MARIA");
}

// Needs no database: entries are built by hand and turned into sentences, which covers tables and
// values the fixture doesn't produce.
TEST(DescreveHistorico, EntriesReadInPortuguese) {
    // The 7 seconds are there to be dropped: the sentences show 14/03/2026 10:42.
    const db::DateTime m = db::DateTime::make(*db::Date::make(2026, 3, 14), 10, 42, 7);
    struct Case {
        // Filled in the order moment, login, table, record, contract, action, changes. Contract 0
        // stands for none, and an empty login reads "pelo sistema".
        reports::EntradaHistorico e;
        std::string text;
    };
    // Values are written for the reader: 1500.00 becomes 1.500,00, 2.500 becomes 2,50, S and N
    // become Sim and Não, null becomes "vazio", and a date turns to day first. A cancelled
    // contract doesn't repeat its status change, since the action says it. Instalment 0 reads
    // "Entrada". A released hold of -2 reads "Liberação de 2 lugares", and a used credit of
    // -200.00 is shown without its sign, while a reversed payment keeps it.
    const std::vector<Case> cases = {
        {{m, "MARIA", "modeloonibus_contrato", 12, 15, "liberada", R"([{"campo":"poltrona","antes":12}])"},
         "Poltrona 12 liberada (contrato 15) por MARIA em 14/03/2026 10:42"},
        {{m, "ANA", "contrato", 15, 15, "alterado",
          R"([{"campo":"valor","antes":1500.00,"depois":1400.50},{"campo":"pago","antes":"N","depois":"S"},{"campo":"status","antes":"A","depois":"F"}])"},
         "Contrato 15 alterado por ANA em 14/03/2026 10:42: valor de 1.500,00 para 1.400,50; pago de Não para Sim; "
         "situação de Aberto para Finalizado"},
        {{m, "ANA", "contrato", 15, 15, "cancelado", R"([{"campo":"status","antes":"A","depois":"C"}])"},
         "Contrato 15 cancelado por ANA em 14/03/2026 10:42"},
        {{m, "", "usuario", 9, 0, "alterado", R"([{"campo":"senha"}])"},
         "Usuário 9 alterado pelo sistema em 14/03/2026 10:42: senha alterada"},
        {{m, "JOSE", "cliente_contrato", 40, 15, "incluido", R"([{"campo":"nome","depois":"ANA"},{"campo":"rg","depois":"12.345"},{"campo":"cpf","depois":null}])"},
         "Passageiro ANA (RG 12.345) incluído no contrato 15 por JOSE em 14/03/2026 10:42"},
        {{m, "JOSE", "cliente_contrato", 41, 15, "incluido",
          R"([{"campo":"nome","depois":"JOHN SMITH"},{"campo":"rg","depois":"X123"},{"campo":"cpf","depois":""},{"campo":"tipo_documento","depois":"Passaporte"},{"campo":"orgao_emissor","depois":"DPF"}])"},
         "Passageiro JOHN SMITH (Passaporte X123 DPF) incluído no contrato 15 por JOSE em 14/03/2026 10:42"},
        {{m, "JOSE", "cliente_contrato", 42, 15, "alterado",
          R"([{"campo":"orgao_emissor","antes":null,"depois":"SSP/SP"},{"campo":"autorizacao_viagem","antes":"N","depois":"S"}])"},
         "Passageiro alterado no contrato 15 por JOSE em 14/03/2026 10:42: órgão emissor de vazio para SSP/SP; "
         "autorização de viagem de Não para Sim"},
        {{m, "CHEFE", "relacao_emitida", 3, 0, "emitida",
          R"([{"campo":"modelo_onibus","depois":1},{"campo":"numero_onibus","depois":2},{"campo":"placa","depois":"XYZ9A88"},{"campo":"passageiros","depois":44},{"campo":"alteracoes_anteriores","depois":null}])"},
         "Relação de passageiros do ônibus (modelo 1, nº 2, placa XYZ9A88) emitida por CHEFE em 14/03/2026 10:42: 44 "
         "passageiros; primeira emissão"},
        {{m, "CHEFE", "relacao_emitida", 4, 0, "emitida",
          R"([{"campo":"modelo_onibus","depois":1},{"campo":"numero_onibus","depois":2},{"campo":"placa","depois":null},{"campo":"passageiros","depois":1},{"campo":"alteracoes_anteriores","depois":3}])"},
         "Relação de passageiros do ônibus (modelo 1, nº 2) emitida por CHEFE em 14/03/2026 10:42: 1 passageiro; 3 "
         "incluídos ou substituídos desde a emissão anterior"},
        {{m, "JOSE", "embarque", 503, 15, "menor_sem_autorizacao",
          R"([{"campo":"nome","atual":"LIA SOUZA"},{"campo":"embarcou","depois":"S"}])"},
         "Embarque de LIA SOUZA, menor de 16 anos sem autorização de viagem registrada: embarcou (resposta Sim à pergunta) "
         "por JOSE em 14/03/2026 10:42"},
        {{m, "JOSE", "embarque", 503, 15, "menor_sem_autorizacao",
          R"([{"campo":"nome","atual":"LIA SOUZA"},{"campo":"embarcou","depois":"N"}])"},
         "Embarque de LIA SOUZA, menor de 16 anos sem autorização de viagem registrada: não embarcou (resposta Não à "
         "pergunta) por JOSE em 14/03/2026 10:42"},
        {{m, "JOSE", "reserva", 3, 0, "liberada", R"([{"campo":"quantidade","depois":-2}])"},
         "Liberação de 2 lugares por JOSE em 14/03/2026 10:42"},
        {{m, "JOSE", "forma_pacote", 70, 0, "excluida", R"([{"campo":"opcao","antes":2},{"campo":"descricao","antes":"10x"}])"},
         "Opção de pagamento 2 (10x) excluída por JOSE em 14/03/2026 10:42"},
        {{m, "JOSE", "pacote", 7, 0, "alterado", R"([{"campo":"vagas","antes":46,"depois":44},{"campo":"juros","antes":2.500,"depois":2.000}])"},
         "Pacote 7 alterado por JOSE em 14/03/2026 10:42: vagas de 46 para 44; juros de 2,50 para 2,00"},
        {{m, "JOSE", "parcela", 1, 15, "incluida", R"([{"campo":"vencimento","depois":"2026-03-10"},{"campo":"valor","depois":1000.00}])"},
         "Parcela 1 incluída por JOSE em 14/03/2026 10:42: vencimento 10/03/2026, valor 1.000,00"},
        {{m, "JOSE", "autorizacao", 3, 15, "autorizado",
          R"([{"campo": "supervisor", "depois": "CHEFE"}, {"campo": "acao", "depois": "recebimento"}, {"campo": "detalhe", "depois": "dispensa de multa de R$ 5,00"}])"},
         "Autorização do supervisor CHEFE por JOSE em 14/03/2026 10:42: dispensa de multa de R$ 5,00"},
        {{m, "JOSE", "cancelamento", 15, 15, "acertado",
          R"([{"campo":"regra","depois":"x"},{"campo":"recebido","depois":300.00},{"campo":"multa","depois":100.00},{"campo":"reembolso","depois":200.00},{"campo":"credito","depois":0.00},{"campo":"forma","depois":"Dinheiro"},{"campo":"data_reembolso","depois":"2026-03-14"},{"campo":"motivo","depois":null}])"},
         "Cancelamento acertado por JOSE em 14/03/2026 10:42: recebido R$ 300,00, multa retida R$ 100,00, reembolso R$ "
         "200,00 em Dinheiro em 14/03/2026"},
        {{m, "JOSE", "credito_movimento", 8, 16, "usado",
          R"([{"campo":"cliente","depois":2},{"campo":"valor","depois":-200.00},{"campo":"recibo","depois":41}])"},
         "Crédito do cliente de R$ 200,00 usado (recibo 41) por JOSE em 14/03/2026 10:42"},
        {{m, "CHEFE", "pacote_cancelamento", 5, 0, "incluida", R"([{"campo":"dias","depois":31},{"campo":"percentual","depois":10.00}])"},
         "Faixa da regra de cancelamento incluída por CHEFE em 14/03/2026 10:42: a partir de 31 dias antes da saída, multa "
         "de 10,00%"},
        {{m, "JOSE", "parcela", 2, 15, "alterada", R"([{"campo":"situacao","antes":null,"depois":"C"}])"},
         "Parcela 2 alterada por JOSE em 14/03/2026 10:42: situação de vazio para Cancelada"},
        {{m, "ANA", "parcela", 0, 15, "alterada", R"([{"campo":"recebido","antes":0.00,"depois":500.00}])"},
         "Entrada alterada por ANA em 14/03/2026 10:42: recebido de 0,00 para 500,00"},
        {{m, "ANA", "pagamento", 31, 15, "recebido",
          R"([{"campo":"parcela","depois":2},{"campo":"data","depois":"2026-03-14"},{"campo":"valor","depois":500.00},{"campo":"multa","depois":10.00},{"campo":"juros","depois":6.67},{"campo":"multa_dispensada","depois":0.00},{"campo":"juros_dispensado","depois":0.00},{"campo":"forma","depois":"PIX"},{"campo":"motivo","depois":null}])"},
         "Recebimento do recibo 31 (parcela 2) por ANA em 14/03/2026 10:42: R$ 500,00 em PIX, multa R$ 10,00 e juros R$ 6,67"},
        {{m, "CHEFE", "pagamento", 31, 15, "estornado",
          R"([{"campo":"parcela","depois":0},{"campo":"valor","depois":-500.00},{"campo":"multa","depois":0.00},{"campo":"juros","depois":0.00},{"campo":"multa_dispensada","depois":-3.00},{"campo":"juros_dispensado","depois":0.00},{"campo":"forma","depois":"PIX"},{"campo":"motivo","depois":"cheque devolvido"}])"},
         "Estorno do recibo 31 (entrada) por CHEFE em 14/03/2026 10:42: R$ -500,00 em PIX, dispensados multa R$ -3,00 e "
         "juros R$ 0,00; motivo: cheque devolvido"},
    };
    // Non-fatal on purpose of independence: the cases share no data, so one wrong sentence doesn't
    // hide the others.
    for (const Case& c : cases) EXPECT_EQ(reports::descreveHistorico(c.e), c.text);
}

// Takes real changes through the whole path, from the statement to the recorded entry to the
// sentence, so the names of tables and fields must agree on both sides.
TEST_F(HistoricoTest, VehiclesBoardingPointsAndATripsDatesReadInPortuguese) {
    run("insert into pacote_onibus (codigo, pacote, modelo_onibus, numero_onibus, placa) values (5, 7, 2, 3, 'ABC1D23')");
    run("update pacote_onibus set placa = 'XYZ9A88', motorista = 'JOÃO' where codigo = 5");
    // Runs after the plate was changed, so the deletion must describe the vehicle with its last
    // plate, XYZ9A88, and not the one it was inserted with.
    run("delete from pacote_onibus where codigo = 5");
    run("insert into local_embarque (codigo, pacote, ordem, local, hora) values (9, 7, 1, 'RODOVIÁRIA', '05:30')");
    run("update local_embarque set hora = '06:15' where codigo = 9");
    // Contract 15 has no passenger yet, so no row matches and no entry is written: the nine
    // statements give eight sentences.
    run("update cliente_contrato set local_embarque = 9 where contrato = 15");
    run("insert into cliente_contrato (codigo, contrato, nome, local_embarque) values (41, 15, 'RUI', 9)");
    // Name and boarding point change together. The sentence opens with the new name, and the old
    // point reads RODOVIÁRIA and not its code 9.
    run("update cliente_contrato set local_embarque = null, nome = 'RUI SILVA' where codigo = 41");
    run("update pacote set saida = '2027-07-09 21:30', placa = 'AAA1A11' where codigo = 7");
    std::vector<std::string> lidas;
    for (const auto& r : conn.query("select tabela, registro, contrato, acao, alteracoes from historico order by id")) {
        reports::EntradaHistorico e;
        // Set by hand because the query doesn't read it, and the text cut out below contains this
        // name. The moment is not read either and keeps its default.
        e.login = "MARIA";
        e.tabela = r[0].value_or("");
        // Entries without a contract have null there, read as 0, the value that means none to the
        // text.
        e.registro = std::stoll(r[1].value_or("0"));
        e.contrato = std::stoll(r[2].value_or("0"));
        e.acao = r[3].value_or("");
        e.alteracoes = r[4].value_or("");
        const std::string t = reports::descreveHistorico(e);
        // Without " por MARIA em dd/mm/yyyy hh:mm".
        const std::size_t por = t.find(" por MARIA em ");
        // " por MARIA em " has 14 characters and the date with its time 16, together the 30
        // skipped. A longer login or another date format needs another number here. What follows,
        // such as the list of changes, is joined back on.
        lidas.push_back(t.substr(0, por) + t.substr(por + 30));
    }
    EXPECT_EQ(lidas, (std::vector<std::string>{
                         "Ônibus (modelo 2, nº 3, placa ABC1D23) incluído",
                         "Ônibus alterado: placa de ABC1D23 para XYZ9A88; motorista de vazio para JOÃO",
                         "Ônibus (modelo 2, nº 3, placa XYZ9A88) excluído",
                         "Local de embarque RODOVIÁRIA incluído: às 05:30",
                         "Local de embarque RODOVIÁRIA alterado: hora de 05:30 para 06:15",
                         "Passageiro RUI incluído no contrato 15",
                         "Passageiro RUI SILVA alterado no contrato 15: nome de RUI para RUI SILVA; local de embarque de "
                         "RODOVIÁRIA para vazio",
                         "Pacote 7 alterado: saída de vazio para 09/07/2027 21:30; placa de vazio para AAA1A11",
                     }));
}

// Drives the real screen in a simulated session with its own main module, against this test's
// database.
TEST_F(HistoricoTest, TheScreenListsAContractsSeatMovesNewestFirst) {
    ui::testing::DriverSetup s;
    // A copy held by the factory, which therefore doesn't refer back to the fixture.
    const config::Database settings = fresh.settings();
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    ui::testing::Driver d(std::move(s));
    d.run([] {
        auto& mm = session::UniMainModule();
        // The session's user is set before the statements, since they go through the module's own
        // connection and their entries must name MARIA.
        mm._usuario = 3;
        mm._nomeusuario = "MARIA";
        db::Dataset q(mm.conexao, "q");
        // Seat 5 is taken and freed, then seat 7 taken: three entries of one contract, which the
        // screen must show in reverse. The screen is opened after them, so it finds all three when
        // it loads.
        for (const char* sql : {"insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) "
                                "values (15, 5, 1, 7, 1)",
                                "delete from modeloonibus_contrato where contrato = 15 and poltrona = 5",
                                "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus) "
                                "values (15, 7, 1, 7, 1)"}) {
            q.setSql(sql);
            q.execute();
        }
        reports::mostrarHistoricoContrato(15);
    });
    EXPECT_EQ(d.caption("titulo"), "Contrato 15");
    const auto rows = d.column("gridHistorico", "descricao");
    ASSERT_EQ(rows.size(), 3u);
    // rfind with start 0 finds the text at the very beginning or not at all, so this means "starts
    // with". The rest of the row is the current time and can't be fixed in advance.
    EXPECT_EQ(rows[0].rfind("Poltrona 7 ocupada (contrato 15) por MARIA em ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("Poltrona 5 liberada (contrato 15) por MARIA em ", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("Poltrona 5 ocupada (contrato 15) por MARIA em ", 0), 0u) << rows[2];
    EXPECT_EQ(d.column("gridHistorico", "login"), (std::vector<std::string>{"MARIA", "MARIA", "MARIA"}));
    d.key("gridHistorico", 27);
    // The key sent to the grid has closed the history screen, leaving no form open.
    EXPECT_TRUE(d.forms().empty());
}

}  // namespace
