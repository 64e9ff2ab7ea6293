#pragma once
#include <cstddef>

namespace config {

// Writes all `size` bytes to the descriptor, going on after a signal's interruption and a short
// write. Returns 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, std::size_t size);

}  // namespace config
