#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace db {
class Dataset;
}

namespace shell {

// The user a sign-in found: code, login as stored, supervisor flag.
struct SignedInUser {
    std::int32_t codigo = 0;
    std::string login;
    bool supervisor = false;
};

// Finds the first active user (in the order the database returns them) with this login whose
// stored password matches `password`, using the scratch query `qaux`. A stored password still
// in the clear (carried over from an older installation) must match exactly, and is replaced
// by its hash as it signs in; so is a hash of an older cost. An empty password never signs in.
// An unknown login, an inactive user and a stored password that is NULL or empty take as long
// as a wrong password. No match: nothing, and nothing is written.
std::optional<SignedInUser> signIn(db::Dataset& qaux, const std::string& login, const std::string& password);

// Failed sign-ins by login and by client address over the last 15 minutes: after 5 failures of
// either, every further attempt waits first, 1 s doubling up to 30 s. Nothing locks a user out
// for good: the wait never grows past 30 s, old failures are forgotten, a success clears them.
class SignInThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kFreeAttempts = 5;
    static constexpr auto kWindow = std::chrono::minutes(15);
    static constexpr auto kLongestWait = std::chrono::seconds(30);

    // How long the next attempt for this login from this address waits (an empty address:
    // a session without a browser, counted by login only).
    std::chrono::milliseconds delayFor(const std::string& login, const std::string& address, Clock::time_point now);
    void failed(const std::string& login, const std::string& address, Clock::time_point now);
    void succeeded(const std::string& login, const std::string& address);

    // The process's own.
    static SignInThrottle& process();

private:
    using Times = std::deque<Clock::time_point>;
    std::size_t recent(std::unordered_map<std::string, Times>& map, const std::string& key, Clock::time_point now);
    void note(std::unordered_map<std::string, Times>& map, const std::string& key, Clock::time_point now);

    std::mutex m_;
    std::unordered_map<std::string, Times> byLogin_, byAddress_;
};

}  // namespace shell
