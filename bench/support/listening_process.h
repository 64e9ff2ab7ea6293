#pragma once
// The process that listens on a local TCP port, for the benchmarks that watch a running
// server's threads and memory.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

// Found through /proc: the listening socket's inode in /proc/net/tcp, then the process holding
// it. 0 when none is found (another user's process, or no listener).
inline long findServerPid(unsigned port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line, inode;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", port);
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream ss(line);
        std::string sl, local, remote, st, queues, tr, retr, uid, timeout, node;
        ss >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> node;
        if (st == "0A" && local.substr(local.find(':') + 1) == hex) inode = node;
    }
    if (inode.empty()) return 0;
    const std::string target = "socket:[" + inode + "]";
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    long found = 0;
    while (dirent* e = ::readdir(proc)) {
        const long pid = std::atol(e->d_name);
        if (pid <= 0) continue;
        const std::string fdDir = "/proc/" + std::string(e->d_name) + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        while (dirent* f = ::readdir(fds)) {
            char buf[256];
            const ssize_t n = ::readlink((fdDir + "/" + f->d_name).c_str(), buf, sizeof buf - 1);
            if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target) found = pid;
        }
        ::closedir(fds);
        if (found) break;
    }
    ::closedir(proc);
    return found;
}

}  // namespace bench
