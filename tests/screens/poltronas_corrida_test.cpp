// Sessions racing for seats, through HTTP as browsers send their clicks, spread over two server
// processes sharing one database: twenty contracts clicking the same free seat at once, groups
// of four browsers on one two-passenger contract clicking different seats at once, and twenty
// browsers clicking, freeing and answering at random. The database never holds two rows for a
// seat nor more seats for a contract than its passengers, and every click ends in a seat taken,
// the "Ops!" message or the over-the-limit message, never an error.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "tests/server/http_client.h"
#include "tests/server/test_server.h"
#include "tests/support/fresh_database.h"

namespace {

using Json = nlohmann::json;

const char* const kLimite = "Atenção! A quantidade de poltronas ultrapassa a quantidade de reservas contratada!";

// One vialuna_poltronas_servidor process on the test's database.
class Servidor {
public:
    Servidor(const std::string& banco, int usuario) {
        int paraFilho[2], doFilho[2];
        if (::pipe(paraFilho) != 0 || ::pipe(doFilho) != 0) throw std::runtime_error("pipe");
        const std::string u = std::to_string(usuario);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::dup2(paraFilho[0], 0);
            ::dup2(doFilho[1], 1);
            ::close(paraFilho[1]);
            ::close(doFilho[0]);
            ::execl(VIALUNA_POLTRONAS_SERVIDOR, VIALUNA_POLTRONAS_SERVIDOR, banco.c_str(), u.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(paraFilho[0]);
        ::close(doFilho[1]);
        entrada_ = paraFilho[1];
        std::string linha;
        pollfd p{doFilho[0], POLLIN, 0};
        while (linha.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0) {
            char buf[64];
            const ssize_t n = ::read(doFilho[0], buf, sizeof buf);
            if (n <= 0) break;
            linha.append(buf, static_cast<std::size_t>(n));
        }
        ::close(doFilho[0]);
        porta_ = static_cast<unsigned>(std::atoi(linha.c_str()));
        if (!porta_) throw std::runtime_error("o servidor de teste não informou a porta");
    }
    ~Servidor() {
        ::close(entrada_);
        int status = 0;
        if (!vtest::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 20000)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    unsigned porta() const { return porta_; }

private:
    pid_t pid_ = -1;
    int entrada_ = -1;
    unsigned porta_ = 0;
};

// A browser session driven by its events: the controls it was sent, by name, and what each
// click brought back.
class Sessao {
public:
    Sessao(unsigned porta, int numero) : b_(porta), numero_(numero) {
        b_.openPage();
        envia({{"type", "ready"}});
    }
    int numero() const { return numero_; }

    struct Resposta {
        std::vector<std::string> mensagens;
        std::string pergunta;  // the id of a Yes/No question left open
        std::vector<std::string> erros;
        std::map<std::string, std::string> nomes;  // accessible names set, by control name
    };
    Resposta clica(const std::string& nome) { return envia({{"type", "click"}, {"id", ids_.at(nome)}}); }
    // Picks item `indice` of a list, as the page sends the change.
    Resposta escolhe(const std::string& nome, int indice) {
        return envia({{"type", "change"}, {"id", ids_.at(nome)}}, Json{{ids_.at(nome), indice}});
    }
    Resposta responde(const std::string& pergunta, int resultado) {
        return envia({{"type", "answer"}, {"dialog", pergunta}, {"result", resultado}});
    }

private:
    Resposta envia(const Json& evento, const Json& valores = Json::object()) {
        const vtest::HttpReply r = b_.event(evento.dump(), 0, true, valores.dump());
        Resposta out;
        if (r.status != 200) {
            out.erros.push_back("HTTP " + std::to_string(r.status) + ": " + r.body.substr(0, 200));
            return out;
        }
        const Json resposta = Json::parse(r.body);
        for (const Json& op : resposta.value("ops", Json::array())) {
            const std::string tipo = op.value("op", "");
            if (tipo == "form") aprende(op["form"]);
            else if (tipo == "add") aprende(op["control"]);
            else if (tipo == "alert") out.erros.push_back(op.value("text", ""));
            else if (tipo == "message" && op.value("icon", "") == "error") out.erros.push_back(op.value("text", ""));
            else if (tipo == "message" && op.contains("id")) out.pergunta = op["id"].get<std::string>();
            else if (tipo == "message") out.mensagens.push_back(op.value("text", ""));
            else if (tipo == "set" && op["props"].contains("label")) out.nomes[nomes_[op["id"]]] = op["props"]["label"];
        }
        return out;
    }
    void aprende(const Json& spec) {
        ids_[spec["name"].get<std::string>()] = spec["id"].get<std::string>();
        nomes_[spec["id"].get<std::string>()] = spec["name"].get<std::string>();
        for (const Json& c : spec.value("children", Json::array())) aprende(c);
    }

    vtest::Browser b_;
    int numero_;
    std::map<std::string, std::string> ids_, nomes_;
};

class PoltronasCorrida : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sql : {
                 "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values "
                 "(7, 'VENDEDOR', 'x', 'S', 'Vendedor Um', 'N'), (8, 'OUTRA', 'x', 'S', 'Outra Vendedora', 'N')",
                 "insert into cliente (codigo, nome) values (1, 'MARIA DA SILVA')",
                 "insert into modelo_onibus (codigo, descricao, lugares) values (1, 'LEITO 46', 46)",
                 "insert into pacote (codigo, data, pacote, vagas, ativo, modelo_onibus, numero_onibus) values "
                 "(1, '2024-01-15', 'SERRA GAÚCHA', 56, 'S', 1, 10)",
             })
            conn_.execute(sql);
        // Contracts 1 to 25, two passengers each.
        for (int c = 1; c <= 25; ++c) {
            const std::string n = std::to_string(c);
            conn_.execute("insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) values (" + n +
                          ", 1, 1, '2024-02-01', 3000, 'A', 7)");
            conn_.execute("insert into cliente_contrato (contrato, nome) values (" + n + ", 'A'), (" + n + ", 'B')");
        }
    }

