#include "session/seat_holds.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "db/connection.h"
#include "db/counts.h"
#include "db/dataset.h"
#include "db/errors.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "server/log.h"
#include "server/random.h"
#include "session/vagas.h"

namespace session {
namespace {

using Clock = std::chrono::steady_clock;

// Database error: the database named by the settings does not exist (a test's, dropped).
constexpr unsigned kUnknownDatabase = 1049;

// The statements subtract the lease in microseconds: 60 seconds arrive as 60000 ms and leave as
// 60000000.
std::int64_t micros(std::chrono::milliseconds d) { return static_cast<std::int64_t>(d.count()) * 1000; }

// This process's lease on one database.
struct Lease {
    // A copy of the caller's settings with a shorter timeout, used for `conn` alone; `pool` is
    // made from the caller's own.
    config::Database settings;
    std::shared_ptr<db::Pool> pool;
    std::mutex io;  // one renewal at a time on `conn`
    std::unique_ptr<db::Connection> conn;
    std::atomic<std::int64_t> inTouchSince{0};  // steady clock ticks; 0: not in touch
    // Set after each renewal that succeeds and left alone by a failed one; 0 means that none has
    // succeeded yet, which makes lease() try again.
    std::atomic<std::int64_t> lastBeat{0};
    // Not atomic: renew reads and writes it while holding `io`.
    bool lossLogged = false;
    std::atomic<bool> gone{false};  // the database itself was dropped
};

std::int64_t ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

class Ledger {
public:
    // One identity for every database, drawn anew at each start, so holds left by an earlier run
    // of the same server count as another process's.
    const std::string id = server::randomHex(16);

    static Ledger& instance() {
        // Never destroyed: the renewing thread may still run while the process exits.
        static Ledger* ledger = new Ledger;
        return *ledger;
    }

    // Finds or makes the lease of a database. The map is locked only for the lookup; the first
    // renewal happens outside m_, so a slow database does not stop callers asking for another one.
    std::shared_ptr<Lease> lease(const config::Database& s) {
        const Key key = keyOf(s);
        std::shared_ptr<Lease> l;
        {
            std::lock_guard guard(m_);
            auto& slot = leases_[key];
            if (!slot) {
                slot = std::make_shared<Lease>();
                slot->settings = s;
                // Renewals must not wait behind a frozen server as long as a session's statement.
                slot->settings.timeoutSeconds = std::max<unsigned>(1, static_cast<unsigned>(timing(s).beat.count() * 2 / 1000));
                slot->pool = db::Pool::forSettings(s);
            }
            // Taken while m_ is held, since the thread may erase the slot once it is free; the
            // shared pointer keeps the lease alive after that.
            l = slot;
            startThread();
        }
        // Two first callers may both get here. They take turns on `io`, and the second write
        // merely updates the row. If the renewal throws, the slot stays in the map and the next
        // call tries again.
        if (l->lastBeat.load() == 0) {
            renew(*l, true);
        }
        return l;
    }

