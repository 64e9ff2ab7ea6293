/*
 * Lets one set-up at a time work on a database by writing its mark into a row of `trava`. The
 * constructor first makes sure the database and table exist, then tries to take the row and reads
 * it back until the mark there is its own. From then on a second thread, on a separate connection,
 * refreshes the row's time until the destructor stops it and clears the row. Both threads read
 * `settings_` and `owner_`, which stay fixed after construction, and meet only in the atomic
 * `stop_`.
 */
#include "db/setup_claim.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <random>

#include "db/connection.h"
#include "db/schema.h"

namespace db {
namespace {

constexpr const char* kClaimRow = "vialuna --setup";
// Server error numbers for a duplicate key and a deadlock; the claim loop takes both as a lost
// race and tries again.
constexpr unsigned kClaimDuplicate = 1062;
constexpr unsigned kClaimDeadlock = 1213;

// The first field of the first row as text. No row and a NULL both give "", so a released claim
// reads the same as an absent one.
std::string claimScalar(Connection& c, std::string_view sql, const Params& p = {}) {
    struct First : RowSink {
        std::optional<std::string> v;
        bool got = false;
        void columns(const std::vector<Column>&) override {}
        void row(const char* const* values, const unsigned long* lengths) override {
            if (got) return;
            got = true;
            if (values[0]) v = std::string(values[0], lengths[0]);
        }
    } sink;
    c.run(sql, p, &sink);
    return sink.v.value_or("");
}

std::string claimHost() {
    // One byte is held back from the zeroed array, because gethostname may leave a name it cuts
    // short without a terminator.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

// Sixteen random hex digits tell apart set-ups whose host name and pid coincide, as in containers.
std::string claimMark() {
    std::random_device r;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) out += hex[r() % 16];
    return out;
}

// The database and `trava` (with the columns of the claim), made when missing.
void prepareClaim(const config::Database& settings, std::ostream& out) {
    // The name is joined into CREATE DATABASE below, where a parameter cannot stand, so it is
    // checked before anything else.
    requirePlainName(settings.name);
    {
        Connection server(settings, false);
        Params p;
        p.add("n").setString(settings.name);
        if (claimScalar(server, "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = :n", p) == "0") {
            server.execute("CREATE DATABASE IF NOT EXISTS `" + settings.name +
                           "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
            // A note instead: another set-up made it a moment before.
            if (claimScalar(server, "SELECT @@warning_count") == "0")
                out << "Banco de dados " << settings.name << " criado em " << describe(settings) << ".\n";
        }
    }
    Connection conn(settings);
    const auto columns = [&] {
        // Without the table GROUP_CONCAT yields NULL, hence ""; otherwise a list such as
        // "nome,versao".
        return claimScalar(conn, "SELECT GROUP_CONCAT(column_name ORDER BY ordinal_position) FROM information_schema.columns "
                         "WHERE table_schema = DATABASE() AND table_name = 'trava'");
    };
    const std::string had = columns();
    if (had.empty()) {
        for (const std::string& sql : splitStatements(schemaSql()))
            if (sql.find("CREATE TABLE IF NOT EXISTS trava ") != std::string::npos) conn.execute(sql);
        if (claimScalar(conn, "SELECT @@warning_count") == "0") out << "Tabela trava criada.\n";
        return;
    }
    // A `trava` of before the claim.
    for (const auto& [name, definition] :
         {std::pair{"dono", "VARCHAR(300) NULL COMMENT 'the vialuna --setup at work: machine, pid and a random mark'"},
          std::pair{"sinal_em", "DATETIME(3) NULL COMMENT 'its last sign of life'"}}) {
        // Commas on both sides make only whole names match: ",nome,versao," lacks ",dono,", so
        // that column is added.
        if (("," + had + ",").find(std::string(",") + name + ",") != std::string::npos) continue;
        conn.execute(std::string("ALTER TABLE trava ADD COLUMN IF NOT EXISTS ") + name + " " + definition);
        // The warning count belongs to the session's last statement, so it is read at once on the
        // same connection; IF NOT EXISTS leaves a note when another set-up added the column first.
        if (claimScalar(conn, "SELECT @@warning_count") == "0") out << "Coluna trava." << name << " criada.\n";
    }
}

}  // namespace

SetupClaim::SetupClaim(const config::Database& settings, std::ostream& out, std::ostream& waiting)
    : settings_(settings), owner_("máquina " + claimHost() + ", pid " + std::to_string(::getpid()) + ", " + claimMark()) {
    prepareClaim(settings_, out);
    conn_ = std::make_unique<Connection>(settings_);
    Params p;
    p.add("nome").setString(kClaimRow);
    p.add("dono").setString(owner_);
    p.add("silencio").setInteger(kSilenceSeconds);
    bool told = false;
    for (;;) {
        try {
            // Free (never claimed, released, or silent too long): this one takes it.
            conn_->run("INSERT IGNORE INTO trava (nome, versao) VALUES (:nome, 0)", p);
            // Test and take are one statement, so of two set-ups on a server the second finds the
            // row already fresh. The server's clock both writes and judges the time: a signal of
            // 12:00:00 can be taken over just after 12:01:00.
            conn_->run("UPDATE trava SET dono = :dono, sinal_em = NOW(3), versao = versao + 1 WHERE nome = :nome AND "
                       "(dono IS NULL OR sinal_em IS NULL OR sinal_em < NOW(3) - INTERVAL :silencio SECOND)",
                       p);
        } catch (const Error& e) {
            // Two taking it at once on two nodes of a cluster: one is refused, and looks again.
            if (e.code() != kClaimDeadlock && e.code() != kClaimDuplicate) throw;
        }
        const std::string holder = claimScalar(*conn_, "SELECT dono FROM trava WHERE nome = :nome", p);
        if (holder == owner_) break;
        if (!told) {
            told = true;
            // Drops the random mark: "máquina a, pid 7, 3f..." is shown as "máquina a, pid 7".
            const std::string shown = holder.substr(0, holder.rfind(", "));
            waiting << "Outra execução de vialuna --setup está em andamento neste banco de dados (" << shown
                    << "); aguardando que ela termine..." << std::endl;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Started last, so an exception earlier in the constructor leaves no running thread behind.
    renewing_ = std::thread([this] { renewals(); });
}

void SetupClaim::renewals() {
    // A connection of its own: the set-up's statements may run for minutes.
    std::unique_ptr<Connection> c;
    Params p;
    p.add("nome").setString(kClaimRow);
    p.add("dono").setString(owner_);
    while (!stop_) {
        // Two seconds in slices of 100 ms, so the destructor's join need not wait out the whole
        // pause.
        for (int i = 0; i < 20 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (stop_) break;
        try {
            if (!c || c->broken()) c = std::make_unique<Connection>(settings_);
            // Matching `dono` keeps a late renewal from touching a claim that another set-up has
            // taken over.
            c->run("UPDATE trava SET sinal_em = NOW(3) WHERE nome = :nome AND dono = :dono", p);
        } catch (const Error&) {
            c.reset();  // the next renewal tries again; the upgrade reports what failed
        }
    }
}

SetupClaim::~SetupClaim() {
    stop_ = true;
    // Joined before the members go: destroying a thread that is still joinable ends the program.
    if (renewing_.joinable()) renewing_.join();
    try {
        if (conn_->broken()) conn_ = std::make_unique<Connection>(settings_);
        Params p;
        p.add("nome").setString(kClaimRow);
        p.add("dono").setString(owner_);
        conn_->run("UPDATE trava SET dono = NULL, sinal_em = NULL WHERE nome = :nome AND dono = :dono", p);
    } catch (const Error&) {
        // Released by its silence, a minute on.
    }
}

}  // namespace db