    // The seat rows: none twice, and no contract past its two passengers.
    void confereBanco(const std::string& quando) {
        EXPECT_EQ(scalar("select count(*) from (select 1 from modeloonibus_contrato group by pacote, modelo_onibus, "
                         "numero_onibus, poltrona having count(*) > 1) t"),
                  "0")
            << quando;
        EXPECT_EQ(scalar("select count(*) from (select contrato from modeloonibus_contrato group by contrato having "
                         "count(*) > (select count(*) from cliente_contrato c where c.contrato = "
                         "modeloonibus_contrato.contrato)) t"),
                  "0")
            << quando;
    }
    std::string scalar(const std::string& sql) { return conn_.query(sql).at(0).at(0).value_or("NULL"); }

    // Runs `f` for every session at the same moment, each on a thread of its own.
    template <class F>
    static void todasJuntas(std::vector<std::unique_ptr<Sessao>>& sessoes, F f) {
        std::latch largada(static_cast<std::ptrdiff_t>(sessoes.size()));
        std::vector<std::thread> threads;
        for (auto& s : sessoes)
            threads.emplace_back([&, s = s.get()] {
                largada.arrive_and_wait();
                f(*s);
            });
        for (auto& t : threads) t.join();
    }

    vtest::FreshDatabase fresh_{"poltronas_corrida"};
    db::Connection conn_{fresh_.settings()};
};

