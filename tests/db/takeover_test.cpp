// Taking over an earlier installation's database: the program refuses to serve it until
// `vialuna --setup` has brought it up to the schema in place, keeping every row, moving the
// second sale of a seat to the conflict table, and printing each change once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "db/connection.h"
#include "db/pool.h"
#include "db/schema.h"
#include "db/schema_upgrade.h"
#include "db/setup_claim.h"
#include "session/onibus.h"
#include "tests/support/fresh_database.h"
#include "tests/support/old_installation.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kTenTables = {"usuario", "cliente", "modelo_onibus", "clausulas", "pacote",
                                             "forma_pacote", "reserva", "contrato", "cliente_contrato",
                                             "modeloonibus_contrato"};

// What one run of the program left behind. The status stays -1 when the process ended by a signal,
// the SIGKILL of a run that took too long included, so it cannot be mistaken for an exit code,
// which lies between 0 and 255.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Reads the file whole and in binary, so that line ends and accented bytes reach the comparisons
// unchanged. A file that cannot be opened gives an empty string, the same as a program that
// printed nothing.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the program on `database` with `args` (and `env` set), waiting up to a minute for it to end.
ProgramRun runProgram(const config::Database& database, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {}) {
    // Two threads of one test may call this at the same time, and the process id is the same for
    // both: the counter is what gives each run a directory of its own. It is atomic so that both
    // cannot draw the same number.
    static std::atomic<int> serial{0};
    const fs::path dir = fs::temp_directory_path() /
                         ("vialuna-takeover-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::create_directories(dir);
    // The output goes to files rather than through pipes. The parent below only polls for the end
    // and reads nothing meanwhile, so a pipe that filled up would block the program until the
    // deadline.
    const fs::path out = dir / "out", err = dir / "err";
    // From here the child has its own copy of the environment and the descriptors: what it sets
    // and redirects before execv does not touch the test process or another run going on beside
    // it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VIALUNA_DB_NAME", database.name.c_str(), 1);
        ::setenv("VIALUNA_APP_DIR", dir.c_str(), 1);
        // Applied after the two settings above and with overwriting on, so a caller's pair wins
        // over the inherited environment and could even replace the database name or the
        // directory.
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        std::FILE* o = std::fopen(out.c_str(), "w");
        std::FILE* e = std::fopen(err.c_str(), "w");
        // _exit, not exit: the child is a copy of the test process and must not run its exit
        // handlers or flush its buffered output a second time. 126 means the output files could
        // not be opened; 127 below means execv returned, which it does only when it fails.
        if (!o || !e) ::_exit(126);
        ::dup2(fileno(o), 1);
        ::dup2(fileno(e), 2);
        // By convention the first argument is the program's own path. execv takes pointers to
        // non-const char, hence the casts; the strings belong to the caller's vector and live
        // until the new program replaces this image. The list must end in a null pointer, added
        // after the loop.
        std::vector<char*> argv{const_cast<char*>(VIALUNA_TEST_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VIALUNA_TEST_BINARY, argv.data());
        ::_exit(127);
    }
    // Only the parent gets here: the child either became the program or left through _exit.
    ProgramRun run;
    int status = 0;
    // The steady clock, since a correction of the system's time during the run would shorten or
    // stretch the minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, waitpid answers 0 while the child is running and its pid once it has ended,
    // which also reaps it. The loop therefore looks every 20 ms instead of blocking, and can give
    // up at the deadline.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // The second waitpid blocks on purpose: it collects the killed child, so that no zombie
        // remains and the output files have no writer left when they are read below.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // A failure that does not return: the output gathered so far is still read, the
            // directory removed and the run handed to the caller, whose messages then show how far
            // the program came.
            ADD_FAILURE() << "the program did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The exit code has a meaning only after a normal end; in the other case the initial -1 is
    // left in place.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = readAll(out);
    run.err = readAll(err);
    // Must follow the two reads above, because the files are inside this directory.
    fs::remove_all(dir);
    return run;
}

// Splits at line feeds and drops them. A final line feed adds no empty element: "a\nb\n" gives two
// lines, as does "a\nb", and an empty text gives none. An empty line in the middle is kept, so it
// shows up in the exact comparisons.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The first column of the first row as text. No row at all and an SQL NULL both come out as
// "NULL", which keeps the expectations free of a null check; a query that must tell the two apart,
// or from the word itself, has to count rows instead.
std::string scalar(db::Connection& conn, const std::string& sql) {
    const auto rows = conn.query(sql);
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
}

// Each test gets its own instance, and with it an earlier installation's database that has not
// been upgraded yet. `conn` is a reference bound to the connection `old` owns, so `old` has to
// stay declared before it: members are initialised in that order.
class Takeover : public ::testing::Test {
protected:
    vtest::OldInstallation old{"takeover"};
    db::Connection& conn = old.connection();

    // Upgrades inside the test process, without the claim's messages or the program's start-up
    // around it, and drops the printed lines. The result is the number of changes made: above 0 on
    // a database not yet upgraded, 0 when there was nothing to do.
    std::size_t upgrade() {
        std::ostringstream out;
        return db::upgradeSchema(old.settings(), out);
    }
};

// The refusal is looked at from outside first, through the program's exit code and its two
// outputs, then from inside through the list of problems, which is empty after the upgrade and
// gains exactly one entry when one key is dropped.
TEST_F(Takeover, ServingBeforeSetupEndsAtStartWithOneLineNamingSetup) {
    const ProgramRun run = runProgram(old.settings(), {});
    // 3 is an answer of the program itself: the helper's child would have ended with 126 or 127 if
    // the program had not started, and a run ended by a signal would show -1.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    // Fatal, with the whole text in the message, because the searches below are made on the
    // assumption of a single line.
    ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
    // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
    // with" and the rest of the text is not searched.
    EXPECT_EQ(run.err.rfind("vialuna: O banco de dados " + old.settings().name + " precisa ser atualizado", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("coluna usuario.senha é varchar(30), precisa de varchar(255)"), std::string::npos);
    EXPECT_NE(run.err.find("mysqldump"), std::string::npos);
    EXPECT_NE(run.err.find("execute vialuna --setup."), std::string::npos);

    // Each problem alone is enough to refuse.
    EXPECT_GT(db::servableProblems(old.settings()).size(), 10u);
    upgrade();
    EXPECT_EQ(db::servableProblems(old.settings()), std::vector<std::string>{});
    // Done after the upgrade, when the list was just seen to be empty. The single entry expected
    // next can therefore come only from this key, and shows that the check looks at the indexes as
    // well as at tables and columns.
    conn.execute("ALTER TABLE modeloonibus_contrato DROP INDEX modeloonibus_contrato_poltrona");
    EXPECT_EQ(db::servableProblems(old.settings()),
              std::vector<std::string>{"falta a chave única modeloonibus_contrato_poltrona em modeloonibus_contrato"});
}

// Follows one database from absence to service: serving refuses it, a set-up creates it and prints
// the steps in order, a second set-up prints nothing, and no problem is left.
TEST(TakeoverMissingDatabase, ServingNamesSetupAndSetupCreatesIt) {
    config::Database settings = config::fromEnvironment().db;
    // The process id keeps two test programs on the same server from dropping each other's
    // database.
    settings.name += "_takeover_none_" + std::to_string(::getpid());
    // Removes what an interrupted run with the same process id may have left; the test needs the
    // database to be absent. It runs again at the end, as no fixture owns this name.
    db::dropDatabase(settings);
    const ProgramRun serve = runProgram(settings, {});
    EXPECT_EQ(serve.status, 3);
    // The whole text is compared, the final line feed included, so anything else written to the
    // error output fails the test too.
    EXPECT_EQ(serve.err, "vialuna: O banco de dados " + settings.name + " não existe em " + db::describe(settings) +
                             ": crie-o com vialuna --setup.\n");

    const ProgramRun setup = runProgram(settings, {"--setup"});
    EXPECT_EQ(setup.status, 0) << setup.err;
    const auto printed = lines(setup.out);
    // Fatal, as the checks below read up to printed[18]. The 19 lines are the database, the
    // claim's table, the ten tables at 2 to 11, and seven more at 12 to 18. More lines may follow,
    // so only the beginning is fixed.
    ASSERT_GE(printed.size(), 19u) << setup.out;  // then the first supervisor, unless its password is set
    EXPECT_EQ(printed[0], "Banco de dados " + settings.name + " criado em " + db::describe(settings) + ".");
    // The row that keeps a second set-up waiting comes first.
    EXPECT_EQ(printed[1], "Tabela trava criada.");
    for (std::size_t i = 0; i < kTenTables.size(); ++i) EXPECT_EQ(printed[i + 2], "Tabela " + kTenTables[i] + " criada.");
    EXPECT_EQ(printed[12], "Tabela modeloonibus_contrato_conflito criada.");
    EXPECT_EQ(printed[13], "Tabela reserva_aberta criada.");
    EXPECT_EQ(printed[14], "Tabela processo_servidor criada.");
    EXPECT_EQ(printed[15], "Tabela embarque criada.");
    EXPECT_EQ(printed[16], "Tabela parcela criada.");
    EXPECT_EQ(printed[17], "Tabela pagamento criada.");
    EXPECT_EQ(printed[18], "Tabela cliente_trigrama criada.");
    // An empty output on the second run means that the first one reached the end of its work, the
    // lines beyond the nineteen checked above included.
    EXPECT_EQ(runProgram(settings, {"--setup"}).out, "");
    EXPECT_TRUE(db::servableProblems(settings).empty());
    db::dropDatabase(settings);
}

// Both sides of the limit, one step apart: "curta12" has 7 characters against the 8 required, and
// "Chefe#1234" has 10 against a minimum raised to exactly 10. The refused run must leave no user
// behind, and the accepted one exactly one.
TEST(TakeoverMissingDatabase, TheFirstSupervisorsPasswordNeedsTheMinimumLength) {
    config::Database settings = config::fromEnvironment().db;
    settings.name += "_takeover_admin_" + std::to_string(::getpid());
    db::dropDatabase(settings);
    const ProgramRun refused = runProgram(settings, {"--setup"}, {{"VIALUNA_ADMIN_PASSWORD", "curta12"}});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("VIALUNA_ADMIN_PASSWORD: A senha deve ter pelo menos 8 caracteres."), std::string::npos)
        << refused.err;
    {
        // That this connection opens and the table answers shows that the refused run had already
        // created the schema; only the user is absent. The next run therefore finishes an existing
        // database. The block closes the connection before that run starts.
        db::Connection conn(settings);
        EXPECT_EQ(scalar(conn, "select count(*) from usuario"), "0");
    }
    // A setting of its own raises or lowers the minimum.
    const ProgramRun longer = runProgram(settings, {"--setup"},
                                         {{"VIALUNA_ADMIN_PASSWORD", "Chefe#1234"}, {"VIALUNA_MIN_PASSWORD_LENGTH", "10"}});
    EXPECT_EQ(longer.status, 0) << longer.err;
    {
        db::Connection conn(settings);
        // One and not two: the refused attempt added nothing that the later one had to work
        // around.
        EXPECT_EQ(scalar(conn, "select count(*) from usuario"), "1");
    }
    db::dropDatabase(settings);
}

// Runs the real program twice on an earlier installation. The first output is compared line by
// line with a fixed list, the kept counts are then recomputed from the rows, and the second run
// must be silent on both outputs.
TEST_F(Takeover, SetupPrintsEachChangeOnceAndASecondRunPrintsNothing) {
    const ProgramRun first = runProgram(old.settings(), {"--setup"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // The complete output in order, so a table, column, index or trigger added to the schema needs
    // its line here, at the place where the upgrade makes it. Some of the order is forced: the
    // conflict table must exist before the second sales of seats 12 and 13 are moved into it, and
    // the unique key on the seat can be created only after they have gone, since the duplicates
    // would make it fail.
    std::vector<std::string> expected = {
        // First the row that keeps a second set-up waiting while this one works.
        "Tabela trava criada.",
        "Coluna usuario.senha alterada de varchar(30) para varchar(255).",
        "Índice usuario_login (login) criado em usuario.",
        "Tabela cliente passada de MyISAM para InnoDB.",
        "Índice cliente_nome (nome, codigo, ativo) criado em cliente.",
        "Índice cliente_cidade (cidade, nome, codigo, ativo) criado em cliente.",
        "Coluna modelo_onibus.imagem alterada de blob para longblob.",
        "Coluna modelo_onibus.imagem_md5 criada.",
        "Coluna pacote.saida criada.",
        "Coluna pacote.retorno criada.",
        "Coluna pacote.placa criada.",
        "Coluna pacote.motorista criada.",
        "Coluna pacote.versao criada.",
        "Índice pacote_ativo (ativo) criado em pacote.",
        "Índice pacote_nome (pacote, codigo, ativo) criado em pacote.",
        "Índice pacote_saida (ativo, saida) criado em pacote.",
        "Índice forma_pacote_pacote (pacote) criado em forma_pacote.",
        "Tabela reserva passada de MyISAM para InnoDB.",
        "Coluna reserva.id criada.",
        "Chave primária (id) criada em reserva.",
        "Índice reserva_pacote (pacote, quantidade) criado em reserva.",
        "Coluna contrato.versao criada.",
        "Coluna contrato.fora_estabelecimento criada.",
        "Índice contrato_pacote (pacote, codigo, status) criado em contrato.",
        "Índice contrato_cliente (cliente) criado em contrato.",
        "Índice contrato_data (data, status, valor) criado em contrato.",
        "Índice contrato_status (status) criado em contrato.",
        "Coluna cliente_contrato.local_embarque criada.",
        "Coluna cliente_contrato.tipo_documento criada.",
        "Coluna cliente_contrato.orgao_emissor criada.",
        "Coluna cliente_contrato.autorizacao_viagem criada.",
        "Coluna cliente_contrato.responsavel criada.",
        "Índice cliente_contrato_contrato (contrato) criado em cliente_contrato.",
        "Índice cliente_contrato_local (local_embarque) criado em cliente_contrato.",
        "Coluna modeloonibus_contrato.obs alterada de varchar(40) NOT NULL para varchar(40).",
        "Coluna modeloonibus_contrato.id criada.",
        "Coluna modeloonibus_contrato.passageiro criada.",
        "Chave primária (id) criada em modeloonibus_contrato.",
        "Chave única modeloonibus_contrato_passageiro (passageiro) criada em modeloonibus_contrato.",
        "Índice modeloonibus_contrato_contrato (contrato) criado em modeloonibus_contrato.",
        "Tabela modeloonibus_contrato_conflito criada.",
        "Poltrona 12 do pacote 1 (APARECIDA - FERIADO DE OUTUBRO), modelo de ônibus 1, veículo 1, vendida também ao "
        "contrato 1 (cliente 1, JOÃO DA SILVA): registro movido para modeloonibus_contrato_conflito; a poltrona fica "
        "com o contrato 2.",
        "Poltrona 13 do pacote 1 (APARECIDA - FERIADO DE OUTUBRO), modelo de ônibus 1, veículo 1, vendida também ao "
        "contrato 3 (cliente 3, CÉLIA GONÇALVES): registro movido para modeloonibus_contrato_conflito; a poltrona "
        "fica com o contrato 1.",
        "Chave única modeloonibus_contrato_poltrona (pacote, modelo_onibus, numero_onibus, poltrona) criada em "
        "modeloonibus_contrato: uma poltrona, um contrato.",
        "Tabela reserva_aberta criada.",
        "Tabela processo_servidor criada.",
        "Tabela embarque criada.",
        "Tabela parcela criada.",
        "Tabela pagamento criada.",
        "Tabela cliente_trigrama criada.",
        "Tabela pacote_trigrama criada.",
        "Tabela contagem criada.",
        "Tabela lugares_pacote criada.",
        "Tabela pacote_onibus criada.",
        "Tabela local_embarque criada.",
        "Tabela agencia criada.",
        "Tabela lembrete criada.",
        "Tabela pacote_cancelamento criada.",
        "Tabela cancelamento criada.",
        "Tabela credito criada.",
        "Tabela credito_movimento criada.",
        "Tabela autorizacao criada.",
        "Tabela marca_gravacao criada.",
        "Tabela relacao_emitida criada.",
        "Tabela relacao_emitida_passageiro criada.",
        "Tabela historico criada (o histórico das alterações).",
    };
    // Then the history's triggers, one line each.
    for (const char* t : {"contrato_ins", "contrato_upd", "contrato_del", "passageiro_ins", "passageiro_upd",
                          "passageiro_del", "poltrona_ins", "poltrona_del", "reserva_ins", "pacote_ins", "pacote_upd",
                          "pacote_del", "opcao_ins", "opcao_upd", "opcao_del", "onibus_ins", "onibus_upd", "onibus_del",
                          "local_ins", "local_upd", "local_del", "relacao_ins", "usuario_ins", "usuario_upd",
                          "cliente_ins", "cliente_upd", "agencia_ins", "agencia_upd", "parcela_ins", "parcela_upd", "parcela_del", "pagamento_ins",
                          "autorizacao_ins", "cancelamento_ins", "credito_ins", "regra_ins", "regra_del"})
        expected.push_back(std::string("Gatilho historico_") + t + " criado.");
    // And the pieces of the clients' names for the search, those already there filled in.
    for (const char* line : {"Gatilho busca_cliente_ins criado.", "Pedaços dos nomes dos clientes gravados para a pesquisa.",
                             "Gatilho busca_cliente_upd criado.", "Gatilho busca_cliente_del criado."})
        expected.push_back(line);
    // And of the packages' names and descriptions.
    for (const char* line : {"Gatilho busca_pacote_ins criado.", "Pedaços dos nomes e descrições dos pacotes gravados para a pesquisa.",
                             "Gatilho busca_pacote_upd criado.", "Gatilho busca_pacote_del criado."})
        expected.push_back(line);
    // The clients and packages counted.
    for (const char* t : {"cliente_ins", "cliente_upd", "cliente_del", "pacote_ins", "pacote_upd", "pacote_del"})
        expected.push_back(std::string("Gatilho contagem_") + t + " criado.");
    // The packages' seats kept.
    for (const char* t : {"passageiro_ins", "passageiro_upd", "passageiro_del", "contrato_ins", "contrato_upd",
                          "contrato_del", "reserva_ins", "reserva_upd", "reserva_del"})
        expected.push_back(std::string("Gatilho lugares_") + t + " criado.");
    // And the digests of the bus models' pictures.
    for (const char* line : {"Gatilho resumo_imagem_ins criado.", "Gatilho resumo_imagem_upd criado.",
                             "Resumos das imagens dos modelos de ônibus gravados."})
        expected.push_back(line);
    // Then the counts of the rows already there.
    for (const char* line : {"Contagem da tabela cliente refeita.", "Contagem da tabela pacote refeita.",
                             "Contagem das vagas vendidas e em andamento dos pacotes refeita."})
        expected.push_back(line);
    // And the agency's own data, from the installation's settings.
    expected.push_back("Dados da agência gravados a partir das configurações VIALUNA_AGENCIA_* (edite-os em Dados da "
                       "agência).");
    // Compares the vectors whole: a missing line, an additional one, a repetition and a change of
    // order each fail. The triggers' names in the loops above are therefore in the order of
    // creation, not grouped for reading.
    EXPECT_EQ(lines(first.out), expected);
    {
        db::Connection c(old.settings());
        // Recomputes the kept counts from the rows themselves, once for the whole table and once
        // for the active ones. These rows were there before the counting triggers existed, so the
        // figures can be right only if the set-up counted them itself.
        for (const char* t : {"cliente", "pacote"}) {
            SCOPED_TRACE(t);
            EXPECT_EQ(scalar(c, std::string("SELECT COUNT(*) FROM ") + t),
                      scalar(c, std::string("SELECT SUM(n) FROM contagem WHERE tabela = '") + t + "'"));
            // The kept count marks the active rows with 1 where the table has 'S'. COALESCE is
            // needed because SUM over no rows is NULL while COUNT gives 0: without active rows the
            // two texts would be "NULL" and "0".
            EXPECT_EQ(scalar(c, std::string("SELECT COUNT(*) FROM ") + t + " WHERE ativo = 'S'"),
                      scalar(c, std::string("SELECT COALESCE(SUM(n), 0) FROM contagem WHERE ativo = 1 AND tabela = '") + t + "'"));
        }
        // And the seats sold and held, from the contracts and holds already there.
        EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM contrato x JOIN cliente_contrato cc ON cc.contrato = x.codigo "
                            "WHERE x.status <> 'C' AND x.pacote IS NOT NULL"),
                  scalar(c, "SELECT COALESCE(SUM(vendidos), 0) FROM lugares_pacote"));
        // The held seats are a sum of quantities, not a number of rows: one hold may cover several
        // seats. Holds without a package are left out, as in the count of the sold seats above,
        // because the kept figures belong to packages.
        EXPECT_EQ(scalar(c, "SELECT COALESCE(SUM(quantidade), 0) FROM reserva WHERE pacote IS NOT NULL"),
                  scalar(c, "SELECT COALESCE(SUM(andamento), 0) FROM lugares_pacote"));
    }

    const ProgramRun second = runProgram(old.settings(), {"--setup"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
}

// Two set-ups started together: the second waits for the first, says so, and finds nothing left
// to do; every change is made and printed once.
TEST_F(Takeover, TwoSetupsAtOnceMakeEachChangeOnce) {
    // Each thread writes only its own element, and both are read after the joins, so the array
    // needs no lock. The runs are separate processes, which leaves the database as the place where
    // they meet.
    ProgramRun runs[2];
    std::thread a([&] { runs[0] = runProgram(old.settings(), {"--setup"}); });
    std::thread b([&] { runs[1] = runProgram(old.settings(), {"--setup"}); });
    a.join();
    b.join();
    std::vector<std::string> printed;
    // Counts the runs that had to wait. It may end at 0: if one set-up is finished before the
    // other asks for the claim, nobody waits, so the test allows at most one instead of demanding
    // it.
    int waited = 0;
    for (const ProgramRun& r : runs) {
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& l : lines(r.out)) printed.push_back(l);
        // The notice of waiting goes to the error output; the lines collected in `printed` are
        // thus changes and nothing else.
        if (r.err.empty()) continue;
        ++waited;
        EXPECT_TRUE(r.err.starts_with("Outra execução de vialuna --setup está em andamento neste banco de dados (máquina "))
            << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    }
    EXPECT_LE(waited, 1);
    // Sorting puts equal lines next to each other, where adjacent_find sees them, whichever run
    // printed them. This works because each change has a text of its own, naming its table,
    // column, index, trigger or contract.
    std::vector<std::string> once = printed;
    std::sort(once.begin(), once.end());
    EXPECT_EQ(std::adjacent_find(once.begin(), once.end()), once.end()) << "a change printed twice";
    // Without a lower bound, two runs that printed nothing would pass the check for duplicates.
    EXPECT_GT(printed.size(), 40u);
    EXPECT_EQ(runProgram(old.settings(), {"--setup"}).out, "");
}

// A set-up killed half-way leaves its claim behind: silent for longer than a minute, it is taken
// over; a claim renewed keeps the next one waiting until it is released.
TEST(SetupClaim, ASilentClaimIsTakenOverAndALiveOneWaitedFor) {
    // Three claims on one database: an abandoned one written by hand, with its last sign two
    // minutes old, `first`, which replaces it without waiting, and the second thread's, which has
    // to wait until `first` is destroyed.
    vtest::FreshDatabase fresh("setup_claim");
    std::ostringstream out, waiting;
    db::Connection c(fresh.settings());
    c.execute("insert into trava (nome, versao, dono, sinal_em) values ('vialuna --setup', 1, 'máquina outra, pid 1, "
              "x', now(3) - interval 2 minute)");
    // Held through a pointer so that the test decides when the claim ends: destroying the object
    // is what releases it. The empty `waiting` below shows that the silent claim caused no wait.
    auto first = std::make_unique<db::SetupClaim>(fresh.settings(), out, waiting);
    EXPECT_EQ(waiting.str(), "");
    EXPECT_EQ(out.str(), "");
    // Read by the main thread while the other may be writing it, hence atomic.
    std::atomic<bool> got{false};
    std::ostringstream out2, waiting2;
    // The constructor returns only once the claim is obtained, so `got` turns true at that moment
    // and not before. The claim is released when the lambda ends, which the last check of the row
    // depends on.
    std::thread second([&] {
        db::SetupClaim claim(fresh.settings(), out2, waiting2);
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past a renewal
    // The claim was held for the whole pause, so the other thread must still be inside the
    // constructor. Had the holder's sign not counted, the second would have gone ahead by now.
    EXPECT_FALSE(got);
    // The owner has to be read before the reset, which leaves no object to ask. The reset in turn
    // has to come before the join: the thread waits for this claim, and joining first would wait
    // on a release that this thread itself has yet to make.
    const std::string holder = first->owner();
    first.reset();
    second.join();
    EXPECT_TRUE(got);
    // The stored owner has a last part that the message leaves out, and cutting at the last ", "
    // removes it: the text inserted above, "máquina outra, pid 1, x", would be shown as "máquina
    // outra, pid 1". The message appears once, however long the wait lasts.
    EXPECT_EQ(waiting2.str(), "Outra execução de vialuna --setup está em andamento neste banco de dados (" +
                                  holder.substr(0, holder.rfind(", ")) + "); aguardando que ela termine...\n");
    // Released at the end.
    EXPECT_EQ(*c.query("select concat_ws('|', ifnull(dono, '-'), ifnull(sinal_em, '-')) from trava where nome = "
                       "'vialuna --setup'")[0][0],
              "-|-");
}

// Takes a copy of the tables' contents before the upgrade and compares it with the contents after.
// Nothing may be lost or altered, apart from the second sales of a seat, which may be found in
// another table.
TEST_F(Takeover, EveryOriginalRowKeepsItsValues) {
    // The list of columns is taken before the upgrade and used for both readings, so the columns
    // that the upgrade adds do not enter the comparison, while one that disappeared would make the
    // second reading fail.
    const auto before = old.columns();
    std::map<std::string, std::vector<db::Row>> rows;
    for (const auto& [table, cols] : before) rows[table] = old.rows(table, cols);
    ASSERT_EQ(before.size(), 10u);
    // Guards the comparison itself: with empty tables, before and after would agree whatever the
    // upgrade did.
    for (const auto& [table, r] : rows) EXPECT_GE(r.size(), 2u) << table;

    EXPECT_GT(upgrade(), 0u);

    for (const auto& [table, cols] : before) {
        std::vector<db::Row> after = old.rows(table, cols);
        // Here the rows are spread over two tables afterwards. They are put together and sorted
        // again, since those appended from the conflict table stand at the end, and the result
        // must equal the one list read before.
        if (table == "modeloonibus_contrato") {
            // The second sales of a seat moved whole, the agency's own column too.
            for (auto& r : old.rows(db::kSeatConflictTable, cols)) after.push_back(r);
            std::sort(after.begin(), after.end());
        }
        EXPECT_EQ(after, rows[table]) << table;
    }
    // Accented text is still what it was, stored in the table's own character set.
    EXPECT_EQ(scalar(conn, "SELECT nome FROM cliente WHERE codigo = 2"), "ANA LÚCIA PEÇANHA");
    // The bytes tell the encoding, which the text as read through the connection cannot. In latin1
    // Ú is the single byte DA and Ç is C7; had the upgrade stored UTF-8 here, C39A and C387 would
    // stand in their place.
    EXPECT_EQ(scalar(conn, "SELECT hex(nome) FROM cliente WHERE codigo = 2"), "414E41204CDA434941205045C7414E4841");
    EXPECT_EQ(scalar(conn, "SELECT character_set_name FROM information_schema.columns WHERE table_schema = "
                           "DATABASE() AND table_name = 'usuario' AND column_name = 'senha'"),
              "latin1");
    // The bus model "none" keeps its code 0 through the table's rebuild.
    EXPECT_EQ(scalar(conn, "SELECT descricao FROM modelo_onibus WHERE codigo = 0"), "EXECUTIVO ÔNIBUS 46");
    // The pictures already there get their digests.
    EXPECT_EQ(scalar(conn, "SELECT imagem_md5 FROM modelo_onibus WHERE codigo = 1"),
              scalar(conn, "SELECT MD5(0x89504E470D0A1A0A0000FF00C3A9)"));
}

// Every package taken over keeps its one bus as its first vehicle, with no other and no boarding
// point; its seats are on that bus.
TEST_F(Takeover, EveryOldPackageOpensWithItsOneBus) {
    // The upgrade must have changed something, otherwise the functions of the session layer would
    // be tried on the earlier shape.
    EXPECT_GT(upgrade(), 0u);
    const auto pool = db::Pool::forSettings(old.settings());
    std::size_t pacotes = 0;
    // Missing values are turned into 0, so the three columns can be read without a null check and
    // compared with the numbers that the session layer returns.
    for (const db::Row& r : conn.query("SELECT codigo, coalesce(modelo_onibus, 0), coalesce(numero_onibus, 0) FROM pacote")) {
        ++pacotes;
        const std::int32_t codigo = std::stoi(*r[0]);
        const std::vector<session::Onibus> onibus = session::onibusDoPacote(*pool, codigo);
        // Fatal, because the lines below read the first element.
        ASSERT_EQ(onibus.size(), 1u) << codigo;
        EXPECT_EQ(onibus[0].codigo, 0);
        EXPECT_EQ(std::to_string(onibus[0].modelo) + "/" + std::to_string(onibus[0].numero), *r[1] + "/" + *r[2]);
        EXPECT_TRUE(session::locaisDoPacote(*pool, codigo).empty());
    }
    // Makes sure that the loop ran at all; without a package it would have checked nothing.
    EXPECT_GE(pacotes, 1u);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM cliente_contrato WHERE local_embarque IS NOT NULL"), "0");
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM pacote WHERE saida IS NOT NULL OR retorno IS NOT NULL"), "0");
}

// Every passenger taken over travels with an RG (the number where it was), no issuing body yet,
// no authorisation and no guardian recorded.
TEST_F(Takeover, EveryOldPassengerHoldsAnRgWithoutIssuingBody) {
    // One text holding every passenger's code, name and number, ordered by code so that the same
    // rows always give the same text. It is taken before the upgrade and must be identical after
    // it.
    const std::string antes = scalar(conn, "SELECT group_concat(concat_ws('|', codigo, nome, rg) ORDER BY codigo) "
                                           "FROM cliente_contrato");
    EXPECT_GT(upgrade(), 0u);
    EXPECT_EQ(scalar(conn, "SELECT group_concat(concat_ws('|', codigo, nome, rg) ORDER BY codigo) FROM cliente_contrato"),
              antes);
    // Compares the number of all passengers with the number that meet every condition, so a single
    // passenger with another document type, or with an issuing body or guardian filled in, makes
    // the two differ.
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM cliente_contrato"),
              scalar(conn, "SELECT count(*) FROM cliente_contrato WHERE tipo_documento = 'RG' AND orgao_emissor IS NULL "
                           "AND autorizacao_viagem = 'N' AND responsavel IS NULL"));
    // Two equal counts of zero would satisfy the check above, so the table must have rows.
    EXPECT_NE(scalar(conn, "SELECT count(*) FROM cliente_contrato"), "0");
}

// Two seats were sold twice. The test fixes which contract keeps each one, where the other sale
// goes, and that the new key then refuses a third sale while a free seat is still accepted.
TEST_F(Takeover, TheEarliestAssignmentKeepsTheSeatAndTheKeyRefusesANewDuplicate) {
    upgrade();
    // Seat 12: contract 2 took it at 08:40, before contract 1 at 09:15. Seat 13: contract 1 on a
    // known date stays; contract 3's assignment has none.
    EXPECT_EQ(old.rows("modeloonibus_contrato", {"numero_onibus", "poltrona", "contrato"}),
              (std::vector<db::Row>{{"1", "12", "2"}, {"1", "13", "1"}, {"1", "14", "3"}, {"2", "12", "3"}}));
    // The moved rows keep their id and all their values: contract 3's absent hour is still NULL,
    // and the note in the agency's own column has come along. With the four rows that stayed, they
    // make up the six of the earlier table.
    EXPECT_EQ(old.rows(db::kSeatConflictTable, {"id", "poltrona", "contrato", "hora", "obs"}),
              (std::vector<db::Row>{{"1", "12", "1", "09:15:00", "janela"}, {"4", "13", "3", std::nullopt, "marcada à mão"}}));
    // Each moved row carries the moment of its move. An hour's margin is enough to tell a moment
    // just written from an absent or zero one, without depending on how long the upgrade took.
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM " + std::string(db::kSeatConflictTable) +
                               " WHERE movido_em > now() - INTERVAL 1 HOUR"),
              "2");

    // Sells seat 12 of vehicle 1 again, now to contract 3. The exception is caught by hand rather
    // than with EXPECT_THROW because its code is needed as well.
    try {
        conn.execute("INSERT INTO modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, "
                     "data, usuario, hora) VALUES (3, 12, 1, 1, 1, current_date, 1, current_time)");
        ADD_FAILURE() << "a seat sold twice was accepted";
    } catch (const db::Error& e) {
        // 1062 is the server's code for a duplicate key. Another code would mean that the insert
        // failed for a different reason, such as a column without a value, and that the key was
        // not tried.
        EXPECT_EQ(e.code(), 1062u) << e.what();
    }
    // The program's own insert names only the schema's columns: the agency's column lets it in.
    conn.execute("INSERT INTO modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, "
                 "usuario, hora) VALUES (3, 15, 1, 1, 1, current_date, 1, current_time)");
    // The four assignments that stayed plus seat 15; the refused one left no row.
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM modeloonibus_contrato"), "5");
    // Moving again finds nothing: nothing left to resolve.
    EXPECT_EQ(upgrade(), 0u);
    // The conflict table is not filled a second time: still the two rows of the first upgrade.
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM " + std::string(db::kSeatConflictTable)), "2");
}

// The columns and indexes of the ten tables, without character sets and comments.
struct Shape {
    std::map<std::string, std::string> columns;  // "table.column" -> type, NULL, extra
    std::set<std::string> indexes;               // "table name unique (columns)"
    std::map<std::string, std::string> engines;
    bool operator==(const Shape&) const = default;
};

// Reads the shape of the connection's current database into sorted containers, so two databases
// can be compared whatever the order in which their tables and columns were made.
Shape shapeOf(db::Connection& conn) {
    Shape s;
    for (const auto& r : conn.query("SELECT table_name, column_name, column_type, is_nullable, extra FROM "
                                    "information_schema.columns WHERE table_schema = DATABASE()"))
        s.columns[*r[0] + "." + *r[1]] = *r[2] + " " + *r[3] + " " + *r[4];
    // The columns are joined in their order within the index, because the same columns in another
    // order are another index. An entry looks like "contrato contrato_pacote 1
    // (pacote,codigo,status)", where 1 means not unique and 0 unique.
    for (const auto& r : conn.query("SELECT table_name, index_name, non_unique, group_concat(column_name ORDER BY "
                                    "seq_in_index) FROM information_schema.statistics WHERE table_schema = DATABASE() "
                                    "GROUP BY table_name, index_name, non_unique"))
        s.indexes.insert(*r[0] + " " + *r[1] + " " + *r[2] + " (" + *r[3] + ")");
    for (const auto& r : conn.query("SELECT table_name, engine FROM information_schema.tables "
                                    "WHERE table_schema = DATABASE()"))
        s.engines[*r[0]] = *r[1];
    return s;
}

// Compares an upgraded database with one made directly from the schema. The differences that are
// allowed are first checked by value and then removed from the copies; whatever remains must be
// equal.
TEST_F(Takeover, TheUpgradedShapeIsTheSchemasShape) {
    upgrade();
    vtest::FreshDatabase fresh("takeover_shape");
    db::Connection freshConn(fresh.settings());
    // Plain copies, taken once: the erasures below change only these and not the databases.
    Shape want = shapeOf(freshConn), have = shapeOf(conn);
    // What the upgrade leaves as it found it: fixed-width text where variable width is asked
    // (the same room), and the agency's own column and table.
    for (const char* c : {"cliente.cep", "cliente.telefone", "contrato.tamanho_camiseta"}) {
        // The text ends in a space because the third part, `extra`, is empty. A column that did
        // not exist would come out of the map as an empty string and fail here, before the erase
        // removes it.
        EXPECT_EQ(have.columns[c], "char(20) YES ") << c;
        EXPECT_EQ(want.columns[c], "varchar(20) YES ") << c;
        have.columns.erase(c);
        want.columns.erase(c);
    }
    // Checked before it is removed: the upgrade must keep this column and let it be empty, since
    // inserts that know only the schema's columns give it no value.
    EXPECT_EQ(have.columns["modeloonibus_contrato.obs"], "varchar(40) YES ");
    have.columns.erase("modeloonibus_contrato.obs");
    // The entries begin with the table's name, so a match at position 0 removes all that belong to
    // the conflict table, which the upgrade makes and the fresh schema lacks.
    std::erase_if(have.columns, [](const auto& c) { return c.first.rfind(db::kSeatConflictTable, 0) == 0; });
    std::erase_if(have.indexes, [](const auto& i) { return i.rfind(db::kSeatConflictTable, 0) == 0; });
    have.engines.erase(db::kSeatConflictTable);
    EXPECT_EQ(have.columns, want.columns);
    EXPECT_EQ(have.indexes, want.indexes);
    EXPECT_EQ(have.engines, want.engines);
}

// Older and odder shapes than the fixture's: each is brought to what the program needs without
// narrowing anything or losing a value.
TEST(TakeoverShapes, WidensWhatIsNarrowLeavesWhatIsWiderAndReplacesAnotherPrimaryKey) {
    vtest::FreshDatabase fresh("takeover_shapes");
    db::Connection conn(fresh.settings());
    // Only these four are replaced; the other tables remain as the schema made them, so what the
    // upgrade has to do comes from the shapes written below.
    conn.execute("DROP TABLE usuario, pacote, reserva, modelo_onibus");
    // Keys the earlier system filled itself: making one auto-increment must not renumber a 0.
    conn.execute("CREATE TABLE modelo_onibus (codigo INT NOT NULL, descricao VARCHAR(150), lugares INT, imagem BLOB, "
                 "PRIMARY KEY (codigo))");
    // The 0 can be stored as given because the column does not number itself yet. The danger comes
    // later, when it is made auto-increment: MySQL and MariaDB by default take a 0 in such a
    // column as a request for the next number, which would detach whatever refers to this row.
    conn.execute("INSERT INTO modelo_onibus (codigo, descricao) VALUES (0, 'NENHUM'), (1, 'LEITO')");
    // Several cases in one table: a key that does not number itself, a login wider than the
    // schema's, a password column too short for a hash, no email, another engine, and an index
    // that has the schema's name but covers the wrong column.
    conn.execute("CREATE TABLE usuario (codigo INT NOT NULL, login VARCHAR(80) NOT NULL, senha CHAR(10), "
                 "ativo CHAR(1) NOT NULL DEFAULT 'S', supervisor CHAR(1), PRIMARY KEY (codigo), "
                 "KEY usuario_login (ativo)) ENGINE=MyISAM DEFAULT CHARSET=latin1");
    conn.execute("INSERT INTO usuario (codigo, login, senha, supervisor) VALUES (7, 'ÁUREA', 'x', 'S')");
    // Mixes columns that are too narrow with some that hold more than the schema asks, and leaves
    // numero_onibus out. An upgrade that simply set each type to the schema's would cut the second
    // kind.
    conn.execute("CREATE TABLE pacote (codigo INT NOT NULL AUTO_INCREMENT, pacote VARCHAR(100), descricao TINYTEXT, "
                 "detalhes MEDIUMTEXT, vagas SMALLINT, "
                 "valor DECIMAL(9,2), juros DECIMAL(18,4), modelo_onibus INT, PRIMARY KEY (codigo)) "
                 "DEFAULT CHARSET=latin1");
    // The values fill their columns: 1234567.89 uses all nine digits of DECIMAL(9,2), and 1.2345
    // all four decimal places, so a lost digit would show in the comparison at the end.
    conn.execute("INSERT INTO pacote (pacote, vagas, valor, juros) VALUES ('PORTO SEGURO', 44, 1234567.89, 1.2345)");
    conn.execute("CREATE TABLE reserva (codigo INT NOT NULL AUTO_INCREMENT, data DATE, pacote INT, usuario INT, "
                 "quantidade INT, PRIMARY KEY (codigo))");
    // The code 40 is far from the 1 at which a new numbering starts, so the old key and the new id
    // cannot be confused. The quantity is negative to show that the sign survives as well.
    conn.execute("INSERT INTO reserva (codigo, data, pacote, usuario, quantidade) VALUES (40, '2023-01-02', 1, 7, -2)");

    std::ostringstream out;
    db::upgradeSchema(fresh.settings(), out);
    // Describes a column as type, nullability, extra and default, separated by spaces. concat_ws
    // skips NULL but not an empty text, which is why an empty `extra` leaves two spaces in the
    // expected strings. The dash stands for no default at all; a nullable column without one is
    // listed with the word NULL.
    auto column = [&](const std::string& table, const std::string& name) {
        return scalar(conn, "SELECT concat_ws(' ', column_type, is_nullable, extra, ifnull(column_default, '-')) "
                            "FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = '" +
                                table + "' AND column_name = '" + name + "'");
    };
    struct Case {
        const char *table, *column, *shape;
    };
    for (const Case& c : std::vector<Case>{
             {"usuario", "codigo", "int(11) NO auto_increment -"},   // the key the program's inserts need
             {"modelo_onibus", "codigo", "int(11) NO auto_increment -"},
             {"usuario", "login", "varchar(80) YES  NULL"},          // wider than asked: kept, NULL let in
             {"usuario", "senha", "varchar(255) YES  NULL"},         // room for a hash
             {"usuario", "ativo", "char(1) YES  'S'"},               // NULL let in, the default kept
             {"usuario", "email", "varchar(100) YES  NULL"},         // missing: added
             {"pacote", "pacote", "varchar(250) YES  NULL"},
             {"pacote", "descricao", "varchar(1500) YES  NULL"},
             {"pacote", "detalhes", "mediumtext YES  NULL"},         // holds more than asked: kept
             {"pacote", "vagas", "int(11) YES  NULL"},
             {"pacote", "valor", "decimal(15,2) YES  NULL"},
             {"pacote", "juros", "decimal(18,4) YES  NULL"},         // more places than asked: kept
             {"pacote", "numero_onibus", "int(11) YES  NULL"},
             {"reserva", "id", "int(11) NO auto_increment -"},
             {"reserva", "codigo", "int(11) YES  NULL"},             // the old key, no longer filled in
         })
        EXPECT_EQ(column(c.table, c.column), c.shape) << c.table << "." << c.column;
    // Both codes as they were inserted, now in a column that numbers itself.
    EXPECT_EQ(scalar(conn, "SELECT group_concat(codigo, ':', descricao ORDER BY codigo) FROM modelo_onibus"),
              "0:NENHUM,1:LEITO");
    EXPECT_EQ(scalar(conn, "SELECT concat_ws('|', codigo, login, senha, ativo, supervisor) FROM usuario"),
              "7|ÁUREA|x|S|S");
    EXPECT_EQ(scalar(conn, "SELECT concat_ws('|', pacote, vagas, valor, juros) FROM pacote"),
              "PORTO SEGURO|44|1234567.89|1.2345");
    // The new id is only required to be positive, because its exact value is the server's choice;
    // the old code, the date and the quantity must be what was inserted.
    EXPECT_EQ(scalar(conn, "SELECT concat_ws('|', id > 0, codigo, data, quantidade) FROM reserva"), "1|40|2023-01-02|-2");
    // The old primary key stays unique; the index of the schema's name replaced the one in the way.
    EXPECT_EQ(scalar(conn, "SELECT group_concat(index_name, ':', non_unique, ':', column_name ORDER BY index_name, "
                           "seq_in_index) FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
                           "table_name = 'reserva'"),
              "PRIMARY:0:id,reserva_chave_anterior:0:codigo,reserva_pacote:1:pacote,reserva_pacote:1:quantidade");
    // Only `login` may be listed: `ativo` still being there would mean that the earlier index was
    // kept because its name matched.
    EXPECT_EQ(scalar(conn, "SELECT group_concat(column_name) FROM information_schema.statistics WHERE "
                           "table_schema = DATABASE() AND table_name = 'usuario' AND index_name = 'usuario_login'"),
              "login");
    EXPECT_NE(out.str().find("Chave primária (codigo) de reserva mantida como chave única reserva_chave_anterior."),
              std::string::npos)
        << out.str();
    EXPECT_TRUE(db::servableProblems(fresh.settings()).empty());
    std::ostringstream again;
    // The tolerated differences, such as the wider login and the larger text, must not be taken
    // for work still to do, or every set-up would alter the same tables again.
    EXPECT_EQ(db::upgradeSchema(fresh.settings(), again), 0u);
    EXPECT_EQ(again.str(), "");
}

}  // namespace

