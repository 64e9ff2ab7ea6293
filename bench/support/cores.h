#pragma once
// Which cores a benchmark, its server and its peer run on, and the peer programs it starts on
// cores of their choosing, so that figures taken side by side share the same cores.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// "10,13-14" as a set of cores.
inline cpu_set_t parseCores(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (item.empty()) continue;
        const auto dash = item.find('-');
        const int from = std::stoi(item.substr(0, dash));
        const int to = dash == std::string::npos ? from : std::stoi(item.substr(dash + 1));
        for (int c = from; c <= to; ++c) CPU_SET(c, &set);
    }
    return set;
}

inline std::string coresText(const cpu_set_t& set) {
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// The cores a process may run on ("Cpus_allowed_list" of /proc/<pid>/status); empty when unknown.
inline std::string coresOf(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Cpus_allowed_list:", 0) == 0) {
            std::string v = line.substr(18);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
            return v;
        }
    return {};
}

// The machine's load average over the last minute and its cores, for the figures' caption.
inline std::string machineLoad() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0;
    in >> one >> five;
    char text[96];
    std::snprintf(text, sizeof text, "%ld núcleos visíveis, carga média %.1f (1 min) / %.1f (5 min)",
                  sysconf(_SC_NPROCESSORS_ONLN), one, five);
    return text;
}

// A program started on the given cores (empty: this thread's), with its standard output going
// to `out` (-1: this process's).
inline pid_t spawnOn(const std::vector<std::string>& argv, const std::string& cores, int out = -1) {
    cpu_set_t mine;
    sched_getaffinity(0, sizeof mine, &mine);
    if (!cores.empty()) {
        const cpu_set_t want = parseCores(cores);
        if (sched_setaffinity(0, sizeof want, &want) != 0) throw std::runtime_error("núcleos indisponíveis: " + cores);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    sched_setaffinity(0, sizeof mine, &mine);
    if (rc != 0) return 0;
    return pid;
}

// Runs a program on the given cores to its end; what it printed. Throws when it cannot start.
inline std::string runOn(const std::vector<std::string>& argv, const std::string& cores) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = spawnOn(argv, cores, fds[1]);
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (!pid) throw std::runtime_error("não foi possível executar " + argv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// User and system processor seconds of a process so far, all its threads (/proc/<pid>/stat).
inline std::pair<double, double> cpuSeconds(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return {0, 0};
    std::istringstream ss(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; ss >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {utime / tick, stime / tick};
}

}  // namespace bench
