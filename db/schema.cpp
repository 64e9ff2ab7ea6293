/*
 * Creates and drops whole databases from the schema text built into the program, and cuts that
 * text into statements the server can take one by one. The entry points that put a database name
 * into SQL first pass it through requirePlainName, because the name is pasted into the statement
 * and not bound as a parameter. Creation needs two connections in turn: one to make the database,
 * a second to run the statements inside it.
 */
#include "db/schema.h"

#include <cctype>
#include <stdexcept>
#include <vector>

#include "db/connection.h"
#include "db/history.h"
#include "db/schema_text.h"

namespace db {

const std::string& schemaSql() {
    static const std::string text = kSchemaText;
    return text;
}

bool isPlainName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

void requirePlainName(const std::string& name) {
    if (!isPlainName(name))
        throw std::runtime_error("Nome de banco de dados inválido (use letras, dígitos e _): " + name);
}

// Splits a schema text into statements: it ends each one with ";" at the end of a line and
// carries no ";" inside its strings or comments.
std::vector<std::string> splitStatements(const std::string& text) {
    // Lines pile up in current until one ends a statement, so a multi-line CREATE TABLE comes out
    // whole with its line breaks.
    std::vector<std::string> out;
    std::string current;
    bool block = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("--", 0) == 0) continue;
        current += line;
        current += '\n';
        // A trigger's BEGIN ... END block holds statements of its own: it ends at "END;" only.
        const auto first = line.find_first_not_of(" \t");
        const std::string trimmed = first == std::string::npos ? "" : line.substr(first);
        if (trimmed.rfind("BEGIN", 0) == 0 && trimmed.find_first_not_of(" \t\r", 5) == std::string::npos) block = true;
        // Inside a block a line such as "SET x = 1;" ends nothing; the "END;" line falls through,
        // clears block and closes the statement by its own ";".
        if (block && trimmed.rfind("END;", 0) != 0) continue;
        block = false;
        auto last = line.find_last_not_of(" \t\r");
        if (last != std::string::npos && line[last] == ';') {
            out.push_back(current);
            current.clear();
        }
    }
    // Text after the last ";" still counts as a statement, unless it is blank.
    if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
    return out;
}

void createDatabase(const config::Database& settings) {
    requirePlainName(settings.name);
    {
        Connection server(settings, false);
        server.execute("CREATE DATABASE IF NOT EXISTS `" + settings.name +
                       "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    }
    Connection conn(settings);
    for (const std::string& sql : splitStatements(schemaSql())) conn.execute(sql);
    ensureHistory(conn, nullptr);
}

void dropDatabase(const config::Database& settings) {
    requirePlainName(settings.name);
    Connection server(settings, false);
    server.execute("DROP DATABASE IF EXISTS `" + settings.name + "`");
}

void dropDatabaseFamily(const config::Database& settings) {
    requirePlainName(settings.name);
    Connection server(settings, false);
    const std::string prefix = settings.name + "_";
    for (const Row& row : server.query("SELECT schema_name FROM information_schema.schemata")) {
        const std::string& name = *row[0];
        // With the name "t", "t" and "t_1" are dropped while "t2" stays, since the prefix carries
        // the underscore.
        if (name == settings.name || (name.rfind(prefix, 0) == 0 && isPlainName(name)))
            server.execute("DROP DATABASE IF EXISTS `" + name + "`");
    }
}

}  // namespace db
