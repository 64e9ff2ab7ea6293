#pragma once

namespace db {
class Connection;
}

namespace bench {

// An agency's ten years in an empty database (the server's seq_ tables make it fast): 20 users,
// 5 bus models, 15 clauses, 40,000 clients, 2,000 packages (the last 100 active) with 3 payment
// options each, 60,000 contracts (one in ten cancelled, one in ten open), 150,000 passengers,
// 40,000 reserva rows and 60,000 seats. `scale` multiplies every count but the users, bus models
// and clauses (the last 100 packages stay the active ones): 5 is an agency five times as large.
// The database's kept counts of clients and packages are folded, as a running server folds them.
void fillTenYears(db::Connection& c, int scale = 1);

// Every contract's schedule: a down payment and four instalments of a fifth of its value. The open
// contracts' schedules start within the last 90 days and their last three are still open; the
// others fell due from the contract's date and are paid.
void fillSchedules(db::Connection& c);

}  // namespace bench
