#include "shell/setup.h"

#include <mysql.h>

#include <algorithm>
#include <stdexcept>

#include "db/connection.h"
#include "session/password.h"

namespace shell {
namespace {

std::string quoted(db::Connection& conn, const std::string& text) {
    std::string out(text.size() * 2 + 1, '\0');
    out.resize(mysql_real_escape_string(conn.handle(), out.data(), text.data(), text.size()));
    return "'" + out + "'";
}

}  // namespace

std::string ensureFirstSupervisor(const config::Settings& settings) {
    db::Connection conn(settings.db);
    conn.execute("LOCK TABLES usuario WRITE");
    struct Unlock {
        db::Connection& c;
        ~Unlock() {
            try { c.execute("UNLOCK TABLES"); } catch (const db::Error&) { }  // closing unlocks too
        }
    } unlock{conn};
    if (conn.query("SELECT 1 FROM usuario LIMIT 1").size() > 0) return {};
    std::string made;
    std::string password = settings.adminPassword;
    if (password.empty()) password = made = session::randomPassword(std::max<std::size_t>(12, settings.minPasswordLength));
    if (const std::string problem = session::newPasswordProblem(password, settings.minPasswordLength); !problem.empty())
        throw std::runtime_error("VIALUNA_ADMIN_PASSWORD: " + problem);
    conn.execute("INSERT INTO usuario (login, senha, ativo, nome, supervisor) VALUES (" +
                 quoted(conn, settings.adminLogin) + ", " + quoted(conn, session::hashPassword(password)) +
                 ", 'S', " + quoted(conn, settings.adminLogin) + ", 'S')");
    return made;
}

}  // namespace shell
