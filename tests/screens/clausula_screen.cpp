/*
 * Gives the clause tests a table of their own and a driven screen over it. The suite shares one
 * database, each test empties the table through a new connection, and open() starts a driver
 * session on the same settings. Rows added over conn_ are therefore what the screen reads, and
 * scalar() and table() check what it saved.
 */
#include "tests/screens/clausula_screen.h"

#include "registers/clausula_form.h"
#include "session/main_module.h"

namespace vtest {

FreshDatabase* ClausulaScreen::fresh_ = nullptr;

void ClausulaScreen::SetUpTestSuite() { fresh_ = new FreshDatabase("clausulas"); }

void ClausulaScreen::TearDownTestSuite() {
    delete fresh_;
    fresh_ = nullptr;
}

void ClausulaScreen::SetUp() {
    conn_ = std::make_unique<db::Connection>(fresh_->settings());
    conn_->execute("DELETE FROM clausulas");
}

std::unique_ptr<ui::testing::Driver> ClausulaScreen::open() {
    ui::testing::DriverSetup s;
    const config::Database settings = fresh_->settings();
    // Captured by value, so the factory does not depend on open() still running.
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    auto d = std::make_unique<ui::testing::Driver>(std::move(s));
    d->run([] { registers::FormClausula()->ShowModal(); });
    return d;
}

int ClausulaScreen::addClausula(int ordem, const std::string& descricao) {
    db::Params p;
    p.add("ordem").setInteger(ordem);
    p.add("descricao").setString(descricao);
    return static_cast<int>(
        conn_->run("insert into clausulas (ordem, descricao, data) values (:ordem, :descricao, '2024-03-05')", p).insertId);
}

std::string ClausulaScreen::scalar(const std::string& sql) {
    const auto rows = conn_->query(sql);
    // A missing row and a NULL first column give the same text.
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
}

std::string ClausulaScreen::table() {
    // NULL columns become ~ because concat_ws would skip them and shift the fields; the outer
    // ifnull turns an empty table into ''.
    return scalar("select ifnull(group_concat(concat_ws('|', codigo, ifnull(ordem, '~'), ifnull(descricao, '~')) "
                  "order by codigo separator '\\n'), '') from clausulas");
}

std::vector<std::string> ClausulaScreen::descricoes(const ui::testing::Driver& d) {
    return d.column("UniDBGrid1", "descricao");
}

}  // namespace vtest
