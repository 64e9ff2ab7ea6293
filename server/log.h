#pragma once
#include <string>
#include <string_view>

// The server's log: one line per event on standard error, which the service manager's journal
// keeps. Each line carries the time, the session's log number and its user's login when the
// line is written from a session's thread. Secrets (passwords, session ids, tokens) never go in.
namespace server {

// An event worth keeping: a session began or ended, a sign-in, the settings at start.
void logInfo(std::string_view message);
// A failure that is not the user's mistake; returns the ticket written on the line, which the
// user is shown so that the line can be found again.
std::string logError(std::string_view message);

// What a user typed, as a log line may quote it: at most `chars` characters (whole UTF-8
// sequences), then "…" and the full size in bytes, so that no one can fill the log by typing.
std::string typedPrefix(std::string_view text, std::size_t chars = 32);

// Where the lines go (standard error unless a test sets another file descriptor).
void setLogDescriptor(int fd);

}  // namespace server
