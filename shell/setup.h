#pragma once
#include <string>

#include "config/settings.h"

namespace shell {

// When table usuario is empty, creates the first supervisor with the configured login and
// password (or a random password). Returns the password it made up, empty when none.
std::string ensureFirstSupervisor(const config::Settings& settings);

}  // namespace shell
