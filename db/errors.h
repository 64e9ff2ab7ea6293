#pragma once
#include <stdexcept>
#include <string>

namespace db {

// A database failure, carrying the server's (or the client library's) own message.
class Error : public std::runtime_error {
public:
    Error(unsigned code, const std::string& message) : std::runtime_error(message), code_(code) {}
    unsigned code() const { return code_; }

private:
    unsigned code_;
};

// A client-side failure: the server is gone, unreachable, or out of step with the client.
inline bool connectionLost(unsigned code) { return code >= 2000 && code < 3000; }

// A Galera node that takes no statements (it lost its quorum, or is still joining the cluster):
// "WSREP has not yet prepared node for application use".
inline constexpr unsigned kNodeNotReady = 1047;

// A failure after which the connection is not lent again: lost, or on a node not ready.
inline bool dropsConnection(unsigned code) { return connectionLost(code) || code == kNodeNotReady; }

// A write whose connection was lost during its COMMIT, the database not back in time to say
// whether it was made; the message is Portuguese and ready for the screen. The same request made
// again with the same mark (db::transactOnce) is recognised if it was.
class CommitUnknown : public Error {
public:
    using Error::Error;
};

// A value typed by a user that a field or parameter cannot take; the message is Portuguese
// and ready for the screen. Nothing was written.
class InvalidValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A dataset used the wrong way by the program: an unknown field or parameter, a write while
// browsing, a statement changed while open.
class UsageError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace db
