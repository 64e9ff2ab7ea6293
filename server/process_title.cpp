/*
 * Overwrites the memory of the program's arguments, and of the environment when it follows
 * directly, with a new title. It measures the block, moves the strings still needed to the heap,
 * and only then clears it, since argv and environ point into it. The copies are not freed: they
 * serve for the rest of the process.
 */
#include "server/process_title.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace server {

void setProcessTitle(int argc, char** argv, const std::string& title) {
    ::prctl(PR_SET_NAME, title.substr(0, 15).c_str(), 0, 0, 0);
    if (argc < 1 || !argv || !argv[0]) return;
    // The contiguous block of argument and environment strings the kernel reports.
    char* begin = argv[0];
    char* end = argv[0] + std::strlen(argv[0]) + 1;
    // Only a string that starts right where the last one ended belongs to the block.
    for (int i = 1; i < argc; ++i)
        if (argv[i] == end) end = argv[i] + std::strlen(argv[i]) + 1;
    std::size_t envCount = 0;
    while (environ && environ[envCount]) ++envCount;
    bool envMoved = false;
    for (std::size_t i = 0; i < envCount; ++i)
        if (environ[i] == end) {
            end = environ[i] + std::strlen(environ[i]) + 1;
            envMoved = true;
        }
    if (envMoved) {
        // The environment keeps working from copies of its strings.
        char** copy = static_cast<char**>(std::malloc((envCount + 1) * sizeof(char*)));
        if (!copy) return;
        for (std::size_t i = 0; i < envCount; ++i) copy[i] = ::strdup(environ[i]);
        copy[envCount] = nullptr;
        environ = copy;
    }
    for (int i = 1; i < argc; ++i) argv[i] = ::strdup(argv[i]);
    const std::size_t room = static_cast<std::size_t>(end - begin);
    std::memset(begin, 0, room);
    // At most room - 1 bytes, so a zero from the memset still ends the title.
    std::memcpy(begin, title.data(), std::min(title.size(), room - 1));
}

}  // namespace server
