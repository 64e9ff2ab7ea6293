#include "db/counts.h"

#include <map>
#include <ostream>
#include <utility>

#include "db/connection.h"

namespace db {
namespace {

// The tables counted, as the contagem_* triggers name them.
constexpr std::string_view kCounted[] = {"cliente", "pacote"};

// Below this many rows a fold would save nothing worth a transaction.
constexpr std::size_t kFoldFrom = 64;
// A fold runs between a server's lease renewals, which must not wait long for it.
constexpr int kFoldLockWaitSeconds = 2;

std::string tableLiteral(std::string_view table) { return "'" + std::string(table) + "'"; }

// Rolls back unless committed: a failure leaves nothing half done.
struct Work {
    Connection& conn;
    bool done = false;
    explicit Work(Connection& c) : conn(c) {}
    ~Work() {
        if (done) return;
        try {
            conn.rollback();
        } catch (const std::exception&) {
        }
    }
};

// Counts the table again under a shared lock of every row (its writers wait, in-flight ones are
// waited for), and replaces its rows of `contagem` with the result.
void recount(Connection& conn, std::string_view table) {
    Work w(conn);
    conn.begin();
    conn.query("SELECT COUNT(*) FROM `" + std::string(table) + "` LOCK IN SHARE MODE");
    conn.execute("DELETE FROM contagem WHERE tabela = " + tableLiteral(table));
    conn.execute("INSERT INTO contagem (tabela, ativo, n) SELECT " + tableLiteral(table) + ", IFNULL(ativo = 'S', 0) AS a, COUNT(*) "
                 "FROM `" + std::string(table) + "` GROUP BY a");
    conn.commit();
    w.done = true;
}

// The seats as the kept ones should be, package by package, counted from the tables.
constexpr const char* kRealSeats =
    "SELECT p, SUM(v), SUM(a) FROM (SELECT c.pacote AS p, COUNT(*) AS v, 0 AS a FROM contrato c "
    "JOIN cliente_contrato cc ON cc.contrato = c.codigo WHERE c.status <> 'C' AND c.pacote IS NOT NULL GROUP BY c.pacote "
    "UNION ALL SELECT pacote, 0, SUM(quantidade) FROM reserva WHERE pacote IS NOT NULL GROUP BY pacote) s "
    "GROUP BY p HAVING SUM(v) <> 0 OR SUM(a) <> 0 ORDER BY p";
constexpr const char* kKeptSeatsByPackage =
    "SELECT pacote, SUM(vendidos), SUM(andamento) FROM lugares_pacote GROUP BY pacote "
    "HAVING SUM(vendidos) <> 0 OR SUM(andamento) <> 0 ORDER BY pacote";

}  // namespace

std::string keptSeatsJoin(std::string_view packageCode, std::string_view onlyPackage) {
    const std::string only = onlyPackage.empty() ? std::string() : " where pacote = " + std::string(onlyPackage);
    return "left join (select pacote as lugar_pacote, sum(vendidos) as lugar_vendidos, sum(andamento) as lugar_andamento "
           "from lugares_pacote" + only + " group by pacote) as lugares on lugares.lugar_pacote = " + std::string(packageCode);
}

std::size_t foldSeatCounts(Connection& conn, std::size_t most) {
    // Only the packages written since their last fold have more than one row. Taking the oldest
    // rows whatever their package wrote every package's one row again at every beat (2,000
    // rows deleted and inserted each five seconds on the ten-year data, for nothing).
    const std::vector<Row> many =
        conn.query("SELECT pacote, COUNT(*) FROM lugares_pacote GROUP BY pacote HAVING COUNT(*) > 1");
    std::size_t extra = 0;
    for (const Row& r : many) extra += std::stoul(r[1].value_or("1")) - 1;
    if (extra < kFoldFrom) return 0;
    std::string packages;
    std::size_t rows = 0;
    for (const Row& r : many) {
        const std::size_t n = std::stoul(r[1].value_or("1"));
        if (rows > 0 && rows + n > most) break;
        rows += n;
        packages += (packages.empty() ? "" : ", ") + std::to_string(std::stoll(r[0].value_or("0")));
    }
    Work w(conn);
    conn.execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
    conn.begin();
    const std::vector<Row> taken = conn.query("SET STATEMENT innodb_lock_wait_timeout = " + std::to_string(kFoldLockWaitSeconds) +
                                              " FOR DELETE FROM lugares_pacote WHERE pacote IN (" + packages +
                                              ") RETURNING pacote, vendidos, andamento");
    std::map<std::string, std::pair<long long, long long>> sums;
    for (const Row& r : taken) {
        auto& [vendidos, andamento] = sums[r[0].value_or("0")];
        vendidos += std::stoll(r[1].value_or("0"));
        andamento += std::stoll(r[2].value_or("0"));
    }
    std::string values;
    for (const auto& [pacote, n] : sums) {
        if (n.first == 0 && n.second == 0) continue;
        values += (values.empty() ? "(" : ", (") + std::to_string(std::stoll(pacote)) + ", " + std::to_string(n.first) + ", " +
                  std::to_string(n.second) + ")";
    }
    if (!values.empty()) conn.execute("INSERT INTO lugares_pacote (pacote, vendidos, andamento) VALUES " + values);
    conn.commit();
    w.done = true;
    return taken.size();
}

std::size_t ensureSeatCounts(Connection& conn, std::ostream* out) {
    std::vector<Row> kept, real;
    {
        Work w(conn);
        conn.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
        real = conn.query(kRealSeats);
        kept = conn.query(kKeptSeatsByPackage);
        conn.commit();
        w.done = true;
    }
    if (kept == real) return 0;
    // Counted again under a shared lock of every row counted: their writers wait, in-flight
    // ones are waited for.
    Work w(conn);
    conn.begin();
    for (const char* table : {"contrato", "cliente_contrato", "reserva"})
        conn.query("SELECT COUNT(*) FROM `" + std::string(table) + "` LOCK IN SHARE MODE");
    conn.execute("DELETE FROM lugares_pacote");
    conn.execute("INSERT INTO lugares_pacote (pacote, vendidos, andamento) " + std::string(kRealSeats));
    conn.commit();
    w.done = true;
    if (out) *out << "Contagem das vagas vendidas e em andamento dos pacotes refeita.\n";
    return 1;
}

std::string keptCountSql(std::string_view table, bool onlyActive, std::string_view named) {
    std::string kept =
        "select coalesce(sum(n), 0) from contagem where tabela = " + tableLiteral(table) + (onlyActive ? " and ativo = 1" : "");
    if (named.empty()) return kept;
    const std::string column = "`" + std::string(named) + "`";
    return "select (" + kept + ") - (select count(*) from `" + std::string(table) + "` where (" + column + " is null or " +
           column + " = '')" + (onlyActive ? " and ativo = 'S'" : "") + ")";
}

std::size_t foldCounts(Connection& conn, std::size_t most) {
    const std::vector<Row> few = conn.query("SELECT COUNT(*) FROM (SELECT 1 FROM contagem LIMIT " + std::to_string(kFoldFrom) + ") AS c");
    if (few.empty() || !few[0][0] || std::stoul(*few[0][0]) < kFoldFrom) return 0;
    Work w(conn);
    conn.execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
    conn.begin();
    // RETURNING gives exactly the rows this transaction deleted, whatever another fold took. A
    // writer still holding one of them is waited for briefly: the next fold takes it.
    const std::vector<Row> taken = conn.query("SET STATEMENT innodb_lock_wait_timeout = " + std::to_string(kFoldLockWaitSeconds) +
                                              " FOR DELETE FROM contagem ORDER BY id LIMIT " + std::to_string(most) +
                                              " RETURNING tabela, ativo, n");
    std::map<std::pair<std::string, std::string>, long long> sums;
    for (const Row& r : taken) sums[{r[0].value_or(""), r[1].value_or("0")}] += std::stoll(r[2].value_or("0"));
    std::string values;
    for (const auto& [group, n] : sums) {
        if (n == 0) continue;
        values += (values.empty() ? "" : ", ") + std::string("(") + tableLiteral(group.first) + ", " + std::to_string(std::stoi(group.second)) +
                  ", " + std::to_string(n) + ")";
    }
    if (!values.empty()) conn.execute("INSERT INTO contagem (tabela, ativo, n) VALUES " + values);
    conn.commit();
    w.done = true;
    return taken.size();
}

std::size_t ensureCounts(Connection& conn, std::ostream* out) {
    std::size_t changed = 0;
    for (std::string_view table : kCounted) {
        const std::string t(table);
        std::vector<Row> kept, real;
        {
            Work w(conn);
            conn.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
            real = conn.query("SELECT COUNT(*), COALESCE(SUM(ativo = 'S'), 0) FROM `" + t + "`");
            kept = conn.query("SELECT COALESCE(SUM(n), 0), COALESCE(SUM(IF(ativo = 1, n, 0)), 0) FROM contagem WHERE tabela = " +
                              tableLiteral(table));
            conn.commit();
            w.done = true;
        }
        if (kept == real) continue;
        recount(conn, table);
        if (out) *out << "Contagem da tabela " << t << " refeita.\n";
        ++changed;
    }
    return changed;
}

}  // namespace db
