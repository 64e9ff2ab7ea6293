#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The agency's clock: what "today" and "now" are for everything the system dates or compares,
// in the zone of VIALUNA_FUSO_HORARIO, whatever the zone of this machine or of the database
// host. Every database connection sets its session's time zone to the same offset
// (db::Connection::followAgencyClock), so CURRENT_DATE and NOW() in statements and triggers say
// the same day as the program.
namespace config::clock {

// A moment on the agency's wall clock.
struct Local {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, micro = 0;
};

// Whether the system's time-zone data knows `zone` ("America/Sao_Paulo", "UTC", "-03:00").
bool knownZone(const std::string& zone);

// The zone in force: VIALUNA_FUSO_HORARIO (config::current()) until setZone() replaces it.
std::string zone();
// Throws std::runtime_error naming the zone when it is unknown.
void setZone(const std::string& zone);

// Microseconds since 1970-01-01 00:00 UTC: now, or the moment the clock was fixed at.
std::int64_t nowUtcMicros();
// Seconds east of UTC of the agency's zone at a moment.
int offsetSeconds(std::int64_t utcMicros);
// The agency's wall clock at a moment, and now.
Local local(std::int64_t utcMicros);
Local now();

// For tests: the clock stands still at that moment (nullopt: it runs again), and so does the
// database's for every connection that follows the clock.
void fix(std::optional<std::int64_t> utcMicros);
std::optional<std::int64_t> fixedAt();

}  // namespace config::clock
