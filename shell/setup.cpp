/*
 * Prepares the users of an installation: gives an empty usuario table its first supervisor and
 * reports the active or duplicated users that need attention. The two functions share no state and
 * take their database from the settings they are given. The first works through a pool, as its
 * write runs in a transaction; the second opens one connection and only reads and prints.
 */
#include "shell/setup.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include "db/connection.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "session/password.h"

namespace shell {

// Looks for a user twice: once without a lock, so that a populated table ends the call before any
// hashing, and again inside the transaction, where the answer decides.
std::string ensureFirstSupervisor(const config::Settings& settings) {
    auto pool = db::Pool::create(settings.db);
    if (!pool->acquire()->query("SELECT 1 FROM usuario LIMIT 1").empty()) return {};
    std::string made;
    std::string password = settings.adminPassword;
    // `made` is filled only here, so a configured password is not handed back. A minimum of 8
    // gives 12 characters, a minimum of 16 gives 16.
    if (password.empty()) password = made = session::randomPassword(std::max<std::size_t>(12, settings.minPasswordLength));
    if (const std::string problem = session::newPasswordProblem(password, settings.minPasswordLength); !problem.empty())
        throw std::runtime_error("VIALUNA_ADMIN_PASSWORD: " + problem);
    // Hashed before the transaction, so that the rule row is not held during slow work.
    const std::string hash = session::hashPassword(password);
    bool created = false;
    // Under the users' rule row, as every save of the users screen: two set-ups at once, on one
    // server or on two nodes of a cluster, create one supervisor.
    db::transact(*pool, [&] {
        // Reset on entry, so that a repeated run of this body could not keep an earlier run's
        // result.
        created = false;
        db::Connection& conn = db::Transaction::current(pool.get())->connection();
        // Has to come before the SELECT: a second set-up waits on this row until the first one
        // commits, then finds its user and leaves.
        conn.execute("INSERT INTO trava (nome, versao) VALUES ('usuario', 1) ON DUPLICATE KEY UPDATE versao = versao + 1");
        if (conn.query("SELECT 1 FROM usuario LIMIT 1").size() > 0) return;
        db::Params p;
        p.add("login").setString(settings.adminLogin);
        p.add("senha").setString(hash);
        p.add("nome").setString(settings.adminLogin);
        conn.run("INSERT INTO usuario (login, senha, ativo, nome, supervisor) VALUES (:login, :senha, 'S', :nome, 'S')", p);
        created = true;
    });
    // When another set-up got there first, the password made here belongs to no account, so an
    // empty string is returned.
    return created ? made : std::string();
}

std::size_t takeoverNotices(const config::Settings& settings, std::ostream& out) {
    db::Connection conn(settings.db);
    std::size_t lines = 0;
    for (const db::Row& r : conn.query("SELECT codigo, login, nome FROM usuario WHERE ativo = 'S' AND "
                                       "(senha IS NULL OR senha = '') ORDER BY codigo")) {
        out << "Usuário ativo sem senha, que não consegue entrar: código " << r[0].value_or("") << ", login "
            << r[1].value_or("") << " (" << r[2].value_or("") << "). Defina uma senha para ele na tela Usuários.\n";
        ++lines;
    }
    // Grouped as sign-in compares logins: by the column's collation.
    for (const db::Row& r : conn.query("SELECT SUBSTRING_INDEX(GROUP_CONCAT(login ORDER BY codigo SEPARATOR '\\n'), '\\n', 1), "
                                       "GROUP_CONCAT(codigo ORDER BY codigo SEPARATOR ', ') FROM "
                                       "usuario WHERE login IS NOT NULL AND login <> '' GROUP BY login HAVING "
                                       "COUNT(*) > 1 ORDER BY MIN(codigo)")) {
        // r[0] is the spelling held by the lowest code: under a collation that ignores case, "Ana"
        // (3) and "ana" (7) print as "Ana" with "3, 7".
        out << "O login " << r[0].value_or("") << " é usado por mais de um usuário (códigos " << r[1].value_or("")
            << "): cada senha entra como um deles e o histórico não os distingue pelo login. Dê a cada um um "
               "login próprio na tela Usuários.\n";
        ++lines;
    }
    return lines;
}

}  // namespace shell
