// What the business screens rely on from the session and the platform: a screen may own its
// datasets, waiting for the user with a transaction open is refused, and a handler waiting in a
// modal screen keeps its scratch query while the shared operations run.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "server/testing/driver.h"
#include "server/ui/ui.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

using ui::testing::Driver;
using namespace ui;

namespace {

// A screen with a dataset of its own, shown by a grid, a navigator, an editor and a lookup box.
class TformPropria : public TUniForm {
public:
    TformPropria() : qpropria(session::UniMainModule().conexao, "qpropria"), DataSource1(qpropria) {
        SetCaption("Própria");
        qpropria.setSql("select codigo, nome from cliente order by nome");
        qpropria.addKey("codigo");
        qpropria.addText("nome", 250);
        qpropria.setUpdateTable("cliente");
        grade = make<TUniDBGrid>(this, "grade")->align(alClient)->dataSource(&DataSource1);
        grade->AddColumn("nome", "Nome", 200);
        nav = make<TUniDBNavigator>(this, "nav")->align(alBottom)->dataSource(&DataSource1);
        nome = make<TUniDBEdit>(this, "nome")->align(alTop)->dataSource(&DataSource1)->dataField("nome")->label("Nome");
        escolha = make<TUniDBLookupComboBox>(this, "escolha")->align(alTop)->listSource(&DataSource1)
                      ->keyField("codigo")->listField("nome")->label("Escolha");
        fechar = make<TUniButton>(this, "fechar")->align(alBottom)->caption("Fechar")->onClick([this] { Close(); });
        qpropria.open();
    }
    // Declared first, so it goes after the controls' data source: the worst order is the other
    // one, which the second screen below tries.
    db::Dataset qpropria;
    TDataSource DataSource1;
    TUniDBGrid* grade;
    TUniDBNavigator* nav;
    TUniDBEdit* nome;
    TUniDBLookupComboBox* escolha;
    TUniButton* fechar;
};

class TformPropriaInvertida : public TUniForm {
public:
    TformPropriaInvertida() : qpropria(session::UniMainModule().conexao, "qpropria") {
        DataSource1.DataSet = &qpropria;
        qpropria.setSql("select codigo, nome from cliente order by nome");
        qpropria.addKey("codigo");
        qpropria.addText("nome", 250);
        grade = make<TUniDBGrid>(this, "grade")->align(alClient)->dataSource(&DataSource1);
        grade->AddColumn("nome", "Nome", 200);
        nome = make<TUniDBEdit>(this, "nome")->align(alTop)->dataSource(&DataSource1)->dataField("nome")->label("Nome");
        fechar = make<TUniButton>(this, "fechar")->align(alBottom)->caption("Fechar")->onClick([this] { Close(); });
        qpropria.open();
    }
    TDataSource DataSource1;
    db::Dataset qpropria;  // goes first, while the controls still show it
    TUniDBGrid* grade;
    TUniDBEdit* nome;
    TUniButton* fechar;
};

// A screen that waits for the user in the middle of its work.
class TformEspera : public TUniForm {
public:
    TformEspera() {
        SetCaption("Espera");
        gravarEsperando = make<TUniButton>(this, "gravarEsperando")->caption("Gravar")->onClick([this] {
            session::TUniMainModule& mm = session::UniMainModule();
            db::Transaction tx(*mm.conexao);
            db::Dataset q(mm.conexao, "q");
            q.setSql("insert into cliente (nome) values ('NAO GRAVA')");
            q.execute();
            MessageDlg("Deseja continuar?", mtConfirmation, mbYesNo);  // a programming error
            tx.commit();
        });
        lerEsperando = make<TUniButton>(this, "lerEsperando")->caption("Ler")->onClick([this] {
            session::TUniMainModule& mm = session::UniMainModule();
            mm.qaux.close();
            mm.qaux.setSql("select nome from cliente order by nome");
            mm.qaux.open();
            instance<TformOutro>()->ShowModal();  // another handler runs the shared operations meanwhile
            for (mm.qaux.first(); !mm.qaux.eof(); mm.qaux.next()) lidos += mm.qaux.fieldByName("nome").asString() + ",";
        });
    }
    class TformOutro : public TUniForm {
    public:
        TformOutro() {
            SetCaption("Outro");
            usar = make<TUniButton>(this, "usar")->caption("Usar")->onClick([] {
                session::TUniMainModule& mm = session::UniMainModule();
                mm._usuario = 1;
                mm.reserva(7, 2);
                descricao = mm.retornaDescricao("pacote", "pacote", 7);
            });
            fechar = make<TUniButton>(this, "fechar")->caption("Fechar")->onClick([this] { Close(); });
        }
        TUniButton* usar;
        TUniButton* fechar;
        static inline std::string descricao;
    };
    TUniButton* gravarEsperando;
    TUniButton* lerEsperando;
    std::string lidos;
};

class UnitsOfWork : public ::testing::Test {
protected:
    vtest::FreshDatabase fresh{"unitsofwork"};
    db::Connection conn{fresh.settings()};

