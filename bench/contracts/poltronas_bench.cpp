// Figures of the seat map on a bus whose 56 seats are all taken, in the ten-year data set (60,000
// contracts, 60,000 seat rows): opening the map, a click on another contract's seat ("Ops!"), on
// one of this contract's seats (the question), freeing it, taking a free seat, a free seat past
// the contract's limit, and Atualizar; first through the test driver (the event path without
// HTTP), counting the statements each action sends, then as a browser sends them over HTTP.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/support/measure.h"
#include "bench/support/ten_years.h"
#include "contracts/poltronas_form.h"
#include "db/connection.h"
#include "db/pool.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/screens/poltronas_abertura.h"
#include "tests/server/http_client.h"
#include "tests/server/test_server.h"
#include "tests/support/fresh_database.h"

using bench::Clock;
using bench::Stats;
using Json = nlohmann::json;

namespace {

// What fillBus hands to main: the package, the bus model and number the map is opened with, and
// the contract whose seats are clicked.
struct Onibus {
    int pacote = 0, modelo = 0, numero = 0, contrato = 0;
};

// The first value of the first row, with NULL as an empty string. std::stoi throws on that, so
// fillBus stops if the package has no model or bus number.
std::string one(db::Connection& c, const std::string& sql) { return c.query(sql).at(0).at(0).value_or(""); }

// An active package's bus, emptied and filled again: this contract (two passengers) holds 5 and
// 6, fifty-four other contracts of the package hold the rest.
Onibus fillBus(db::Connection& c) {
    Onibus o;
    o.pacote = 1950;
    o.modelo = std::stoi(one(c, "select modelo_onibus from pacote where codigo = 1950"));
    o.numero = std::stoi(one(c, "select numero_onibus from pacote where codigo = 1950"));
    // The seats already sold on this package go first, so that the insert of seats 1 to 56 below
    // meets none of them and the bus ends with exactly 56 taken.
    c.execute("delete from modeloonibus_contrato where pacote = 1950");
    // seq_1_to_55 is a table of MariaDB's sequence engine that yields the numbers 1 to 55, here
    // one contract each for clients 1 to 55.
    c.execute("insert into contrato (pacote, cliente, data, valor, status, usuario) select 1950, seq, current_date, "
              "3000, 'A', 1 from seq_1_to_55");
    // The 55 contracts came from one statement and have consecutive codes, so the first is 54
    // below the highest: 60055 gives 60001. Another insert into contrato in between would shift
    // the result.
    const int first = std::stoi(one(c, "select max(codigo) - 54 from contrato"));
    o.contrato = first;
    // Whole division pairs the passengers: 0 and 1 go to the first contract, 2 and 3 to the next,
    // 108 and 109 to the last. Two passengers are what limits this contract to two seats.
    c.execute("insert into cliente_contrato (contrato, nome) select " + std::to_string(first) +
              " + seq div 2, concat('PASSAGEIRO ', seq) from seq_0_to_109");
    // Seats 5 and 6 go to the measured contract, and another seat goes to the contract that many
    // codes after it: seat 30 to first + 30, seat 40 to first + 40. Main relies on this when it
    // clicks 30 and when it puts 40 back.
    c.execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, "
              "usuario, hora) select if(seq in (5, 6), " + std::to_string(first) + ", " + std::to_string(first) +
              " + seq), seq, " + std::to_string(o.modelo) + ", 1950, " + std::to_string(o.numero) +
              ", current_date, 1 + seq % 20, '10:00:00' from seq_1_to_56");
    return o;
}

// Statements sent on the session's only connection (the pool of one).
long statements(db::Pool& pool) {
    // With a single connection in the pool, the one borrowed here is the one the screen works on,
    // and its session counters are those wanted. The lease ends with the function, which leaves
    // the connection free for the next action.
    auto lease = pool.acquire();
    long n = 0;
    // The counters only grow, so a caller needs the difference of two readings. SHOW STATUS has a
    // counter of its own that is not in this list, so reading them does not change the sum.
    // Starting and committing a transaction are not counted either.
    for (const auto& r : lease->query("show session status where variable_name in ('Com_select', 'Com_insert', "
                                      "'Com_update', 'Com_delete', 'Com_insert_select', 'Com_delete_multi')"))
        n += std::stol(r[1].value_or("0"));
    return n;
}

