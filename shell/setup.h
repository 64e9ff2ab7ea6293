#pragma once
#include <cstddef>
#include <iosfwd>
#include <string>

#include "config/settings.h"

namespace shell {

// When table usuario is empty, creates the first supervisor with the configured login and
// password (or a random password). Returns the password it made up, empty when none.
std::string ensureFirstSupervisor(const config::Settings& settings);

// What an installation taken over must put right about its users, one line each: an active
// user without a password (who cannot sign in), a login shared by more than one user. Returns
// the number of lines.
std::size_t takeoverNotices(const config::Settings& settings, std::ostream& out);

}  // namespace shell
