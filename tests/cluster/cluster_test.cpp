// Two servers over a three-node Galera cluster of the test's own (scripts/galera.sh, on loopback):
// two set-ups at once on two nodes, sellers on both servers racing for the last seats of a
// package round after round, two supervisors on two nodes retiring each other, and a node killed
// with -9 while both servers sell: its server moves to another node, no confirmed hold is lost,
// nobody reads English or an empty message, and the node comes back with the same rows as the
// others.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>

#include "db/connection.h"
#include "db/dataset.h"
#include "db/errors.h"
#include "db/pool.h"
#include "session/main_module.h"
#include "session/password.h"
#include "tests/server/http_client.h"
#include "tests/server/program_process.h"
#include "tests/server/test_server.h"
#include "tests/session/http_session.h"

namespace fs = std::filesystem;
using vtest::HttpSession;
using vtest::ProgramProcess;

namespace {

constexpr int kNodes = 3;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// scripts/galera.sh around a folder of the test's own; the nodes go with it, and with this
// process however it ends (the script watches it).
class GaleraCluster {
public:
    GaleraCluster() : dir_(fs::temp_directory_path() / ("vialuna-galera-" + std::to_string(::getpid()))) {
        // A base whose twelve ports are free: the script says so (status 3) when one is taken.
        unsigned first = 34100;
        if (const char* v = std::getenv("VIALUNA_CLUSTER_PORT_BASE"); v && *v) first = static_cast<unsigned>(std::atoi(v));
        for (unsigned base = first; base < first + 12 * 20; base += 12) {
            const int status = script("start " + dir_.string() + " " + std::to_string(base) + " " +
                                      std::to_string(::getpid()));
            if (status == 0) {
                base_ = base;
                return;
            }
            const std::string why = readFile(output());
            if (status == 3 && why.find("já está em uso") != std::string::npos) continue;
            problem_ = why;
            skippable_ = status == 3;
            return;
        }
        problem_ = "nenhuma faixa de portas livre a partir de " + std::to_string(first);
    }
    ~GaleraCluster() {
        script("stop " + dir_.string());
        std::error_code ignored;
        fs::remove(output(), ignored);
    }

    bool up() const { return base_ != 0; }
    // Galera cannot start on this machine at all (not installed): the message says why.
    bool skippable() const { return skippable_; }
    const std::string& problem() const { return problem_; }