// A browser over HTTP: the controls by name, the last reply's message question.
class Browser {
public:
    // The page has to be open before the ready event is sent; the forms in the replies fill ids_,
    // without which no control can be clicked by name.
    explicit Browser(unsigned port) : b_(port) {
        b_.openPage();
        send({{"type", "ready"}});
    }
    // at() throws for a name that no form has brought yet, so a form must have been opened before
    // its controls are clicked.
    void click(const std::string& name) { send({{"type", "click"}, {"id", ids_.at(name)}}); }
    // Answers the latest message that carried an id, so it has to follow the click that raised the
    // question.
    void answer(int result) { send({{"type", "answer"}, {"dialog", question_}, {"result", result}}); }
    const std::string& lastMessage() const { return message_; }

private:
    void send(const Json& event) {
        const vtest::HttpReply r = b_.event(event.dump());
        // Nothing in main catches this, so a failed request ends the run instead of entering the
        // figures as a fast reply.
        if (r.status != 200) throw std::runtime_error("HTTP " + std::to_string(r.status));
        // Cleared for each event, so lastMessage() is empty when the latest reply brought no
        // message. The question's id is kept until another one replaces it.
        message_.clear();
        // value() returns a copy of the list, which lives as long as the loop although the parsed
        // reply is gone by then; a reply without ops gives an empty list.
        for (const Json& op : Json::parse(r.body).value("ops", Json::array())) {
            const std::string kind = op.value("op", "");
            if (kind == "form") learn(op["form"]);
            if (kind == "message" && op.contains("id")) question_ = op["id"];
            if (kind == "message") message_ = op.value("text", "");
        }
    }
    void learn(const Json& spec) {
        // A name met again takes the newer id, so a form opened again, or a name shared by two
        // forms, leads to the control sent last.
        ids_[spec["name"]] = spec["id"];
        for (const Json& c : spec.value("children", Json::array())) learn(c);
    }
    vtest::Browser b_;
    std::map<std::string, std::string> ids_;
    std::string question_, message_;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    vtest::FreshDatabase fresh("bench_poltronas");
    db::Connection conn(fresh.settings());
    const auto t0 = Clock::now();
    bench::fillTenYears(conn);
    const Onibus bus = fillBus(conn);
    std::printf("ten-year data set in %.1f s; package %d, model %d, bus %d, contract %d; seats taken on the bus: %s\n",
                std::chrono::duration<double>(Clock::now() - t0).count(), bus.pacote, bus.modelo, bus.numero,
                bus.contrato,
                one(conn, "select count(*) from modeloonibus_contrato where pacote = 1950").c_str());

    // What any committed write costs on this machine: one row, autocommit (the log written to disk).
    Stats disk;
    for (int i = 0; i < rounds; ++i) {
        const auto t = Clock::now();
        // A quantity of 0 leaves the sum of the package's holds as it was, however many rounds are
        // run.
        conn.execute("insert into reserva (data, pacote, usuario, quantidade) values (current_date, 1950, 1, 0)");
        disk.add(t);
    }
    disk.print("a bare one-row insert, committed (the disk's commit)", 56);

    config::Database settings = fresh.settings();
    // Set before the pool is asked for and before the module's lambda copies the settings, since
    // both must describe the same pool of one for the statement counts to be those of the screen.
    settings.poolSize = 1;
    auto pool = db::Pool::forSettings(settings);
    ui::testing::DriverSetup s;
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    ui::testing::Driver d(std::move(s));
    d.run([] { session::UniMainModule()._usuario = 1; });
    const auto open = [&] {
        d.run([&] {
            contracts::mostrarPoltronas(
                {.contrato = bus.contrato, .pacote = bus.pacote, .modelo = bus.modelo, .numero = bus.numero});
        });
    };

