#pragma once
// Timing samples and memory readings shared by the benchmarks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Millisecond samples of one operation, reported as p50 and p95.
struct Stats {
    std::vector<double> ms;
    void add(Clock::time_point start) {
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    double pct(double p) {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))];
    }
    void print(const char* what, int width = 48, int decimals = 2) {
        std::printf("%-*s n=%5zu  p50 %8.*f ms  p95 %8.*f ms\n", width, what, ms.size(), decimals, pct(0.5),
                    decimals, pct(0.95));
    }
};

// A line of /proc/self/status in KiB: "VmRSS" for the resident memory now, "VmHWM" for its peak.
inline long procStatusKiB(const std::string& key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return 0;
}

// A figure of another process's /proc/<pid>/status, `field` with its colon ("VmRSS:" in KiB,
// "Threads:"); -1 when there is no such process or line.
inline long statusField(long pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = field;
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// The `p` quantile of the samples (0.5 the median, 0.95 the p95); 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

}  // namespace bench