TEST_F(PoltronasCorrida, TwoProcessesTwentySessionsTheDatabaseDecides) {
    Servidor a(fresh_.settings().name, 7), b(fresh_.settings().name, 8);
    std::vector<std::unique_ptr<Sessao>> sessoes;
    for (int i = 0; i < 20; ++i) sessoes.push_back(std::make_unique<Sessao>(i % 2 ? b.porta() : a.porta(), i));
    std::mutex m;
    std::vector<std::string> erros;
    const auto anota = [&](const Sessao& s, const Sessao::Resposta& r) {
        std::lock_guard lock(m);
        for (const auto& e : r.erros) erros.push_back("sessão " + std::to_string(s.numero()) + ": " + e);
    };

    // Twenty contracts, one seat, at once: one takes it, nineteen are told who has it.
    for (auto& s : sessoes) anota(*s, s->clica("abrir" + std::to_string(s->numero() + 1)));
    for (int rodada = 0; rodada < 40; ++rodada) {
        conn_.execute("delete from modeloonibus_contrato");
        const int poltrona = 1 + rodada % 56;
        std::map<int, std::vector<std::string>> mensagens;
        todasJuntas(sessoes, [&](Sessao& s) {
            const auto r = s.clica("UniBitBtn" + std::to_string(poltrona));
            anota(s, r);
            std::lock_guard lock(m);
            mensagens[s.numero()] = r.mensagens;
        });
        int ganhadores = 0, ops = 0, ganhador = -1;
        for (const auto& [n, textos] : mensagens) {
            if (textos.empty()) {
                ++ganhadores;
                ganhador = n;
            } else if (textos.size() == 1 && textos[0].rfind("Ops!\r\rA poltrona selecionada: " + std::to_string(poltrona) + "\r\r", 0) == 0) {
                ++ops;
            }
        }
        ASSERT_EQ(ganhadores, 1) << "rodada " << rodada;
        ASSERT_EQ(ops, 19) << "rodada " << rodada;
        EXPECT_EQ(scalar("select group_concat(concat(poltrona, ':', contrato)) from modeloonibus_contrato"),
                  std::to_string(poltrona) + ":" + std::to_string(ganhador + 1))
            << "rodada " << rodada;
    }

    // Four browsers (two in each process) on each of five two-passenger contracts, each clicking
    // a seat of its own at once: two of each four get one.
    for (auto& s : sessoes) {
        anota(*s, s->clica("fechar"));
        anota(*s, s->clica("abrir" + std::to_string(21 + s->numero() / 4)));
    }
    for (int rodada = 0; rodada < 40; ++rodada) {
        conn_.execute("delete from modeloonibus_contrato");
        // The seats went behind the maps' backs: each reads the bus again (Atualizar), or a seat
        // its map still shows as the contract's would ask to be freed instead of being taken.
        for (auto& s : sessoes) anota(*s, s->clica("salvar"));
        std::map<int, std::vector<std::string>> mensagens;
        todasJuntas(sessoes, [&](Sessao& s) {
            const auto r = s.clica("UniBitBtn" + std::to_string(1 + (s.numero() + rodada) % 56));
            anota(s, r);
            std::lock_guard lock(m);
            mensagens[s.numero()] = r.mensagens;
        });
        for (int contrato = 21; contrato <= 25; ++contrato) {
            int limite = 0, ganhas = 0;
            for (int i = (contrato - 21) * 4; i < (contrato - 20) * 4; ++i) {
                if (mensagens[i].empty()) ++ganhas;
                else if (mensagens[i] == std::vector<std::string>{kLimite}) ++limite;
            }
            ASSERT_EQ(ganhas, 2) << "rodada " << rodada << ", contrato " << contrato;
            ASSERT_EQ(limite, 2) << "rodada " << rodada << ", contrato " << contrato;
            EXPECT_EQ(scalar("select count(*) from modeloonibus_contrato where contrato = " + std::to_string(contrato)), "2");
        }
        confereBanco("rodada " + std::to_string(rodada));
    }

    // Everyone at random over eight seats: taking, freeing after the question, refused.
    conn_.execute("delete from modeloonibus_contrato");
    std::atomic<bool> fim{false};
    std::thread vigia([&] {
        db::Connection c(fresh_.settings());
        while (!fim) {
            const auto rows = c.query("select ifnull(max(n), 0) from (select count(*) n from modeloonibus_contrato group by contrato) t");
            if (rows.at(0).at(0).value_or("0") > "2") {
                std::lock_guard lock(m);
                erros.push_back("um contrato com mais de duas poltronas: " + rows[0][0].value_or(""));
            }
        }
    });
    todasJuntas(sessoes, [&](Sessao& s) {
        std::mt19937 sorte(static_cast<unsigned>(s.numero()));
        for (int i = 0; i < 30; ++i) {
            auto r = s.clica("UniBitBtn" + std::to_string(1 + sorte() % 8));
            anota(s, r);
            if (!r.pergunta.empty()) anota(s, s.responde(r.pergunta, sorte() % 2 ? 6 : 7));
        }
    });
    fim = true;
    vigia.join();
    confereBanco("ao fim");
    EXPECT_EQ(erros, std::vector<std::string>{});
}

