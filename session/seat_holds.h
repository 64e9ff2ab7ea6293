#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"

namespace db {
class Pool;
}

// The seat holds of the running server processes. A hold is a `reserva` row of +N written while
// a new contract is being sold; it waits in table `reserva_aberta` until the contract's save or
// its abandonment writes the -N row. Each row there names the process that holds it; the process
// keeps the database's named lock "vialuna-processo-<id>" on a connection of its own while it
// runs, so a hold whose process lock is free belongs to a process that died (kill -9, a crash,
// a lost machine) and any other process may release it. This works for several processes
// sharing one database.
namespace session {

// This process's id in `reserva_aberta.processo`, once its named lock is held on the database
// server of `settings` (taken on first use, taken again when its connection was lost). Throws
// db::Error when the lock cannot be had.
std::string holdingProcess(const config::Database& settings);

// The named lock of a process id.
std::string processLockName(const std::string& processo);

// Releases, each in a transaction of its own, the open holds of processes whose lock is free:
// a `reserva` row of -N for the hold's user, and its `reserva_aberta` row deleted. Two processes
// sweeping at once release each hold once. Returns the number of holds released.
std::size_t releaseAbandonedHolds(db::Pool& pool);

// What a server does at start: takes its lock and releases the holds that died with earlier
// processes; the count goes to the log.
void startHoldLedger(const config::Database& settings);

}  // namespace session
