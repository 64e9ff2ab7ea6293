// A server of its own for the seat map's race test: the program's session module over the
// database named on the command line, and a page of "Poltronas" buttons (one per contract) as
// its main screen, every session signed in as the user given. Prints its port, then serves
// until its standard input closes.
// Usage: vialuna_poltronas_servidor <database> <user code>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "config/settings.h"
#include "session/main_module.h"
#include "tests/screens/poltronas_abertura.h"
#include "tests/server/test_server.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: vialuna_poltronas_servidor <banco> <usuário>\n");
        return 2;
    }
    try {
        config::Database db = config::fromEnvironment().db;
        db.name = argv[1];
        vtest::TformAbrePoltronas::usuario = std::atoi(argv[2]);
        vtest::TestServer server([db](TUniServerModule& m) {
            m.hooks().createModule = [db] { return std::make_unique<session::TUniMainModule>(db); };
            m.hooks().mainForm = [] { ui::instance<vtest::TformAbrePoltronas>()->Show(); };
        });
        std::printf("%u\n", server.port());
        std::fflush(stdout);
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vialuna_poltronas_servidor: %s\n", e.what());
        return 1;
    }
    return 0;
}