    // The thread is joined before any row is deleted, otherwise a renewal under way could insert
    // the row again. The join is made without m_, which the thread needs in order to see
    // stopping_.
    void stop() {
        std::vector<std::shared_ptr<Lease>> all;
        {
            std::lock_guard guard(m_);
            stopping_ = true;
            for (auto& [k, l] : leases_) all.push_back(l);
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        for (auto& l : all) {
            try {
                std::lock_guard io(l->io);
                if (!l->conn) continue;
                db::Params p;
                p.add("id").setString(id);
                // With holds still open the row stays and simply ages, so that another process
                // finds them abandoned once the lease runs out. A failure here has the same
                // outcome, which is why it is ignored.
                l->conn->run("delete from processo_servidor where id = :id and not exists "
                             "(select 1 from reserva_aberta where processo = :id)",
                             p);
            } catch (const db::Error&) {
            }
        }
    }

    static LeaseTiming timing(const config::Database& s) {
        const std::chrono::milliseconds lease(static_cast<std::int64_t>(std::max(1u, s.holdLeaseSeconds)) * 1000);
        // Six beats to a lease, so several renewals can fail before others see it as expired: 60
        // seconds give a beat of 10.
        return {lease, lease / 6};
    }

    // In touch without a break for a whole lease.
    bool trusted(const Lease& l) const {
        const std::int64_t since = l.inTouchSince.load();
        const std::int64_t last = l.lastBeat.load();
        if (since == 0 || last == 0) return false;
        const LeaseTiming t = timing(l.settings);
        const std::int64_t now = ticks(Clock::now());
        const auto asTicks = [](std::chrono::milliseconds d) {
            return std::chrono::duration_cast<Clock::duration>(d).count();
        };
        // With a lease of 60 seconds, the last renewal must be at most 30 seconds old and the
        // unbroken contact at least 60 seconds long. That time lets the other live processes renew
        // after an outage before their holds are judged.
        return now - last <= asTicks(maxGap(t)) && now - since >= asTicks(t.lease);
    }

private:
    using Key = std::tuple<std::string, unsigned, std::string, std::string, std::string>;
    // Settings that differ only in other fields, such as holdLeaseSeconds, share one lease, and
    // those of the first caller stay in force.
    static Key keyOf(const config::Database& s) { return {s.host, s.port, s.socket, s.user, s.name}; }

    // Renewals further apart than this mean the process was out of touch in between (the
    // database down or frozen, this process stopped): its clock of trust starts again.
    static std::chrono::milliseconds maxGap(const LeaseTiming& t) { return t.beat * 3; }

    // Called with m_ held, so two callers cannot both start the thread. After stop() no new one is
    // started.
    void startThread() {
        if (stopping_ || thread_.joinable()) return;
        thread_ = std::thread([this] { run(); });
    }

    void run() {
        for (;;) {
            std::vector<std::shared_ptr<Lease>> all;
            std::chrono::milliseconds beat(5000);
            {
                std::unique_lock guard(m_);
                for (auto it = leases_.begin(); it != leases_.end();) {
                    if (it->second->gone) {
                        it = leases_.erase(it);
                        continue;
                    }
                    beat = std::min(beat, timing(it->second->settings).beat);
                    all.push_back(it->second);
                    ++it;
                }
                if (wake_.wait_for(guard, beat, [this] { return stopping_; })) return;
            }
            for (auto& l : all) {
                renew(*l, false);
                fold(*l);
                if (!trusted(*l)) continue;
                try {
                    releaseAbandonedHolds(*l->pool);
                } catch (const std::exception& e) {
                    server::logError(std::string("liberação de reservas abandonadas falhou: ") + e.what());
                }
            }
        }
    }

    // Folds the rows of the counts the database keeps, on the lease's own connection: off every
    // user's path, a few thousand rows a beat.
    void fold(Lease& l) {
        std::lock_guard io(l.io);
        if (!l.conn || l.conn->broken()) return;
        try {
            db::foldCounts(*l.conn);
            db::forgetOldMarks(*l.conn);
            db::foldSeatCounts(*l.conn);
        } catch (const db::Error& e) {
            constexpr unsigned kNoSuchTable = 1146;  // a database still to be brought up by --setup
            constexpr unsigned kLockWaitTimeout = 1205;  // a writer held its row: the next beat folds it
            constexpr unsigned kDeadlock = 1213;  // on a cluster, another server's fold of the same rows
            if (e.code() != kNoSuchTable && e.code() != kLockWaitTimeout && e.code() != kDeadlock)
                server::logError(std::string("a compactação das contagens falhou: ") + e.what());
        } catch (const std::exception& e) {
            server::logError(std::string("a compactação das contagens falhou: ") + e.what());
        }
    }

    // Writes this process's sign of life; throws only when `first`.
    void renew(Lease& l, bool first) {
        std::lock_guard io(l.io);
        const Clock::time_point now = Clock::now();
        try {
            if (!l.conn || l.conn->broken() || l.conn->host() != l.pool->currentHost()) {
                l.conn.reset();
                l.conn = l.pool->connectAside(l.settings);
            }
            db::Params p;
            p.add("id").setString(id);
            p.add("maquina").setString(hostName());
            p.add("pid").setInteger(static_cast<std::int64_t>(::getpid()));
            // UTC, the one clock every process reads alike: the agency's wall clock goes back an
            // hour when daylight saving ends, and a process may run with another zone setting.
            l.conn->followAgencyClock();
            l.conn->run("insert into processo_servidor (id, maquina, pid, iniciado_em, sinal_em) values "
                        "(:id, :maquina, :pid, utc_timestamp(3), utc_timestamp(3)) on duplicate key update "
                        "sinal_em = utc_timestamp(3)",
                        p);
        } catch (const db::Error& e) {
            l.conn.reset();
            l.inTouchSince = 0;
            if (e.code() == kUnknownDatabase) l.gone = true;
            if (first) throw db::Error(e.code(), "Não foi possível registrar este processo no banco de dados: " +
                                                     std::string(e.what()));
            if (!l.lossLogged && !l.gone) {
                l.lossLogged = true;
                server::logError("o processo perdeu o contato com o banco de dados (" + db::describe(l.settings) +
                                 "); suas reservas em andamento são mantidas: " + e.what());
            }
            return;
        }
        const std::int64_t last = l.lastBeat.load();
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(ticks(now) - last));
        if (l.inTouchSince.load() == 0 || last == 0 || gap > maxGap(timing(l.settings))) l.inTouchSince = ticks(now);
        l.lastBeat = ticks(Clock::now());
        if (l.lossLogged) {
            l.lossLogged = false;
            server::logInfo("contato com o banco de dados retomado (" + db::describe(l.settings) + ")");
        }
    }

