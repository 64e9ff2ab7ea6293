// The Vialuna server process: registers the program's classes, checks its settings and the
// database, then serves on its port until SIGINT or SIGTERM.
//   vialuna                  serve (the default)
//   vialuna --setup          create or upgrade the database in place, and the first supervisor
//   vialuna --create-schema  create the database and tables when missing
//   vialuna --drop-database  drop the configured database (throwaway test databases)
//   vialuna --drop-leftovers drop it and every database named after it + "_" (a test run's)
//   vialuna --restore FILE.zip [--force]  load a backup archive into the configured database
#include <malloc.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "config/cores.h"
#include "config/settings.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/schema_upgrade.h"
#include "db/setup_claim.h"
#include "server/process_title.h"
#include "server/registry.h"
#include "server/uni_server_module.h"
#include "session/main_module.h"
#include "session/seat_holds.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "session/agencia.h"
#include "shell/restore.h"
#include "shell/setup.h"

namespace {

// The exit status of a start refused because the database needs `vialuna --setup` first.
constexpr int kNeedsSetup = 3;
// Arenas a core: glibc's own rule (eight on 64-bit machines), applied to the cores we may use.
constexpr unsigned kArenasPerCore = 8;

int createSchema(const config::Settings& s) {
    db::createDatabase(s.db);
    std::cout << "Banco de dados " << s.db.name << " pronto em " << db::describe(s.db) << "\n";
    return 0;
}

// Prints one line per change only, and one per thing about the users to put right, so a second
// run prints nothing once they are.
int setup(const config::Settings& s) {
    // One set-up at a time on a database; a second one waits here for the first.
    const db::SetupClaim claim(s.db, std::cout, std::cerr);
    db::upgradeSchema(s.db, std::cout);
    {
        db::Connection conn(s.db);
        if (session::agencia::garantir(conn, s))
            std::cout << "Dados da agência gravados a partir das configurações VIALUNA_AGENCIA_* (edite-os em Dados da "
                         "agência).\n";
    }
    const std::string made = shell::ensureFirstSupervisor(s);
    if (!made.empty())
        std::cout << "Primeiro supervisor criado: login " << s.adminLogin << ", senha " << made
                  << "\n(anote a senha: ela não será mostrada de novo)\n";
    shell::takeoverNotices(s, std::cout);
    return 0;
}

// Every session has a thread of its own, asleep between its user's actions. glibc gives every
// thread a cache that keeps up to seven freed blocks of each small size for as long as the thread
// lives: after a tour of the screens, some 60 KiB a session held for nothing (measured in
// bench/server/README.md). The setting is read only when a process starts, so the server starts
// itself again, the same process, with the cache off unless the environment chose otherwise; the
// arenas' own lists still serve small blocks. Not in secure mode, which may erase it.
void withoutThreadCaches(char** argv) {
    constexpr const char* kSetting = "glibc.malloc.tcache_count";
    const char* given = std::getenv("GLIBC_TUNABLES");
    std::string tunables = given ? given : "";
    if (tunables.find(kSetting) != std::string::npos || getauxval(AT_SECURE)) return;
    tunables += (tunables.empty() ? "" : ":") + std::string(kSetting) + "=0";
    setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Not started again: it serves with the caches.
}

// glibc makes up to eight arenas per core it sees, every core of the machine, whatever the
// process may run on; with a thread per session each arena keeps its own free space. The arenas
// follow the cores this process may run on instead, unless the environment chose.
void arenasForTheCores() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "glibc.malloc.arena_max"))) return;
    mallopt(M_ARENA_MAX, static_cast<int>(kArenasPerCore * config::usableCores()));
}

// The program's classes: server module, session module, main screen, login screen.
void registerClasses() {
    server::registerServerModule("TUniServerModule", [](const config::Settings& s) {
        return std::make_unique<TUniServerModule>(s);
    });
    // A login screen needs no module until someone signs in on it, nor its datasets until then.
    server::registerSessionModule(
        "TUniMainModule",
        [] { return std::make_unique<session::TUniMainModule>(config::current().db, session::TUniMainModule::Datasets::NaEntrada); },
        true);
    server::registerMainForm("TMainForm", [] { shell::MainForm()->Show(); });
    server::registerLoginForm("TUniLoginForm1", [] { shell::UniLoginForm1()->ShowModal(); });
}

int serve(const config::Settings& s, int argc, char** argv) {
    if (const std::string refusal = db::refusalToServe(s.db, db::servableProblems(s.db)); !refusal.empty()) {
        std::cerr << "vialuna: " << refusal << std::endl;
        return kNeedsSetup;
    }
    // Signals are taken by sigwait below, not by whichever thread happens to run.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Every browser holds a few connections: allow as many descriptors as the system lets us.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // This process's lease among the servers of the database; the seat holds of processes that
    // died (kill -9, a crash) go back to their packages once their leases have run out.
    session::startHoldLedger(s.db);
    auto module = server::createServerModule(s);
    module->start();
    server::setProcessTitle(argc, argv, "KAMBRIX CONTROLE DE PACOTES");
    std::cout << "Servidor em http://localhost:" << module->port() << "/ (banco " << s.db.name << " em "
              << db::describe(s.db) << ")" << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    std::cout << "Encerrando as sessões..." << std::endl;
    // What is left at shutdown is reported: sessions whose code did not finish.
    if (const std::size_t stuck = module->stop())
        std::cerr << "vialuna: " << stuck << " sessão(ões) ainda executando código ao encerrar" << std::endl;
    session::stopHoldLedger();
    std::cout << "Servidor encerrado." << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode.empty()) {
        withoutThreadCaches(argv);
        arenasForTheCores();
    }
    try {
        const config::Settings settings = config::fromEnvironment();
        if (mode.empty()) {
            registerClasses();
            return serve(settings, argc, argv);
        }
        if (mode == "--setup") return setup(settings);
        if (mode == "--create-schema") return createSchema(settings);
        if (mode == "--restore") return shell::restore(settings, argc, argv, std::cout, std::cerr);
        if (mode == "--drop-database") {
            db::dropDatabase(settings.db);
            return 0;
        }
        if (mode == "--drop-leftovers") {
            db::dropDatabaseFamily(settings.db);
            return 0;
        }
        std::cerr << "vialuna: opção desconhecida: " << mode << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vialuna: " << e.what() << std::endl;
        return 1;
    }
}
