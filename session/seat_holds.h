#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "config/settings.h"

namespace db {
class Pool;
}

// The seat holds of the running server processes. A hold is a `reserva` row of +N written while
// a new contract is being sold; it waits in table `reserva_aberta` until the contract's save or
// its abandonment writes the -N row. Each row there names the process that holds it.
//
// A process proves it is alive by a lease: its row in `processo_servidor`, whose `sinal_em` it
// renews every few seconds on a connection of its own (database time). Holds whose process has
// given no sign of life for longer than the lease (kill -9, a crash, a lost machine), or that
// has no lease at all, belong to the dead and any process may release them. A database restart
// or a pause makes every lease look equally old, so a process judges others only after it has
// itself been in touch with the database, without a break, for a whole lease: by then every
// living process has renewed its own. This works for several processes sharing one database.
// The renewals also fold the counts the database keeps (db/counts.h), off every user's path.
namespace session {

// How long a process may go without a sign of life before its holds are released, and how
// often it renews: a sixth of that.
struct LeaseTiming {
    std::chrono::milliseconds lease;
    std::chrono::milliseconds beat;
};
LeaseTiming leaseTiming(const config::Database& settings);

// This process's id in `reserva_aberta.processo` and `processo_servidor.id`. The first call for
// a database writes the lease there (throws db::Error when it cannot) and starts renewing it.
std::string holdingProcess(const config::Database& settings);

// Releases, each in a transaction of its own, the open holds of other processes whose lease has
// run out or who have none: a `reserva` row of -N for the hold's user, and its `reserva_aberta`
// row deleted; one log line per process released. Two processes sweeping at once release each
// hold once. Returns the number of holds released.
std::size_t releaseAbandonedHolds(db::Pool& pool);

// The same, only when this process may judge others (in touch without a break for a whole
// lease); else nothing, and 0.
std::size_t releaseAbandonedHoldsIfTrusted(db::Pool& pool);

// Whether this process has renewed its lease on that database without a break for a whole lease.
bool mayJudgeOthers(const config::Database& settings);

// What a server does at start: writes its lease; the renewals then release the holds of dead
// processes as soon as this process may judge them.
void startHoldLedger(const config::Database& settings);

// A clean stop: renewals end, and the leases of databases where this process holds nothing
// are removed.
void stopHoldLedger();

}  // namespace session
