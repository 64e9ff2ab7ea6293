#pragma once
#include <cstddef>
#include <string>

namespace server {

// `bytes` random bytes from the operating system (getrandom), as lower-case hex.
std::string randomHex(std::size_t bytes);

// Compares two secrets in time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b);

}  // namespace server
