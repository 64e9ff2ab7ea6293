// The session module's values, handlers and shared operations, against a real database.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/connection.h"
#include "db/pool.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

namespace {

using session::TUniMainModule;

// Runs the session module against a real database that is created anew for each test. Tests act
// through the module's own calls and datasets, then read the stored rows back with plain SQL on a
// second connection, so a result is checked as the database holds it and not only as the module
// reports it. Some tests also check what stays in memory: open datasets, sort order, the current
// record and the module bound to the running thread. The last one puts many sessions on several
// threads to bound the connections they use.
class MainModuleTest : public ::testing::Test {
protected:
    // Must stay the first member: conn and module are built from its settings, and members are
    // destroyed in reverse order, so the database object outlives both.
    vtest::FreshDatabase fresh{"mainmodule"};
    db::Connection conn{fresh.settings()};
    TUniMainModule module{fresh.settings()};

    // Gives the first column of the first row as text. No row and a null value both come back as
    // "NULL", so a comparison with real text fails in either case instead of dereferencing
    // nothing.
    std::string one(const std::string& sql) {
        auto rows = conn.query(sql);
        return rows.empty() || !rows[0][0] ? "NULL" : *rows[0][0];
    }
};

TEST_F(MainModuleTest, StartsEmptyWithEveryDatasetClosed) {
    EXPECT_EQ(module._usuario, 0);
    EXPECT_EQ(module._nomeusuario, "");
    EXPECT_FALSE(module._supervisor);
    EXPECT_EQ(module._qtde_reservas, 0);
    EXPECT_EQ(module._pacote_selecionado, 0);
    for (db::Dataset* ds : {&module.qpacote, &module.qaux, &module.qusuarios, &module.qcliente, &module.qcontrato,
                            &module.qforma_pacote, &module.qlistapacote, &module.qcliente_contrato,
                            &module.qmodeloonibus, &module.qclausula, &module.qexcel})
        EXPECT_FALSE(ds->active()) << ds->name();
    // Building the module must not connect; conn is a connection of its own and is not counted
    // here.
    EXPECT_EQ(module.conexao->openConnections(), 0u);
}

TEST_F(MainModuleTest, TheAccessorNamesTheCurrentSessionsModule) {
    // With no module bound the accessor throws rather than returning some default, so callers need
    // a CurrentSessionModule in scope first.
    EXPECT_THROW(session::UniMainModule(), std::logic_error);
    TUniMainModule other(fresh.settings());
    {
        server::CurrentSessionModule current(&module);
        EXPECT_EQ(&session::UniMainModule(), &module);
        {
            // Bindings nest: the inner one hides the outer, and leaving its block brings the outer
            // module back.
            server::CurrentSessionModule nested(&other);
            EXPECT_EQ(&session::UniMainModule(), &other);
        }
        EXPECT_EQ(&session::UniMainModule(), &module);
    }
    std::thread([&] { EXPECT_THROW(session::UniMainModule(), std::logic_error); }).join();
}

TEST_F(MainModuleTest, TheTimeOutAlwaysExtendsTheSession) {
    // Called again at every time-out: a session idle for 25 minutes is re-armed twice.
    for (int round = 0; round < 2; ++round) {
        // Reset in each round, so the second call has to write the value itself.
        int extend = 0;
        static_cast<server::SessionModule&>(module).onSessionTimeout(extend);
        EXPECT_EQ(extend, 600000);
    }
}

TEST_F(MainModuleTest, ReservaRecordsTheSignedQuantityDatedByTheServer) {
    module._usuario = 7;
    module.reserva(12, -3);
    module.reserva(12, 5);
    // Each call adds a row of its own, with the sign kept and the user taken from _usuario.
    // Nothing is netted on writing; the balance for package 12 comes from summing, -3 + 5 = 2.
    EXPECT_EQ(one("select group_concat(concat(pacote, ':', usuario, ':', quantidade) order by id) from reserva"),
              "12:7:-3,12:7:5");
    EXPECT_EQ(one("select count(*) from reserva where data = current_date"), "2");
    EXPECT_EQ(one("select sum(quantidade) from reserva where pacote = 12"), "2");
    EXPECT_FALSE(module.qaux.active());
}

TEST_F(MainModuleTest, RetornaDescricaoReadsOneColumnOfOneRow) {
    conn.execute("insert into cliente (nome, cidade) values ('JOSÉ D''ÁVILA', NULL)");
    EXPECT_EQ(module.retornaDescricao("cliente", "nome", 1), "JOSÉ D'ÁVILA");
    // Only row 1 exists. A missing row and, below, a null column both give an empty string, so a
    // caller can't tell the two apart.
    EXPECT_EQ(module.retornaDescricao("cliente", "nome", 2), "");
    EXPECT_EQ(module.retornaDescricao("cliente", "cidade", 1), "");
    EXPECT_FALSE(module.qaux.active());
}

TEST_F(MainModuleTest, RetornaDescricaoTakesOnlyTheSchemasNames) {
    conn.execute("insert into cliente (nome) values ('ANA')");
    struct Case {
        const char* tabela;
        const char* campo;
        const char* message;
    };
    // Names must match the schema exactly, and the table is checked before the column. Quotes,
    // backquotes or further SQL around a valid name make it an unknown name, reported as a
    // db::UsageError.
    const Case refused[] = {
        {"clientes", "nome", "A tabela \"clientes\" não existe"},
        {"cliente", "nomes", "não tem a coluna \"nomes\""},
        {"cliente", "nome from usuario where 1=1 union select senha", "não tem a coluna"},
        {"cliente where codigo = 1 or 1", "nome", "não existe"},
        {"cliente", "`nome`", "não tem a coluna"},
        {"CLIENTE; drop table cliente", "nome", "não existe"},
        {"usuario", "nome\" or \"", "não tem a coluna"},
    };
    for (const Case& c : refused) {
        try {
            module.retornaDescricao(c.tabela, c.campo, 1);
            // Reached only if the call returned without throwing.
            ADD_FAILURE() << c.tabela << " " << c.campo;
        } catch (const db::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Still one row, so none of the refused texts ran as SQL.
    EXPECT_EQ(one("select count(*) from cliente"), "1");
    // A valid table and column pass the check; with no user stored, the answer is just empty.
    EXPECT_EQ(module.retornaDescricao("usuario", "login", 1), "");
    // A table of the schema without codigo is for the database to refuse.
    EXPECT_THROW(module.retornaDescricao("reserva", "quantidade", 1), db::Error);
}

TEST_F(MainModuleTest, NewClientsAndUsersStartActive) {
    for (db::Dataset* ds : {&module.qcliente, &module.qusuarios}) {
        ds->open();
        ds->append();
        // The default is there right after append, before any post, so a form can already show it.
        EXPECT_EQ(ds->fieldByName("ativo").asString(), "S") << ds->name();
        ds->fieldByName("nome").setString("NOVO");
        if (ds == &module.qusuarios) ds->fieldByName("login").setString("NOVO");
        ds->post();
    }
    // "NOVO" followed by "S". A null in either column would make the whole concat null and fail
    // the comparison.
    EXPECT_EQ(one("select concat(nome, ativo) from cliente"), "NOVOS");
    EXPECT_EQ(one("select concat(nome, ativo) from usuario"), "NOVOS");
}

TEST_F(MainModuleTest, ClientNamesAreInCapitalsAccentsKeptBeforeEveryPost) {
    module.qcliente.open();
    module.qcliente.append();
    module.qcliente.fieldByName("nome").setString("joão da silva");
    module.qcliente.post();
    // The dataset's own copy is changed too, not just the stored row. The second half repeats this
    // through edit, since the rule covers updates as well as inserts.
    EXPECT_EQ(module.qcliente.fieldByName("nome").asString(), "JOÃO DA SILVA");
    module.qcliente.edit();
    module.qcliente.fieldByName("nome").setString("ângela ávila çç");
    module.qcliente.post();
    EXPECT_EQ(one("select nome from cliente"), "ÂNGELA ÁVILA ÇÇ");
}

TEST_F(MainModuleTest, QexcelTakesTheSelectedPackageBeforeEveryOpening) {
    conn.execute("insert into pacote (codigo, pacote) values (3, 'SERRA'), (4, 'PRAIA')");
    conn.execute("insert into contrato (pacote, cliente, status) values (3, 0, 'A'), (4, 0, 'A'), (4, 0, 'A')");
    module._pacote_selecionado = 4;
    // Set by hand to 3 and expected to be overridden: opening puts _pacote_selecionado, 4, in its
    // place, hence two contracts and PRAIA.
    module.qexcel.paramByName("pacote").setInteger(3);
    module.qexcel.open();
    EXPECT_EQ(module.qexcel.recordCount(), 2u);
    EXPECT_EQ(module.qexcel.fieldByName("descpacote").asString(), "PRAIA");
    module.qexcel.close();
    module._pacote_selecionado = 3;
    module.qexcel.open();
    EXPECT_EQ(module.qexcel.recordCount(), 1u);
}

TEST_F(MainModuleTest, EveryFieldButTheLookupIsSortableBothWays) {
    for (db::Dataset* ds : {&module.qcliente, &module.qusuarios, &module.qpacote})
        for (std::size_t i = 0; i < ds->fieldCount(); ++i) {
            const std::string& name = ds->field(i).name();
            // nomeusuario is the lookup field and has neither index; every other field of these
            // three datasets has both.
            const bool expected = name != "nomeusuario";
            EXPECT_EQ(ds->hasIndex(name + "_index_asc"), expected) << ds->name() << "." << name;
            EXPECT_EQ(ds->hasIndex(name + "_index_des"), expected) << ds->name() << "." << name;
        }
    EXPECT_FALSE(module.qcontrato.hasIndex("nome_index_asc"));

    conn.execute("insert into cliente (nome, numero) values ('BRUNO', 2), ('ANA', 3), ('CAIO', 1)");
    module.qcliente.open();
    module.qcliente.locate("nome", db::Datum::text("ANA"));
    // Reads rows by position instead of moving through them, so the record located above can still
    // be checked after the sorts.
    auto order = [&] {
        std::string out;
        for (std::size_t i = 0; i < module.qcliente.recordCount(); ++i)
            out += module.qcliente.displayTextAt(i, module.qcliente.fieldIndex("nome")) + " ";
        return out;
    };
    module.SortColumn(module.qcliente, "nome", true);
    EXPECT_EQ(order(), "ANA BRUNO CAIO ");
    // Descending by numero is 3, 2, 1, which is again ANA, BRUNO, CAIO.
    module.SortColumn(module.qcliente, "numero", false);
    EXPECT_EQ(order(), "ANA BRUNO CAIO ");
    module.SortColumn(module.qcliente, "nome", false);
    EXPECT_EQ(order(), "CAIO BRUNO ANA ");
    // Sorting reorders the rows but keeps the current record, ANA, through all three sorts.
    EXPECT_EQ(module.qcliente.fieldByName("nome").asString(), "ANA");
    // A dataset without the sort indexes is refused, not left silently unsorted.
    EXPECT_THROW(module.SortColumn(module.qcontrato, "nome", true), db::UsageError);
}

TEST(VersaoExe, TheBuildsFourPartVersion) {
    struct Case {
        const char* raw;
        const char* shown;
    };
    for (const Case& c : {Case{"1.0.1.13", "1.0.1.13"}, Case{"2.5", "2.5.0.0"}, Case{"", ""}, Case{"1..2", ""},
                          Case{"1.2.3.4.5", ""}, Case{"65536.0.0.0", ""}, Case{"1.0.1.13-beta", ""}, Case{"7", "7.0.0.0"}})
        EXPECT_EQ(session::versionText(c.raw), c.shown) << c.raw;
}

// The literal has to change together with the release number.
TEST_F(MainModuleTest, VersaoExeIsThisRelease) { EXPECT_EQ(module.VersaoExe(), "1.0.1.13"); }

TEST_F(MainModuleTest, IdleSessionsHoldNoConnection) {
    config::Database settings = fresh.settings();
    conn.execute("insert into cliente (nome) values ('A'), ('B')");
    std::vector<std::unique_ptr<TUniMainModule>> sessions;
    for (int i = 0; i < 300; ++i) sessions.push_back(std::make_unique<TUniMainModule>(settings));
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t)
        workers.emplace_back([&, t] {
            // Steps of six from a different start give each thread 50 sessions, and no session is
            // touched by two threads.
            for (std::size_t i = static_cast<std::size_t>(t); i < sessions.size(); i += 6) {
                // The binding belongs to the thread, so each worker makes its own before using the
                // accessor.
                server::CurrentSessionModule current(sessions[i].get());
                session::UniMainModule().qcliente.open();
                session::UniMainModule().reserva(1, 1);
            }
        });
    for (auto& w : workers) w.join();
    // Found by the same settings the sessions were built with, to reach the pool they share. The
    // sessions are still alive here, with qcliente open in each.
    const auto pool = db::Pool::forSettings(settings);
    EXPECT_LE(pool->openConnections(), settings.poolSize);
    // The pool's connections and this test's own one. A connection closed just before stays
    // listed until its server thread has ended, which on a busy machine takes a while.
    const auto inUse = [&] {
        return std::stoul(one("select count(*) from information_schema.processlist where db = '" + settings.name + "'"));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops as soon as the count fits; the expectation after the loop decides, whether or not the
    // deadline passed.
    while (inUse() > settings.poolSize + 1u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(inUse(), settings.poolSize + 1u);
    // One unit from each of the 300 sessions, so no write was lost while they shared connections.
    EXPECT_EQ(one("select sum(quantidade) from reserva"), "300");
    // The rows stay readable in every session although far fewer connections than sessions exist.
    for (auto& s : sessions) EXPECT_EQ(s->qcliente.recordCount(), 2u);
}

}  // namespace
