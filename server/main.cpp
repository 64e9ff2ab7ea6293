// The Vialuna server process: checks its settings and the database, then serves on its port.
//   vialuna                  serve (the default)
//   vialuna --setup          create the database and tables when missing, and the first supervisor
//   vialuna --create-schema  create the database and tables when missing
//   vialuna --drop-database  drop the configured database (throwaway test databases)
//   vialuna --drop-leftovers drop it and every database named after it + "_" (a test run's)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "config/settings.h"
#include "db/connection.h"
#include "db/schema.h"
#include "shell/setup.h"

namespace {

int setup(const config::Settings& s, bool withSupervisor) {
    db::createDatabase(s.db);
    std::cout << "Banco de dados " << s.db.name << " pronto em " << db::describe(s.db) << "\n";
    if (!withSupervisor) return 0;
    const std::string made = shell::ensureFirstSupervisor(s);
    if (!made.empty())
        std::cout << "Primeiro supervisor criado: login " << s.adminLogin << ", senha " << made
                  << "\n(anote a senha: ela não será mostrada de novo)\n";
    return 0;
}

// Opens the listening socket, so that a port already in use is reported at once.
int listenOn(unsigned port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error("Não foi possível abrir a porta " + std::to_string(port) + ": " +
                                 std::strerror(err));
    }
    return fd;
}

int serve(const config::Settings& s) {
    {
        db::Connection conn(s.db);
        conn.query("SELECT 1 FROM usuario LIMIT 1");
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const int fd = listenOn(s.port);
    std::cout << "Configuração e banco de dados OK (" << s.db.name << " em " << db::describe(s.db)
              << "); porta " << s.port << " reservada." << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    ::close(fd);
    std::cout << "Servidor encerrado." << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        const config::Settings settings = config::fromEnvironment();
        if (mode.empty()) return serve(settings);
        if (mode == "--setup") return setup(settings, true);
        if (mode == "--create-schema") return setup(settings, false);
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