// A database set up before the package list's counts were read from the indexes alone: serving
// waits for --setup, which widens the two indexes in place under their own names.
TEST(TakeoverShapes, IndexesOfTheSchemasNameWithFewerColumnsAreWidened) {
    vtest::FreshDatabase fresh("takeover_indexes");
    db::Connection conn(fresh.settings());
    std::ostringstream setUp;
    // Brings the database to a state without problems first, so the two indexes narrowed next are
    // the only differences found.
    db::upgradeSchema(fresh.settings(), setUp);  // the conflict table
    // Dropped and added in one statement, under the same name but with the first column only. A
    // check that compared names alone would not notice.
    conn.execute("ALTER TABLE contrato DROP INDEX contrato_pacote, ADD KEY contrato_pacote (pacote)");
    conn.execute("ALTER TABLE reserva DROP INDEX reserva_pacote, ADD KEY reserva_pacote (pacote)");
    conn.execute("INSERT INTO reserva (data, pacote, usuario, quantidade) VALUES ('2024-01-02', 1, 7, 2)");
    conn.execute("INSERT INTO contrato (pacote, status) VALUES (1, 'A'), (1, 'C')");
    // An index with too few columns is reported as missing, in the same words as one that is not
    // there.
    EXPECT_EQ(db::servableProblems(fresh.settings()),
              (std::vector<std::string>{"falta o índice reserva_pacote em reserva", "falta o índice contrato_pacote em contrato"}));

    std::ostringstream out;
    // Two changes, not four: replacing an index of the same name counts, and is printed, as its
    // creation alone.
    EXPECT_EQ(db::upgradeSchema(fresh.settings(), out), 2u);
    EXPECT_EQ(lines(out.str()), (std::vector<std::string>{"Índice reserva_pacote (pacote, quantidade) criado em reserva.",
                                                          "Índice contrato_pacote (pacote, codigo, status) criado em contrato."}));
    EXPECT_TRUE(db::servableProblems(fresh.settings()).empty());
    EXPECT_EQ(scalar(conn, "SELECT group_concat(table_name, '.', index_name, ':', column_name ORDER BY table_name, "
                           "seq_in_index) FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
                           "index_name IN ('contrato_pacote', 'reserva_pacote')"),
              "contrato.contrato_pacote:pacote,contrato.contrato_pacote:codigo,contrato.contrato_pacote:status,"
              "reserva.reserva_pacote:pacote,"
              "reserva.reserva_pacote:quantidade");
    // The rows inserted before the indexes were rebuilt: two contracts, and one hold with a
    // quantity of 2.
    EXPECT_EQ(scalar(conn, "SELECT concat((SELECT count(*) FROM contrato), '|', (SELECT sum(quantidade) FROM reserva))"), "2|2");
    std::ostringstream again;
    EXPECT_EQ(db::upgradeSchema(fresh.settings(), again), 0u);
}