    static std::string hostName() {
        // The last byte is never offered to gethostname, so the name stays terminated even if it
        // is cut short.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) return {};
        return name;
    }

    std::mutex m_;
    std::condition_variable wake_;
    std::map<Key, std::shared_ptr<Lease>> leases_;
    std::thread thread_;
    bool stopping_ = false;
};

struct DeadProcess {
    std::string processo;
    std::string quem;  // how the log names it
};

}  // namespace

LeaseTiming leaseTiming(const config::Database& settings) { return Ledger::timing(settings); }

// Registers the process before handing out its id: a hold whose process has no row in
// processo_servidor would count as abandoned.
std::string holdingProcess(const config::Database& settings) {
    Ledger& ledger = Ledger::instance();
    ledger.lease(settings);
    return ledger.id;
}

bool mayJudgeOthers(const config::Database& settings) {
    Ledger& ledger = Ledger::instance();
    return ledger.trusted(*ledger.lease(settings));
}

std::size_t releaseAbandonedHolds(db::Pool& pool) {
    const std::shared_ptr<db::Pool> shared = pool.shared_from_this();
    const std::string eu = Ledger::instance().id;
    const std::int64_t limite = micros(Ledger::timing(pool.settings()).lease);
    // A hold is abandoned when its process has no lease, or one not renewed within the lease.
    const char* abandonada =
        "(p.id is null or p.sinal_em < utc_timestamp(3) - interval :limite microsecond) and ra.processo <> :eu";
    std::vector<DeadProcess> dead;
    {
        db::Dataset q(shared, "qaux");
        q.setSql(std::string("select ra.processo, max(p.maquina) as maquina, max(p.pid) as pid, "
                             "date_format(max(p.sinal_em), '%d/%m/%Y %H:%i:%s') as sinal from reserva_aberta ra "
                             "left join processo_servidor p on p.id = ra.processo where ") +
                 abandonada + " group by ra.processo");
        q.paramByName("limite").setInteger(limite);
        q.paramByName("eu").setString(eu);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            DeadProcess d;
            d.processo = q.fieldByName("processo").asString();
            if (q.fieldByName("sinal").isNull()) {
                d.quem = d.processo + " (sem registro de vida)";
            } else {
                d.quem = d.processo + " (máquina " + q.fieldByName("maquina").asString() + ", pid " +
                         q.fieldByName("pid").asString() + ", último sinal de vida em " +
                         q.fieldByName("sinal").asString() + " UTC)";
            }
            dead.push_back(std::move(d));
        }
    }
    std::size_t released = 0;
    for (const DeadProcess& d : dead) {
        std::vector<std::pair<std::int64_t, std::int32_t>> holds;  // id, package
        {
            db::Dataset q(shared, "qaux");
            q.setSql("select id, pacote from reserva_aberta where processo = :processo");
            q.paramByName("processo").setString(d.processo);
            q.open();
            for (q.first(); !q.eof(); q.next())
                holds.emplace_back(q.fieldByName("id").asInt64(), q.fieldByName("pacote").asInteger());
        }
        std::size_t mine = 0;
        for (const auto& [id, pacoteDaReserva] : holds) {
            bool done = false;
            db::transact(pool, [&] {
                done = false;
                db::Dataset q(shared, "qaux");
                // Every write to a package's seats takes its row's lock first, this one too.
                travaPacote(pool, pacoteDaReserva);
                // The hold's row and its process's lease, locked: a process renewing its lease now
                // waits, and a hold it renewed in time is kept; of two processes sweeping at once,
                // the second finds the row gone. The lease's row is written too (liberacoes), so
                // that a renewal on another node of a cluster conflicts with this release.
                q.setSql(std::string("select ra.pacote, ra.usuario, ra.quantidade from reserva_aberta ra left join "
                                     "processo_servidor p on p.id = ra.processo where ra.id = :id and ") +
                         abandonada + " for update");
                q.paramByName("id").setInteger(id);
                q.paramByName("limite").setInteger(limite);
                q.paramByName("eu").setString(eu);
                q.open();
                if (q.isEmpty()) return;
                const std::int32_t pacote = q.fieldByName("pacote").asInteger();
                const db::Field& usuario = q.fieldByName("usuario");
                const std::int32_t quantidade = q.fieldByName("quantidade").asInteger();
                const bool semUsuario = usuario.isNull();
                const std::int32_t codigoUsuario = semUsuario ? 0 : usuario.asInteger();
                q.close();
                q.setSql("insert into reserva(data, pacote, usuario, quantidade)values(current_date,:pacote,:usuario,"
                         ":quantidade)");
                q.paramByName("pacote").setInteger(pacote);
                if (semUsuario) q.paramByName("usuario").setNull();
                else q.paramByName("usuario").setInteger(codigoUsuario);
                q.paramByName("quantidade").setInteger(-quantidade);
                q.execute();
                q.setSql("delete from reserva_aberta where id = :id");
                q.paramByName("id").setInteger(id);
                q.execute();
                q.setSql("update processo_servidor set liberacoes = liberacoes + 1 where id = :processo");
                q.paramByName("processo").setString(d.processo);
                q.execute();
                done = true;
            });
            if (done) ++mine;
        }
        if (mine == 0) continue;
        released += mine;
        server::logInfo(std::to_string(mine) + " reserva(s) em andamento liberada(s) do processo " + d.quem +
                        ", encerrado ou sem contato com o banco de dados");
    }
    // Leases of processes long gone, with nothing left to release.
    db::retryAlone(pool, [&] {
        db::Dataset q(shared, "qaux");
        q.setSql("delete from processo_servidor where sinal_em < utc_timestamp(3) - interval 1 day and not exists (select 1 "
                 "from reserva_aberta where reserva_aberta.processo = processo_servidor.id)");
        q.execute();
    });
    return released;
}

// Returns 0 during the first lease after a start or a loss of contact. Throws if this process
// cannot register for the first time.
std::size_t releaseAbandonedHoldsIfTrusted(db::Pool& pool) {
    if (!mayJudgeOthers(pool.settings())) return 0;
    return releaseAbandonedHolds(pool);
}

// Registering at the start lets the time in touch begin to count before the first hold is made.
void startHoldLedger(const config::Database& settings) { holdingProcess(settings); }

void stopHoldLedger() { Ledger::instance().stop(); }

}  // namespace session