    Stats first, opening, closing, ops, mine, freeing, taking, limit, refresh;
    std::map<std::string, long> counted;
    // The text is also the key under which the count is kept, and line() below looks it up again:
    // the two must be given the same words, or the count prints as 0.
    const auto measure = [&](Stats& st, const char* what, const std::function<void()>& action) {
        const long before = statements(*pool);
        const auto t = Clock::now();
        action();
        // The sample is taken before the counters are read again, so the counting query stays out
        // of the time.
        st.add(t);
        // The highest count of all rounds is kept: rounds of 3, 3 and 5 statements show 5.
        counted[what] = std::max(counted[what], statements(*pool) - before - 0);
    };
    measure(first, "open the map (first: the models and their pictures read)", open);
    d.click("fechar");
    // The steps depend on their order: the click on seat 6 raises the question, Yes frees the
    // seat, and the next click takes it back. Each round so leaves all 56 seats taken, as the next
    // one needs.
    for (int i = 0; i < rounds; ++i) {
        measure(opening, "open the map", open);
        measure(ops, "click another contract's seat: Ops!", [&] { d.click("UniBitBtn30"); });
        measure(mine, "click this contract's seat: the question", [&] { d.click("UniBitBtn6"); });
        measure(freeing, "answer Yes: the seat freed", [&] { d.yes(); });
        measure(taking, "click a free seat: taken (56 taken again)", [&] { d.click("UniBitBtn6"); });
        // Another contract's seat freed elsewhere; this contract is at its limit.
        conn.execute("delete from modeloonibus_contrato where pacote = 1950 and poltrona = 40");
        // Seat 40 was freed over conn, a connection outside the screen's pool, so that delete is
        // not counted. The contract already holds 5 and 6 for its two passengers, and a third seat
        // is refused.
        measure(limit, "click a free seat past the limit (insert undone)", [&] { d.click("UniBitBtn40"); });
        // Seat 40 returns to the contract that fillBus gave it to, before Atualizar, so the
        // refreshed map shows a full bus again.
        conn.execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, "
                     "data, usuario, hora) values (" + std::to_string(bus.contrato + 40) + ", 40, " +
                     std::to_string(bus.modelo) + ", 1950, " + std::to_string(bus.numero) + ", current_date, 1, '10:00')");
        measure(refresh, "Atualizar", [&] { d.click("salvar"); });
        measure(closing, "Fechar", [&] { d.click("fechar"); });
    }
    std::printf("\nthrough the test driver (%d rounds); statements counted on the session's connection\n", rounds);
    const auto line = [&](Stats& st, const char* what) {
        st.print(what, 56);
        // An empty string padded to 56 characters puts the count under the figures, in line with
        // the width given to print.
        std::printf("%56s statements: %ld\n", "", counted[what]);
    };
    line(first, "open the map (first: the models and their pictures read)");
    line(opening, "open the map");
    line(ops, "click another contract's seat: Ops!");
    line(mine, "click this contract's seat: the question");
    line(freeing, "answer Yes: the seat freed");
    line(taking, "click a free seat: taken (56 taken again)");
    line(limit, "click a free seat past the limit (insert undone)");
    line(refresh, "Atualizar");
    line(closing, "Fechar");

    // The same over HTTP, as the browser sends each click: one request, one reply.
    config::Database httpSettings = fresh.settings();
    // Both are set before the server starts, because the opening form that its sessions show is
    // built from them.
    vtest::TformAbrePoltronas::usuario = 1;
    vtest::TformAbrePoltronas::contratos = {bus.contrato};
    vtest::TestServer server([httpSettings](TUniServerModule& m) {
        // The settings are captured by value, since the hook is called later, when a session
        // starts. These are the plain ones, without the pool of one that the counting needed.
        m.hooks().createModule = [httpSettings] { return std::make_unique<session::TUniMainModule>(httpSettings); };
        m.hooks().mainForm = [] { ui::instance<vtest::TformAbrePoltronas>()->Show(); };
    });
    Browser b(server.port());
    // The opening form's button is named after the contract: 60001 gives abrir60001.
    const std::string abrir = "abrir" + std::to_string(bus.contrato);
    Stats hOpen, hOps, hMine, hFree, hTake;
    // Opened and closed once outside the clock, so that what is read on the first opening does not
    // enter the figures of the loop.
    b.click(abrir);
    b.click("fechar");
    for (int i = 0; i < rounds; ++i) {
        auto t = Clock::now();
        b.click(abrir);
        hOpen.add(t);
        t = Clock::now();
        b.click("UniBitBtn30");
        hOps.add(t);
        // Checks that the reply just timed was the refusal expected for a seat of another
        // contract. Anything else is printed and the run goes on.
        if (b.lastMessage().rfind("Ops!", 0) != 0) std::printf("unexpected: %s\n", b.lastMessage().c_str());
        t = Clock::now();
        b.click("UniBitBtn6");
        hMine.add(t);
        t = Clock::now();
        // 6 is the result that stands for Yes; it answers the question raised by the click on seat
        // 6 just before.
        b.answer(6);
        hFree.add(t);
        t = Clock::now();
        // Takes the freed seat back, so the map is full again when the next round opens it.
        b.click("UniBitBtn6");
        hTake.add(t);
        b.click("fechar");
    }
    std::printf("\nover HTTP (one kept-alive connection, %d rounds)\n", rounds);
    hOpen.print("open the map", 56);
    hOps.print("click another contract's seat: Ops!", 56);
    hMine.print("click this contract's seat: the question", 56);
    hFree.print("answer Yes: the seat freed", 56);
    hTake.print("click a free seat: taken", 56);
    return 0;
}
