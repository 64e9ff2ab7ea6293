#include "session/seat_holds.h"

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "db/connection.h"
#include "db/dataset.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "server/log.h"
#include "server/random.h"

namespace session {
namespace {

// The process's lock, held on a connection nobody else uses; the lock lives as long as it.
struct ProcessLock {
    std::mutex m;
    const std::string id = server::randomHex(16);
    std::unique_ptr<db::Connection> conn;
};

ProcessLock& processLock() {
    static ProcessLock lock;
    return lock;
}

bool stillHeld(db::Connection& conn, const std::string& name) {
    db::Params p;
    p.add("nome").setString(name);
    struct One : db::RowSink {
        bool yes = false;
        void columns(const std::vector<db::Column>&) override {}
        void row(const char* const* v, const unsigned long*) override { yes = v[0] && std::string(v[0]) == "1"; }
    } one;
    conn.run("select is_used_lock(:nome) = connection_id()", p, &one);
    return one.yes;
}

}  // namespace

std::string processLockName(const std::string& processo) { return "vialuna-processo-" + processo; }

std::string holdingProcess(const config::Database& settings) {
    ProcessLock& lock = processLock();
    std::lock_guard guard(lock.m);
    const std::string name = processLockName(lock.id);
    if (lock.conn) {
        try {
            if (stillHeld(*lock.conn, name)) return lock.id;
        } catch (const db::Error&) {
            // A lost connection lost the lock with it: take it again below.
        }
        lock.conn.reset();
        server::logError("a trava do processo no banco de dados foi perdida; tomada de novo");
    }
    auto conn = std::make_unique<db::Connection>(settings);
    // An idle connection must not be closed by the server: the lock would go with it.
    conn->execute("SET SESSION wait_timeout = 31536000");
    db::Params p;
    p.add("nome").setString(name);
    conn->run("select get_lock(:nome, 5)", p);
    if (!stillHeld(*conn, name))
        throw db::Error(0, "Não foi possível registrar este processo no banco de dados (trava " + name + ").");
    lock.conn = std::move(conn);
    return lock.id;
}

std::size_t releaseAbandonedHolds(db::Pool& pool) {
    const std::shared_ptr<db::Pool> shared = pool.shared_from_this();
    std::set<std::string> dead;
    {
        db::Dataset processos(shared, "qaux");
        processos.setSql("select distinct processo, is_free_lock(concat('vialuna-processo-', processo)) as livre "
                         "from reserva_aberta");
        processos.open();
        for (processos.first(); !processos.eof(); processos.next())
            if (processos.fieldByName("livre").asInteger() == 1) dead.insert(processos.fieldByName("processo").asString());
    }
    std::size_t released = 0;
    for (const std::string& processo : dead) {
        std::vector<std::int64_t> ids;
        {
            db::Dataset q(shared, "qaux");
            q.setSql("select id from reserva_aberta where processo = :processo");
            q.paramByName("processo").setString(processo);
            q.open();
            for (q.first(); !q.eof(); q.next()) ids.push_back(q.fieldByName("id").asInt64());
        }
        for (std::int64_t id : ids) {
            bool done = false;
            db::transact(pool, [&] {
                done = false;
                db::Dataset q(shared, "qaux");
                // The row lock decides between two processes sweeping at once.
                q.setSql("select pacote, usuario, quantidade from reserva_aberta where id = :id for update");
                q.paramByName("id").setInteger(id);
                q.open();
                if (q.isEmpty()) return;
                const std::int32_t pacote = q.fieldByName("pacote").asInteger();
                const std::int32_t usuario = q.fieldByName("usuario").asInteger();
                const std::int32_t quantidade = q.fieldByName("quantidade").asInteger();
                q.close();
                q.setSql("insert into reserva(data, pacote, usuario, quantidade)values(current_date,:pacote,:usuario,"
                         ":quantidade)");
                q.paramByName("pacote").setInteger(pacote);
                q.paramByName("usuario").setInteger(usuario);
                q.paramByName("quantidade").setInteger(-quantidade);
                q.execute();
                q.setSql("delete from reserva_aberta where id = :id");
                q.paramByName("id").setInteger(id);
                q.execute();
                done = true;
            });
            if (done) ++released;
        }
    }
    return released;
}

void startHoldLedger(const config::Database& settings) {
    holdingProcess(settings);
    if (const std::size_t n = releaseAbandonedHolds(*db::Pool::forSettings(settings)))
        server::logInfo(std::to_string(n) + " reserva(s) em andamento de processo(s) encerrado(s) liberada(s)");
}

}  // namespace session
