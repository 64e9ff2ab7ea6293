// Twenty sellers press Salvar in the reservation dialog at the same moment for the last free
// seats of one package, round after round: the database decides, so exactly as many seats as
// are free are held, and the others see the refusal with the balance as it then stood.
#include <gtest/gtest.h>

#include <barrier>
#include <numeric>
#include <random>
#include <thread>

#include "session/main_module.h"
#include "tests/screens/contrato_screen.h"

using ui::testing::Driver;
using vtest::ContratoScreen;

namespace {

// Back to the contracts screen from wherever a round left the session.
void backToList(Driver& d) {
    for (int i = 0; i < 4 && d.topForm() != "TFormContrato"; ++i) {
        if (d.topForm() == "TFormReserva") d.click("fechar");
        else if (d.topForm() == "TForm_CadContrato") {
            d.click("fechar");
            if (d.question()) d.yes();
        }
    }
}

TEST_F(ContratoScreen, TwentySessionsRacingForTheLastSeatsNeverHoldMoreThanAreFree) {
    constexpr int kSessions = 20;
    constexpr int kRounds = 25;
    const int p = addPacote("ULTIMAS VAGAS", 0);
    const int vendidos = 3;
    addContrato(p, addCliente("JA VENDIDO"), "A", vendidos);

    std::vector<std::unique_ptr<Driver>> sellers;
    for (int i = 0; i < kSessions; ++i) {
        // As many connections as sellers, so that the database sees them all at once.
        sellers.push_back(screen(false, kSessions));
        filtrar(*sellers.back(), p);
    }

    std::mt19937 random(20240301);
    std::barrier sync(kSessions + 1);
    std::vector<int> won(kSessions), refused(kSessions);
    std::vector<std::string> problems(kSessions);
    int livres = 0, pedido = 1;

    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            Driver& d = *sellers[static_cast<std::size_t>(i)];
            for (int round = 0; round < kRounds; ++round) {
                sync.arrive_and_wait();  // the package has its free seats for this round
                try {
                    d.clearMessages();
                    d.click("novo");
                    d.type("quantidade", std::to_string(pedido));
                } catch (const std::exception& e) {
                    problems[static_cast<std::size_t>(i)] += e.what();
                }
                sync.arrive_and_wait();  // everybody's dialog is open: Salvar at once
                try {
                    d.click("salvar");
                    if (!d.showing("TFormReserva")) {
                        won[static_cast<std::size_t>(i)] += 1;
                    } else if (d.lastMessage() ==
                               "Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas") {
                        refused[static_cast<std::size_t>(i)] += 1;
                        // The balance shown is the one the refusal was decided on.
                        if (std::stoi(d.caption("saldo")) >= pedido)
                            problems[static_cast<std::size_t>(i)] += "recusado com saldo " + d.caption("saldo") + "\n";
                    } else {
                        problems[static_cast<std::size_t>(i)] += "mensagem inesperada: " + d.lastMessage() + "\n";
                    }
                } catch (const std::exception& e) {
                    problems[static_cast<std::size_t>(i)] += e.what();
                }
                sync.arrive_and_wait();  // the round is decided
                sync.arrive_and_wait();  // counted; everybody back to the list
                try {
                    backToList(d);
                } catch (const std::exception& e) {
                    problems[static_cast<std::size_t>(i)] += e.what();
                }
                sync.arrive_and_wait();  // everybody is back, the seats won given back
            }
        });
    }

    int totalWon = 0, rounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Free seats for this round: vagas = sold + held now + the free seats wanted.
        livres = 1 + static_cast<int>(random() % 6);
        pedido = round % 5 == 4 ? 2 : 1;
        const int held = std::stoi(scalar("select ifnull(sum(quantidade), 0) from reserva where pacote = " + std::to_string(p)));
        conn_->execute("update pacote set vagas = " + std::to_string(vendidos + held + livres) +
                       " where codigo = " + std::to_string(p));
        const int before = std::accumulate(won.begin(), won.end(), 0);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        const int thisRound = std::accumulate(won.begin(), won.end(), 0) - before;
        const int heldNow = std::stoi(scalar("select ifnull(sum(quantidade), 0) from reserva where pacote = " + std::to_string(p)));
        EXPECT_EQ(thisRound, livres / pedido) << "round " << round;
        EXPECT_LE(heldNow - held, livres) << "round " << round;
        EXPECT_EQ(heldNow - held, thisRound * pedido) << "round " << round;
        totalWon += thisRound;
        ++rounds;
        sync.arrive_and_wait();
        sync.arrive_and_wait();
    }
    for (auto& t : threads) t.join();
    for (const std::string& p : problems) EXPECT_EQ(p, "");
    EXPECT_EQ(rounds, kRounds);
    EXPECT_EQ(std::accumulate(refused.begin(), refused.end(), 0), kRounds * kSessions - totalWon);
    // Every seat won went back when its seller left the contract editor with Fechar and Yes.
    EXPECT_GT(totalWon, 0);
    EXPECT_EQ(scalar("select count(*) from reserva_aberta"), "0");
    EXPECT_EQ(scalar("select count(*) from reserva where pacote = " + std::to_string(p) + " and quantidade < 0"),
              std::to_string(totalWon));
    sellers.clear();
    EXPECT_EQ(andamento(p), "0|" + scalar("select count(*) from reserva where pacote = " + std::to_string(p)) + "|0");
}

}  // namespace