    unsigned port(int node) const { return base_ + 4 * static_cast<unsigned>(node - 1); }
    // The nodes in turn from `first`: the list a server is given.
    std::string hosts(int first) const {
        std::string out;
        for (int i = 0; i < kNodes; ++i) {
            const int n = (first - 1 + i) % kNodes + 1;
            out += (out.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port(n));
        }
        return out;
    }
    config::Database settings(const std::string& hosts, const std::string& name) const {
        config::Database s;
        s.host = hosts;
        s.user = "vialuna";
        s.password = "vialuna";
        s.name = name;
        s.poolSize = 8;
        s.timeoutSeconds = 10;
        return s;
    }
    bool kill(int node) { return script("kill " + dir_.string() + " " + std::to_string(node)) == 0; }
    bool restart(int node) { return script("restart " + dir_.string() + " " + std::to_string(node)) == 0; }
    std::string log(int node) const { return readFile(dir_ / ("node" + std::to_string(node)) / "error.log"); }

private:
    fs::path output() const { return fs::temp_directory_path() / ("vialuna-galera-" + std::to_string(::getpid()) + ".out"); }
    int script(const std::string& args) const {
        const std::string cmd = std::string(VIALUNA_GALERA_SCRIPT) + " " + args + " > " + output().string() + " 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    unsigned base_ = 0;
    bool skippable_ = false;
    std::string problem_;
};

// HAProxy with deploy/haproxy.cfg in front of two servers, on a port of 34200-34299 that no one
// holds (HAProxy cannot say which port the system gave it); stopped with the test.
class Balancer {
public:
    Balancer(unsigned server1, unsigned server2) {
        for (unsigned port = 34200; port < 34300 && pid_ < 0; ++port) {
            if (answers(port)) continue;
            const pid_t pid = ::fork();
            if (pid == 0) {
                const std::string bind = "127.0.0.1:" + std::to_string(port);
                const std::string s1 = "127.0.0.1:" + std::to_string(server1), s2 = "127.0.0.1:" + std::to_string(server2);
                ::setenv("VIALUNA_PROXY_BIND", bind.c_str(), 1);
                ::setenv("VIALUNA_SERVER_1", s1.c_str(), 1);
                ::setenv("VIALUNA_SERVER_2", s2.c_str(), 1);
                if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
                ::execlp("haproxy", "haproxy", "-db", "-f", VIALUNA_HAPROXY_CONFIG, static_cast<char*>(nullptr));
                ::_exit(127);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // the port was taken meanwhile: the next
                if (answers(port)) {
                    pid_ = pid;
                    port_ = port;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (pid_ < 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    ~Balancer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool up() const { return pid_ > 0; }
    unsigned port() const { return port_; }

private:
    static bool answers(unsigned port) {
        try {
            vtest::HttpClient c(port);
            return c.request("GET", "/ping-do-teste").status > 0;
        } catch (const std::exception&) {
            return false;
        }
    }
    pid_t pid_ = -1;
    unsigned port_ = 0;
};

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// The program with `args` on `db`, to its end.
ProgramRun runProgram(const config::Database& db, const std::vector<std::string>& args) {
    static std::atomic<int> serial{0};
    const fs::path dir = fs::temp_directory_path() / ("vialuna-cluster-run-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(++serial));
    fs::create_directories(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VIALUNA_DB_HOST", db.host.c_str(), 1);
        ::setenv("VIALUNA_DB_USER", db.user.c_str(), 1);
        ::setenv("VIALUNA_DB_PASSWORD", db.password.c_str(), 1);
        ::setenv("VIALUNA_DB_NAME", db.name.c_str(), 1);
        ::setenv("VIALUNA_ADMIN_PASSWORD", "supervisor#1", 1);
        ::setenv("VIALUNA_APP_DIR", dir.c_str(), 1);
        ::unsetenv("VIALUNA_DB_SOCKET");
        std::vector<char*> argv{const_cast<char*>(VIALUNA_TEST_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen((dir / "out").c_str(), "w", stdout) || !std::freopen((dir / "err").c_str(), "w", stderr))
            ::_exit(126);
        ::execv(VIALUNA_TEST_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(dir / "out");
    r.err = readFile(dir / "err");
    fs::remove_all(dir);
    return r;
}

// The error lines of a server's log: what a ticket a user saw stands for.
std::string errorLines(const std::string& log) {
    std::istringstream in(log);
    std::string out;
    for (std::string l; std::getline(in, l);)
        if (l.find(" ERRO ") != std::string::npos || l.find("liberad") != std::string::npos) out += l + "\n";
    return out;
}

// What a user may read: Portuguese, never empty, never the database's English.
std::string notForAUser(const std::string& message) {
    for (const char* english : {"WSREP", "Deadlock", "Lost connection", "server has gone", "try restarting", "Can't connect"})
        if (message.find(english) != std::string::npos) return message;
    if (message.empty() || message.rfind(" (ocorrência", 0) == 0) return "(vazia)" + message;
    return {};
}

class TwoServersOverACluster : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cluster_ = new GaleraCluster; }
    static void TearDownTestSuite() {
        delete cluster_;
        cluster_ = nullptr;
    }
    void SetUp() override {
        if (!cluster_->up() && cluster_->skippable()) GTEST_SKIP() << "o Galera não pode iniciar aqui: " << cluster_->problem();
        ASSERT_TRUE(cluster_->up()) << cluster_->problem();
    }

    static std::string scalar(db::Connection& c, const std::string& sql) {
        const auto rows = c.query(sql);
        return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
    }

    static GaleraCluster* cluster_;
    const std::string name_ = "vialuna_cluster_" + std::to_string(::getpid());
};

GaleraCluster* TwoServersOverACluster::cluster_ = nullptr;

// A seller signed in, on the contracts screen with package 1 filtered.
std::unique_ptr<HttpSession> seller(unsigned port, const std::string& login) {
    auto s = std::make_unique<HttpSession>(port);
    s->open();
    s->signIn(login, "venda#123");
    s->click("contratos");
    s->selectKey("combopacotes", 1);
    s->click("filtrar");
    return s;
}

// Back on the contracts screen; a contract editor is left with Fechar and Yes (its seats go back).
void backToList(HttpSession& s) {
    for (int i = 0; i < 4 && s.topForm() != "TFormContrato"; ++i) {
        if (s.topForm() == "TFormReserva") s.click("fechar");
        else if (s.topForm() == "TForm_CadContrato") {
            s.click("fechar");
            if (s.questionOpen()) s.answer(6);
        }
    }
}

constexpr const char* kRefusal = "Atenção! A quantidade deve ser menor ou igual ao saldo restante das vagas";

TEST_F(TwoServersOverACluster, SetUpRaceRetireAndLoseANode) {
    // Two set-ups at once, on two nodes: one waits for the other, each change is made once.
    {
        ProgramRun runs[2];
        std::thread a([&] { runs[0] = runProgram(cluster_->settings(cluster_->hosts(1), name_), {"--setup"}); });
        std::thread b([&] { runs[1] = runProgram(cluster_->settings(cluster_->hosts(2), name_), {"--setup"}); });
        a.join();
        b.join();
        for (const ProgramRun& r : runs) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(r.err.empty() || r.err.starts_with("Outra execução de vialuna --setup está em andamento")) << r.err;
        }
        const std::string both = runs[0].out + runs[1].out;
        EXPECT_EQ(both.find("Tabela pacote criada."), both.rfind("Tabela pacote criada.")) << both;
    }
    ASSERT_FALSE(HasFailure());
    db::Connection node1(cluster_->settings(cluster_->hosts(1), name_));
    db::Connection node3(cluster_->settings(cluster_->hosts(3), name_));
    ASSERT_EQ(node3.host(), 0u);
    EXPECT_EQ(scalar(node3, "select count(*) from usuario"), "1");
    const std::string hash = session::hashPassword("venda#123");
    for (int i = 1; i <= 6; ++i)
        node1.execute("insert into usuario (login, senha, ativo, nome, supervisor) values ('VENDEDOR" + std::to_string(i) +
                      "', '" + hash + "', 'S', 'Vendedor " + std::to_string(i) + "', 'N')");
    node1.execute("insert into pacote (codigo, data, usuario, pacote, vagas, ativo, minimo_pessoas, modelo_onibus, "
                  "numero_onibus) values (1, current_date, 1, 'ULTIMAS VAGAS', 12, 'S', 1, 0, 1)");

    // Both behind the balancer, whose address they trust; a device key that both name.
    const fs::path key = fs::temp_directory_path() / ("vialuna-cluster-chave-" + std::to_string(::getpid()));
    ProgramProcess::Options lease;
    lease.environment = {{"VIALUNA_HOLD_LEASE_SECONDS", "6"},
                         {"VIALUNA_TRUSTED_PROXIES", "127.0.0.1"},
                         {"VIALUNA_DEVICE_KEY_FILE", key.string()}};
    struct RemoveKey {
        fs::path p;
        ~RemoveKey() { std::error_code ignored; fs::remove(p, ignored); }
    } removeKey{key};
    ProgramProcess a(cluster_->settings(cluster_->hosts(1), name_), lease);
    ProgramProcess b(cluster_->settings(cluster_->hosts(2), name_), lease);
    ASSERT_TRUE(a.up() && b.up()) << a.log() << b.log();

    // Three sellers on each server ask for 4 of the 12 seats at once, round after round: never
    // more than 12 held, on any node, and nobody is told anything but the refusal.
    std::vector<std::unique_ptr<HttpSession>> sellers;
    for (int i = 1; i <= 6; ++i) sellers.push_back(seller(i % 2 ? a.port() : b.port(), "VENDEDOR" + std::to_string(i)));
    constexpr int kRounds = 12;
    std::barrier sync(7);
    std::vector<int> won(6), refused(6);
    std::vector<std::string> problems(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            HttpSession& s = *sellers[i];
            for (int round = 0; round < kRounds; ++round) {
                sync.arrive_and_wait();
                try {
                    s.clearMessages();
                    s.click("novo");
                    s.type("quantidade", "4");
                } catch (const std::exception& e) {
                    problems[i] += e.what();
                }
                sync.arrive_and_wait();
                try {
                    s.click("salvar");
                    if (!s.showing("TFormReserva")) ++won[i];
                    else if (s.lastMessage() == kRefusal) ++refused[i];
                    else problems[i] += "mensagem: " + s.lastMessage() + "\n";
                } catch (const std::exception& e) {
                    problems[i] += e.what();
                }
                sync.arrive_and_wait();  // decided
                sync.arrive_and_wait();  // counted
                try {
                    backToList(s);
                } catch (const std::exception& e) {
                    problems[i] += e.what();
                }
                sync.arrive_and_wait();
            }
        });
    }
    const auto held = [&](db::Connection& c) {
        return std::stoi(scalar(c, "select ifnull(sum(quantidade), 0) from reserva where pacote = 1"));
    };
    int over = 0, short_ = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int before = std::accumulate(won.begin(), won.end(), 0);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        const int thisRound = std::accumulate(won.begin(), won.end(), 0) - before;
        // Read on the third node, which served neither: what the cluster holds.
        const int h = held(node3);
        if (h > 12 || thisRound > 3) ++over;
        if (thisRound < 3) ++short_;
        EXPECT_LE(h, 12) << "round " << round;
        sync.arrive_and_wait();
        sync.arrive_and_wait();
    }
    for (auto& t : threads) t.join();
    for (const std::string& p : problems) EXPECT_EQ(p, "") << errorLines(a.log()) << errorLines(b.log());
    EXPECT_EQ(over, 0);
    // Every round filled the package: a refusal came only when the seats were gone.
    EXPECT_EQ(short_, 0);
    EXPECT_EQ(std::accumulate(won.begin(), won.end(), 0) + std::accumulate(refused.begin(), refused.end(), 0),
              6 * kRounds);
    EXPECT_TRUE(vtest::eventually([&] { return held(node3) == 0; }, 10000)) << held(node3);

    // Two supervisors, on two nodes, each demoting the other at once: one always stays.
    for (int round = 0; round < 6; ++round) {
        node1.execute("update usuario set supervisor = 'S', ativo = 'S' where login in ('VENDEDOR5', 'VENDEDOR6')");
        node1.execute("update usuario set supervisor = 'N' where login not in ('VENDEDOR5', 'VENDEDOR6')");
        std::barrier meet(2);
        std::string refusals[2];
        const auto demote = [&](int node, const char* other, std::string& refusal) {
            session::TUniMainModule mm(cluster_->settings(cluster_->hosts(node), name_));
            db::Dataset& q = mm.qusuarios;
            q.open();
            if (!q.locateText("login", other)) return;
            q.edit();
            q.fieldByName("supervisor").setString("N");
            meet.arrive_and_wait();
            try {
                q.post();
            } catch (const db::InvalidValue& e) {
                refusal = e.what();
            }
        };
        std::thread x([&] { demote(1, "VENDEDOR6", refusals[0]); });
        std::thread y([&] { demote(2, "VENDEDOR5", refusals[1]); });
        x.join();
        y.join();
        EXPECT_EQ(scalar(node3, "select count(*) from usuario where ativo = 'S' and supervisor = 'S'"), "1") << round;
        EXPECT_EQ(refusals[0].empty() + refusals[1].empty(), 1) << refusals[0] << refusals[1];
    }

    // Through the balancer: pages go round robin to both servers, each browser's requests keep
    // to its own server, and the servers count the client's address, not the balancer's; the
    // device marks' key is the one file both name.
    {
        Balancer proxy(a.port(), b.port());
        ASSERT_TRUE(proxy.up()) << "o HAProxy não iniciou";
        const std::size_t logA = a.log().size(), logB = b.log().size();
        for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE(i);
            HttpSession s(proxy.port(), "127.0.0." + std::to_string(10 + i));
            s.open();
            s.signIn("VENDEDOR" + std::to_string(i), "venda#123");
            s.click("contratos");
            s.selectKey("combopacotes", 1);
            s.click("filtrar");
            s.click("novo");
            s.type("quantidade", "1");
            s.click("salvar");
            EXPECT_FALSE(s.showing("TFormReserva")) << s.lastMessage();
            backToList(s);
            EXPECT_FALSE(s.ended());
            for (const std::string& m : s.messages()) EXPECT_EQ(notForAUser(m), "");
        }
        const auto sessionsOf = [](const std::string& log) {
            int n = 0;
            for (std::size_t at = log.find("sessão iniciada (endereço 127.0.0.1"); at != std::string::npos;
                 at = log.find("sessão iniciada (endereço 127.0.0.1", at + 1))
                ++n;
            return n;
        };
        const std::string sinceA = a.log().substr(logA), sinceB = b.log().substr(logB);
        EXPECT_GE(sessionsOf(sinceA), 2) << sinceA;
        EXPECT_GE(sessionsOf(sinceB), 2) << sinceB;
        // Counted as the client, never as the balancer.
        EXPECT_EQ(sinceA.find("sessão iniciada (endereço 127.0.0.1)"), std::string::npos) << sinceA;
        EXPECT_EQ(sinceB.find("sessão iniciada (endereço 127.0.0.1)"), std::string::npos) << sinceB;
        EXPECT_EQ(scalar(node3, "select ifnull(sum(quantidade), 0) from reserva where pacote = 1"), "0");
    }
    EXPECT_TRUE(fs::exists(key));

    // Node 2 cut off from the others loses its quorum ("WSREP has not yet prepared node for
    // application use"): the second server's sellers read no English, their sale goes on from
    // another node, and a new connection passes the node by until it is back.
    {
        const auto onlyNode2 = cluster_->settings("127.0.0.1:" + std::to_string(cluster_->port(2)), name_);
        // With the client program: the program's connections pass a node without quorum by.
        const auto isolate = [&](bool on) {
            const std::string cmd = "mariadb --no-defaults -h127.0.0.1 -P" + std::to_string(cluster_->port(2)) +
                                    " -uvialuna -pvialuna -e \"SET GLOBAL wsrep_provider_options = 'gmcast.isolate=" +
                                    (on ? "1" : "0") + "'\"";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        };
        const auto ready = [&] {
            try {
                db::Connection c(onlyNode2);
                return true;
            } catch (const db::Error&) {
                return false;
            }
        };
        isolate(true);
        ASSERT_TRUE(vtest::eventually([&] { return !ready(); }, 20000));
        try {
            db::Connection c(onlyNode2);
            ADD_FAILURE() << "a node without quorum took a connection";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.code(), db::kNodeNotReady) << e.what();
        }
        EXPECT_EQ(db::Connection(cluster_->settings(cluster_->hosts(2), name_)).host(), 1u);
        for (std::size_t i : {1u, 3u}) {
            HttpSession& s = *sellers[i];
            s.clearMessages();
            // Told at most once, in Portuguese; the next try runs on another node.
            for (int tries = 0; tries < 2 && !s.showing("TFormReserva"); ++tries) s.click("novo");
            ASSERT_TRUE(s.showing("TFormReserva")) << ::testing::PrintToString(s.messages());
            s.type("quantidade", "1");
            for (int tries = 0; tries < 2 && s.showing("TFormReserva"); ++tries) s.click("salvar");
            EXPECT_FALSE(s.showing("TFormReserva")) << ::testing::PrintToString(s.messages());
            for (const std::string& m : s.messages()) EXPECT_EQ(notForAUser(m), "");
            EXPECT_LE(s.messages().size(), 1u) << ::testing::PrintToString(s.messages());
            backToList(s);
        }
        isolate(false);
        ASSERT_TRUE(vtest::eventually(ready, 30000));
        EXPECT_EQ(scalar(node3, "select ifnull(sum(quantidade), 0) from reserva where pacote = 1"), "0");
    }

    // Node 1 dies while sellers on both servers hold seats and give them back: the first server
    // moves to another node, every hold a seller saw confirmed is there, and the node comes back
    // with the rows of the others.
    node1.execute("update pacote set vagas = 1000 where codigo = 1");
    std::atomic<bool> selling{true};
    std::vector<std::atomic<int>> confirmed(6);
    std::vector<std::string> shown(6);
    threads.clear();
    for (std::size_t i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            HttpSession& s = *sellers[i];
            while (selling) {
                try {
                    s.clearMessages();
                    s.click("novo");
                    // The database lost under the click: the seller is told, and tries again.
                    if (s.showing("TFormReserva")) {
                        s.type("quantidade", "1");
                        s.click("salvar");
                        if (!s.showing("TFormReserva")) ++confirmed[i];
                    }
                    for (const std::string& m : s.messages())
                        if (!notForAUser(m).empty()) shown[i] += notForAUser(m) + "\n";
                    backToList(s);
                } catch (const std::exception& e) {
                    shown[i] += std::string("falha: ") + e.what() + "\n";
                    return;
                }
            }
        });
    }
    const auto onFirstServer = [&] { return confirmed[0] + confirmed[2] + confirmed[4]; };
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(cluster_->kill(1));
    const int beforeTheKill = onFirstServer();
    std::this_thread::sleep_for(std::chrono::seconds(8));  // past the lease: nobody's holds go
    // The first server sold on, from another node.
    EXPECT_GT(onFirstServer(), beforeTheKill + 3);
    ASSERT_TRUE(cluster_->restart(1)) << cluster_->log(1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    selling = false;
    for (auto& t : threads) t.join();
    for (const std::string& m : shown) EXPECT_EQ(m, "");
    int total = 0;
    for (const auto& c : confirmed) total += c;
    // Each confirmed hold is a +1 row of the ledger, and no server took another for dead.
    EXPECT_GE(std::stoi(scalar(node3, "select count(*) from reserva where quantidade > 0 and pacote = 1")), total);
    EXPECT_EQ(b.log().find("liberada(s) do processo"), std::string::npos) << b.log();
    EXPECT_EQ(a.log().find("liberada(s) do processo"), std::string::npos) << a.log();
    sellers.clear();
    EXPECT_EQ(a.stop(SIGTERM), 0) << a.log();
    EXPECT_EQ(b.stop(SIGTERM), 0) << b.log();
    const std::string logA = errorLines(a.log()), logB = errorLines(b.log());

    // Every node holds the same rows: the one that came back too.
    std::vector<std::string> sums;
    for (int n = 1; n <= kNodes; ++n) {
        db::Connection c(cluster_->settings("127.0.0.1:" + std::to_string(cluster_->port(n)), name_));
        std::string all;
        for (const db::Row& t : c.query("select group_concat(table_name order by table_name) from "
                                        "information_schema.tables where table_schema = database()"))
            all = t[0].value_or("");
        const auto rows = c.query("checksum table " + all);
        std::string sum;
        for (const db::Row& r : rows) sum += r[0].value_or("") + "=" + r[1].value_or("") + ";";
        sums.push_back(sum);
    }
    EXPECT_EQ(sums[0], sums[1]);
    EXPECT_EQ(sums[1], sums[2]);
    EXPECT_EQ(scalar(node3, "select count(*) from reserva_aberta"), "0") << logA << logB;
}

}  // namespace
