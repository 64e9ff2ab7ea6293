#pragma once

namespace config {

// The cores this process may run on (its affinity, as taskset or a cgroup's cpuset set it), at
// least 1: what the pools and the allocator are sized by, rather than the machine's cores.
unsigned usableCores();

}  // namespace config