namespace {

// Covers notices rather than changes. They describe the users' data, which the set-up does not
// correct by itself, so unlike the other lines they come back at each run until somebody has
// acted.
TEST(TakeoverUsers, SetupNamesTheUsersWhoCannotSignInAndTheLoginsSharedUntilTheyArePutRight) {
    vtest::OldInstallation old("takeover_users");
    db::Connection& c = old.connection();
    // Ana has no password; "maria" is MARIA's login written another way; JOSE, retired, has
    // none either but cannot sign in anyway.
    c.execute("INSERT INTO usuario (codigo, login, senha, ativo, nome, supervisor) VALUES "
              "(4, 'ANA', '', 'S', 'ANA PAULA', 'N'), (5, 'maria ', 'outra', 'S', 'MARIA DOIS', 'N')");
    // An empty password and an absent one are both tried: code 4 has the empty text, code 3 NULL.
    // Only the first may be named, as the second user is not active.
    c.execute("UPDATE usuario SET senha = NULL WHERE codigo = 3");
    const ProgramRun first = runProgram(old.settings(), {"--setup"});
    EXPECT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> printed = lines(first.out);
    // The notices are the last thing printed, after all the changes, so the two final lines are
    // taken. Stepping back two from the end needs at least that many lines, which the first set-up
    // of an earlier installation exceeds by far.
    const std::vector<std::string> notices(printed.end() - 2, printed.end());
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "Usuário ativo sem senha, que não consegue entrar: código 4, login ANA (ANA PAULA). Defina "
                           "uma senha para ele na tela Usuários.",
                           "O login MARIA é usado por mais de um usuário (códigos 2, 5): cada senha entra como um "
                           "deles e o histórico não os distingue pelo login. Dê a cada um um login próprio na tela "
                           "Usuários.",
                       }));
    // Said again at every run until they are put right; then nothing.
    EXPECT_EQ(lines(runProgram(old.settings(), {"--setup"}).out), notices);
    // Gives both users a password and, for the moment, the same new login; the next statement
    // returns ANA to code 4, so MARIA2 belongs to code 5 alone. No set-up runs in between, which
    // would report the shared login.
    c.execute("UPDATE usuario SET senha = 'provisoria', login = 'MARIA2' WHERE codigo IN (4, 5)");
    c.execute("UPDATE usuario SET login = 'ANA' WHERE codigo = 4");
    // Code 3 still has no password, so the silence also confirms that a retired user is not
    // reported.
    EXPECT_EQ(runProgram(old.settings(), {"--setup"}).out, "");
}

}  // namespace
