#include "config/clock.h"

#include <glib.h>
#include <sys/time.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "config/settings.h"

namespace config::clock {
namespace {

// GTimeZone is immutable once made and may be read from any thread; a replaced zone is kept
// (never freed) since another thread may still be reading it. The name and its mutex are never
// destroyed either: background threads (the seat holds' lease) may read them during exit.
std::mutex& zoneMutex = *new std::mutex;
std::atomic<GTimeZone*> current{nullptr};
std::string& currentName = *new std::string;

constexpr std::int64_t kNotFixed = INT64_MIN;
std::atomic<std::int64_t> fixedMicros{kNotFixed};

GTimeZone* lookUp(const std::string& name) {
    // An empty identifier would be this machine's own zone, which is what the setting replaces.
    if (name.empty()) return nullptr;
    return g_time_zone_new_identifier(name.c_str());
}

GTimeZone* agencyZone() {
    GTimeZone* tz = current.load(std::memory_order_acquire);
    if (tz) return tz;
    std::lock_guard lock(zoneMutex);
    tz = current.load(std::memory_order_relaxed);
    if (tz) return tz;
    const std::string name = config::current().timeZone;
    tz = lookUp(name);
    if (!tz) throw std::runtime_error("VIALUNA_FUSO_HORARIO: fuso horário desconhecido: " + name);
    currentName = name;
    current.store(tz, std::memory_order_release);
    return tz;
}

}  // namespace

bool knownZone(const std::string& zone) {
    GTimeZone* tz = lookUp(zone);
    if (!tz) return false;
    g_time_zone_unref(tz);
    return true;
}

std::string zone() {
    agencyZone();
    std::lock_guard lock(zoneMutex);
    return currentName;
}

void setZone(const std::string& zone) {
    GTimeZone* tz = lookUp(zone);
    if (!tz) throw std::runtime_error("VIALUNA_FUSO_HORARIO: fuso horário desconhecido: " + zone);
    std::lock_guard lock(zoneMutex);
    currentName = zone;
    current.store(tz, std::memory_order_release);
}

std::int64_t nowUtcMicros() {
    const std::int64_t fixed = fixedMicros.load(std::memory_order_relaxed);
    if (fixed != kNotFixed) return fixed;
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    return static_cast<std::int64_t>(tv.tv_sec) * 1'000'000 + tv.tv_usec;
}

int offsetSeconds(std::int64_t utcMicros) {
    GTimeZone* tz = agencyZone();
    std::int64_t seconds = utcMicros / 1'000'000;
    if (utcMicros < 0 && utcMicros % 1'000'000 != 0) --seconds;
    const gint interval = g_time_zone_find_interval(tz, G_TIME_TYPE_UNIVERSAL, seconds);
    return static_cast<int>(g_time_zone_get_offset(tz, interval));
}

Local local(std::int64_t utcMicros) {
    std::int64_t seconds = utcMicros / 1'000'000;
    std::int64_t micro = utcMicros % 1'000'000;
    if (micro < 0) {
        micro += 1'000'000;
        --seconds;
    }
    const std::time_t wall = static_cast<std::time_t>(seconds + offsetSeconds(utcMicros));
    std::tm t{};
    ::gmtime_r(&wall, &t);
    return Local{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(micro)};
}

Local now() { return local(nowUtcMicros()); }

void fix(std::optional<std::int64_t> utcMicros) { fixedMicros.store(utcMicros ? *utcMicros : kNotFixed); }

std::optional<std::int64_t> fixedAt() {
    const std::int64_t fixed = fixedMicros.load(std::memory_order_relaxed);
    if (fixed == kNotFixed) return std::nullopt;
    return fixed;
}

}  // namespace config::clock