    std::unique_ptr<Driver> session() {
        ui::testing::DriverSetup s;
        const config::Database settings = fresh.settings();
        s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        return std::make_unique<Driver>(std::move(s));
    }
    std::string one(const std::string& sql) {
        auto rows = conn.query(sql);
        return rows.empty() || !rows[0][0] ? "NULL" : *rows[0][0];
    }
};

TEST_F(UnitsOfWork, AScreenOwningItsDatasetOpensAndClosesAThousandTimes) {
    conn.execute("insert into cliente (nome) values ('ANA'), ('BIA'), ('CAIO')");
    auto d = session();
    for (int i = 0; i < 1000; ++i) {
        if (i % 2 == 0) {
            d->run([] { instance<TformPropria>()->ShowModal(); });
            ASSERT_EQ(d->column("grade", "nome").size(), 3u);
            if (i % 100 == 0) {
                d->selectRow("grade", 1);
                d->type("nome", "BIA " + std::to_string(i));
                d->navigate("nav", "post");
            }
        } else {
            d->run([] { instance<TformPropriaInvertida>()->ShowModal(); });
            ASSERT_EQ(d->column("grade", "nome").size(), 3u);
        }
        d->click("fechar");
        ASSERT_EQ(d->forms().size(), 0u) << "at opening " << i;
    }
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(one("select nome from cliente where nome like 'BIA%'"), "BIA 900");
}

TEST_F(UnitsOfWork, WaitingForTheUserWithATransactionOpenIsRefusedAndRolledBack) {
    auto d = session();
    d->run([] { instance<TformEspera>()->ShowModal(); });
    d->click("gravarEsperando");
    EXPECT_EQ(d->question(), nullptr);  // the question never reached the user
    ASSERT_EQ(d->messages().size(), 1u);
    EXPECT_EQ(d->messages()[0].icon, "error");
    // A fault of the program: the user reads a Portuguese message with the ticket of the log
    // line, which holds the details.
    EXPECT_EQ(d->messages()[0].text.rfind("Ocorreu um erro inesperado no servidor. (ocorrência ", 0), 0u)
        << d->messages()[0].text;
    EXPECT_EQ(one("select count(*) from cliente"), "0");
    // The connection went back, with nothing open on it.
    auto pool = db::Pool::forSettings(fresh.settings());
    EXPECT_EQ(pool->idleConnections(), pool->openConnections());
    EXPECT_FALSE(pool->acquire()->inTransaction());
}

TEST_F(UnitsOfWork, AHandlerWaitingInAModalScreenKeepsItsScratchQuery) {
    conn.execute("insert into cliente (nome) values ('ANA'), ('BIA')");
    conn.execute("insert into pacote (codigo, pacote) values (7, 'PORTO SEGURO')");
    auto d = session();
    d->run([] { instance<TformEspera>()->ShowModal(); });
    d->click("lerEsperando");
    ASSERT_EQ(d->topForm(), "TformOutro");
    d->click("usar");
    EXPECT_EQ(d->get<std::string>([] { return TformEspera::TformOutro::descricao; }), "PORTO SEGURO");
    d->click("fechar");
    EXPECT_EQ(d->get<std::string>([] { return instance<TformEspera>()->lidos; }), "ANA,BIA,");
    EXPECT_EQ(one("select concat(pacote, ':', quantidade, ':', usuario) from reserva"), "7:2:1");
}

}  // namespace
