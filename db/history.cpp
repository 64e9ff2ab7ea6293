#include "db/history.h"

#include <cctype>
#include <map>
#include <ostream>

#include "db/connection.h"
#include "db/counts.h"
#include "db/history_text.h"
#include "db/schema.h"

namespace db {
namespace {

// sql is the statement to execute; body is the normalised part used only for comparison.
struct Trigger {
    std::string name, sql, body;
};

// Whitespace runs become one space and the ends are trimmed, because a space is written only once
// a later character follows: "  SET  a " gives "SET a".
std::string squeeze(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The table's statement and the triggers of history.sql.
struct HistorySql {
    std::string table;
    std::vector<Trigger> triggers;
};

// Parsed on the first call and kept for the life of the process, so the returned reference stays
// valid.
const HistorySql& historySql() {
    static const HistorySql sql = [] {
        HistorySql out;
        const std::string opening = "CREATE TRIGGER ", body = " FOR EACH ROW";
        for (std::string statement : splitStatements(kHistoryText)) {
            const std::size_t at = statement.find(opening);
            // A statement that creates no trigger is taken as the table's, so the script can hold
            // only one: a later one would replace it.
            if (at == std::string::npos) {
                out.table = statement;
                continue;
            }
            statement = statement.substr(at);
            Trigger t;
            // The name ends at the first space, so the script must keep a space, not a line break,
            // after it.
            t.name = statement.substr(opening.size(), statement.find(' ', opening.size()) - opening.size());
            t.sql = statement;
            std::string text = statement.substr(statement.find(body) + body.size());
            // The closing semicolon is dropped because the server's action_statement comes without
            // it.
            while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == ';'))
                text.pop_back();
            t.body = squeeze(text);
            out.triggers.push_back(std::move(t));
        }
        return out;
    }();
    return sql;
}

bool tableExists(Connection& conn) {
    return !conn.query("SELECT 1 FROM information_schema.tables WHERE table_schema = DATABASE() "
                       "AND table_name = 'historico'")
                .empty();
}

// The bodies of the database's history triggers, by name.
std::map<std::string, std::string> triggerBodies(Connection& conn) {
    std::map<std::string, std::string> out;
    for (const Row& r : conn.query("SELECT trigger_name, action_statement FROM information_schema.triggers "
                                   "WHERE trigger_schema = DATABASE() AND (trigger_name LIKE 'historico\\_%' "
                                   "OR trigger_name LIKE 'busca\\_%' OR trigger_name LIKE 'resumo\\_%' "
                                   "OR trigger_name LIKE 'contagem\\_%' OR trigger_name LIKE 'lugares\\_%')"))
        out[*r[0]] = squeeze(r[1].value_or(""));
    return out;
}

// Earlier programs recorded a receipt's first row under the number 0 it is written with before
// being numbered: each such entry gets the number of the payment row it records (the receipt's
// first row of the same contract, written in the same second, with the same date and amount).
std::size_t mendReceiptNumbers(Connection& conn, std::ostream* out) {
    if (conn.query("SELECT 1 FROM historico WHERE tabela = 'pagamento' AND registro = 0 LIMIT 1").empty()) return 0;
    // One table updated, the payments read in a subquery: a multi-table UPDATE would take the
    // payments' triggers along, and they write to historico itself.
    const std::string match =
        "FROM pagamento g WHERE g.contrato = h.contrato AND g.codigo = g.recibo AND g.estorno IS NULL "
        "AND h.momento >= g.momento - INTERVAL 1 SECOND AND h.momento < g.momento + INTERVAL 2 SECOND "
        "AND JSON_VALUE(h.alteracoes, '$[1].depois') = g.data AND JSON_VALUE(h.alteracoes, '$[2].depois') = g.valor";
    const Outcome o = conn.run("UPDATE historico h SET h.registro = (SELECT min(g.recibo) " + match +
                               ") WHERE h.tabela = 'pagamento' AND h.acao = 'recebido' AND h.registro = 0 "
                               "AND EXISTS (SELECT 1 " + match + ")");
    if (o.affectedRows == 0) return 0;
    if (out) *out << "Histórico dos recebimentos: " << o.affectedRows << " registro(s) passam a dizer o número do recibo.\n";
    return 1;
}

}  // namespace

std::size_t ensureHistory(Connection& conn, std::ostream* out) {
    std::size_t count = 0;
    const HistorySql& sql = historySql();
    if (!tableExists(conn)) {
        conn.execute(sql.table);
        if (out) *out << "Tabela historico criada (o histórico das alterações).\n";
        ++count;
    }
    const auto existing = triggerBodies(conn);
    for (const Trigger& t : sql.triggers) {
        const auto it = existing.find(t.name);
        if (it != existing.end() && it->second == t.body) continue;
        if (it != existing.end()) conn.execute("DROP TRIGGER IF EXISTS `" + t.name + "`");
        conn.execute(t.sql);
        if (out) *out << "Gatilho " << t.name << (it == existing.end() ? " criado" : " atualizado") << ".\n";
        ++count;
        // The names written before the trigger was there get their pieces now (again, if it changed).
        if (t.name == "busca_cliente_ins") {
            conn.execute("INSERT IGNORE INTO cliente_trigrama (trigrama, cliente) SELECT SUBSTRING(c.nome, s.seq, 3), "
                         "c.codigo FROM cliente c JOIN seq_1_to_248 s ON s.seq <= CHAR_LENGTH(c.nome) - 2");
            if (out) *out << "Pedaços dos nomes dos clientes gravados para a pesquisa.\n";
        }
        if (t.name == "busca_pacote_ins") {
            conn.execute("INSERT IGNORE INTO pacote_trigrama (trigrama, pacote) SELECT SUBSTRING(p.pacote, s.seq, 3), p.codigo "
                         "FROM pacote p JOIN seq_1_to_248 s ON s.seq <= CHAR_LENGTH(p.pacote) - 2");
            conn.execute("INSERT IGNORE INTO pacote_trigrama (trigrama, pacote) SELECT SUBSTRING(p.descricao, s.seq, 3), p.codigo "
                         "FROM pacote p JOIN seq_1_to_1498 s ON s.seq <= CHAR_LENGTH(p.descricao) - 2");
            if (out) *out << "Pedaços dos nomes e descrições dos pacotes gravados para a pesquisa.\n";
        }
        if (t.name == "resumo_imagem_upd") {
            conn.execute("UPDATE modelo_onibus SET imagem_md5 = MD5(imagem)");
            if (out) *out << "Resumos das imagens dos modelos de ônibus gravados.\n";
        }
    }
    count += mendReceiptNumbers(conn, out);
    // The counts kept by the contagem_* and lugares_* triggers, made now when they are new.
    count += ensureCounts(conn, out);
    count += ensureSeatCounts(conn, out);
    return count;
}

// Applies the same tests as ensureHistory, so an empty list means that it would change nothing.
std::vector<std::string> historyProblems(Connection& conn) {
    std::vector<std::string> problems;
    if (!tableExists(conn)) problems.push_back("a tabela historico");
    const auto existing = triggerBodies(conn);
    for (const Trigger& t : historySql().triggers) {
        const auto it = existing.find(t.name);
        if (it == existing.end() || it->second != t.body) problems.push_back("o gatilho " + t.name);
    }
    return problems;
}

}  // namespace db