// A trip on two buses sold from two processes: twenty sellers clicking the same seat of the same
// bus (one wins), the same seat number on both buses (one on each wins), and four sellers of a
// two-passenger contract clicking seats on both buses at once (two seats, across the buses).
TEST_F(PoltronasCorrida, TwoBusesTheSameSeatOfOneBusOnceOnEachBusOnceAndAContractsSeatsAcrossBoth) {
    conn_.execute("insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa) values (1, 1, 11, 'XYZ9A88')");
    Servidor a(fresh_.settings().name, 7), b(fresh_.settings().name, 8);
    std::vector<std::unique_ptr<Sessao>> sessoes;
    for (int i = 0; i < 20; ++i) sessoes.push_back(std::make_unique<Sessao>(i % 2 ? b.porta() : a.porta(), i));
    std::mutex m;
    std::vector<std::string> erros;
    const auto anota = [&](const Sessao& s, const Sessao::Resposta& r) {
        std::lock_guard lock(m);
        for (const auto& e : r.erros) erros.push_back("sessão " + std::to_string(s.numero()) + ": " + e);
    };
    const auto rodada = [&](const std::function<std::string(const Sessao&)>& poltrona) {
        std::map<int, std::vector<std::string>> mensagens;
        todasJuntas(sessoes, [&](Sessao& s) {
            const auto r = s.clica(poltrona(s));
            anota(s, r);
            std::lock_guard lock(m);
            mensagens[s.numero()] = r.mensagens;
        });
        return mensagens;
    };
    const auto ganharam = [](const std::map<int, std::vector<std::string>>& mensagens, int de, int ate) {
        int n = 0;
        for (int i = de; i < ate; ++i) n += mensagens.at(i).empty();
        return n;
    };

    // Everyone on bus 2, seat 10.
    for (auto& s : sessoes) {
        anota(*s, s->clica("abrir" + std::to_string(s->numero() + 1)));
        anota(*s, s->escolhe("onibus", 1));
    }
    EXPECT_EQ(ganharam(rodada([](const Sessao&) { return std::string("UniBitBtn10"); }), 0, 20), 1);
    EXPECT_EQ(scalar("select group_concat(concat(numero_onibus, '/', poltrona)) from modeloonibus_contrato"), "11/10");

    // Half on each bus, seat 20: once on each.
    for (auto& s : sessoes) anota(*s, s->escolhe("onibus", s->numero() < 10 ? 0 : 1));
    const auto mesma = rodada([](const Sessao&) { return std::string("UniBitBtn20"); });
    EXPECT_EQ(ganharam(mesma, 0, 10), 1);
    EXPECT_EQ(ganharam(mesma, 10, 20), 1);
    EXPECT_EQ(scalar("select group_concat(concat(numero_onibus, '/', poltrona) order by numero_onibus, poltrona) from "
                     "modeloonibus_contrato where poltrona = 20"),
              "10/20,11/20");

    // Four sellers of each of five two-passenger contracts, two on each bus, each on a seat of its own.
    conn_.execute("delete from modeloonibus_contrato");
    for (auto& s : sessoes) {
        anota(*s, s->clica("fechar"));
        anota(*s, s->clica("abrir" + std::to_string(21 + s->numero() / 4)));
        anota(*s, s->escolhe("onibus", s->numero() % 2));
    }
    for (int volta = 0; volta < 10; ++volta) {
        conn_.execute("delete from modeloonibus_contrato");
        for (auto& s : sessoes) anota(*s, s->clica("salvar"));
        const auto r = rodada([&](const Sessao& s) { return "UniBitBtn" + std::to_string(1 + (s.numero() + volta) % 56); });
        for (int contrato = 21; contrato <= 25; ++contrato) {
            const int de = (contrato - 21) * 4;
            EXPECT_EQ(ganharam(r, de, de + 4), 2) << "volta " << volta << ", contrato " << contrato;
            EXPECT_EQ(scalar("select count(*) from modeloonibus_contrato where contrato = " + std::to_string(contrato)), "2")
                << "volta " << volta;
        }
        confereBanco("volta " + std::to_string(volta));
    }
    EXPECT_EQ(erros, std::vector<std::string>{});
}

}  // namespace
