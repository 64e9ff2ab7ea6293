/*
 * Loops on write, moving past the bytes already accepted, until the whole buffer is out or a real
 * error stops it.
 */
#include "config/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace config {

int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace config
