#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace db {
class Dataset;
}
namespace server {
class Session;
}

namespace session {

// The user a sign-in found: code, login as stored, supervisor flag.
struct SignedInUser {
    std::int32_t codigo = 0;
    std::string login;
    bool supervisor = false;
};

// An active user whose login the database takes as the typed one (its collation: case, accents
// and trailing spaces do not count), with the stored password.
struct SignInCandidate {
    std::int32_t codigo = 0;
    std::string login;
    bool supervisor = false;
    std::optional<std::string> senha;
};

// The active users with this login, in the order the database returns them, read through the
// scratch query `qaux` (the login a bound parameter); nothing stays open.
std::vector<SignInCandidate> findSignInCandidates(db::Dataset& qaux, const std::string& login);

// The first candidate whose stored password matches `password`. A stored password still in the
// clear (carried over from an older installation) must match exactly, and is replaced by its
// hash as it signs in; so is a hash of an older cost. An empty password never signs in. No
// candidate, or a stored password that is NULL or empty, takes as long as a wrong password.
// No match: nothing, and nothing is written.
std::optional<SignedInUser> checkSignIn(db::Dataset& qaux, const std::vector<SignInCandidate>& candidates,
                                        const std::string& password);

// Both steps at once.
std::optional<SignedInUser> signIn(db::Dataset& qaux, const std::string& login, const std::string& password);

// The login as a throttle key when no user has it: upper case, accents dropped, trailing
// blanks cut, as the database's collation compares logins.
std::string foldLogin(std::string_view login);

// Marks a browser carries once it has signed in as a user (OWASP's device cookies): the cookie
// holds up to 8 marks, the newest last, each a random number and its HMAC-SHA-256 for the user's
// code under the process's key, which nobody else can make.
class DeviceMarks {
public:
    static constexpr const char* kCookie = "VIALUNA_DISPOSITIVO";
    static constexpr std::size_t kMarksKept = 8;
    static constexpr auto kKeptFor = std::chrono::hours(24 * 365);

    explicit DeviceMarks(std::string key);
    // A new mark for this user.
    std::string issue(std::int32_t codigo) const;
    // The number of the first mark of `cookie` made for this user; empty when there is none.
    std::string recognise(std::string_view cookie, std::int32_t codigo) const;
    // The cookie with `mark` added (the oldest marks go past kMarksKept; malformed ones go).
    static std::string add(std::string_view cookie, const std::string& mark);

    // The process's own: its key is kept in the file "dispositivos.chave" of `appFolder`, or
    // the file VIALUNA_DEVICE_KEY_FILE names (the one every host behind a load balancer shares),
    // made with mode 0600 when missing, so that marks outlive a restart; when the file cannot
    // be kept, a random key for this process alone.
    static const DeviceMarks& process(const std::string& appFolder);

private:
    std::string mac(const std::string& number, std::int32_t codigo) const;
    std::string key_;
};

// Sign-in attempts counted by what they come from. An attempt from a browser that carries a
// mark of the user counts for that browser alone: failures made elsewhere never slow it. Any
// other attempt counts for the user (or, for a login nobody has, the folded login) and for the
// client address. 5 attempts of a user (20 from an address) pass in 15 minutes; then attempts
// are spaced, 1 s
// doubling up to 30 s, counted from the previous attempt's start, so that parallel attempts
// queue behind each other (at most 10 in the first minute, 2 a minute after). An attempt that
// would have to wait longer than 30 s is refused at once. A success counts for nothing, and
// clears the browser's own failures; it never clears the user's or the address's, which
// another account's success cannot wipe. Memory is bounded: each kind keeps at most
// `maxKeys` keys, forgetting the least recently used, and each key its last 32 attempts.
class SignInThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kFreeAttempts = 5;
    // An office signs in behind one address, many people at once: more pass from an address.
    static constexpr std::size_t kFreeFromAddress = 20;
    static constexpr auto kWindow = std::chrono::minutes(15);
    static constexpr auto kLongestWait = std::chrono::seconds(30);

    struct Keys {
        std::string device;   // the mark's number: a known browser, counted alone
        std::string account;  // "u:" and the user's code, or "l:" and the folded login
        std::string address;  // the client's address (empty: a session without a browser)
    };
    struct Admission {
        bool refused = false;               // too many: refused without checking the password
        std::chrono::milliseconds wait{0};  // else wait this long, then check it
        Clock::time_point at;               // when the attempt counts as made
    };

    explicit SignInThrottle(std::size_t maxKeys = 20000) : maxKeys_(maxKeys) { addresses_.free = kFreeFromAddress; }

    // Decides an attempt and counts it.
    Admission admit(const Keys& keys, Clock::time_point now);
    // The attempt admitted with these keys (`admitted`) signed in.
    void succeeded(const Keys& keys, const Admission& admitted);
    // Keys remembered in all (for tests and figures).
    std::size_t size() const;

    // The process's own.
    static SignInThrottle& process();

    // What an attempt at `login` counts for: the device (`deviceCookie` holds a mark of the
    // user the database takes the login for), else that user (the lowest code among those the
    // login names) or the folded login when nobody has it, and the address.
    static Keys keysFor(const std::vector<SignInCandidate>& candidates, std::string_view login,
                        const DeviceMarks* marks, std::string_view deviceCookie, const std::string& address);

private:
    struct Track {
        std::deque<Clock::time_point> attempts;  // newest last
        Clock::time_point nextSlot{};            // when the next attempt may start, once over
        std::list<std::string>::iterator lru;
    };
    struct Book {
        std::size_t free = kFreeAttempts;  // attempts that pass before they are spaced
        std::unordered_map<std::string, Track> tracks;
        std::list<std::string> lru;  // least recently used first
    };
    Track* find(Book& book, const std::string& key, Clock::time_point now);
    Track& get(Book& book, const std::string& key);

    const std::size_t maxKeys_;
    mutable std::mutex m_;
    // Users apart from logins nobody has, so that made-up logins cannot push a user out.
    Book devices_, accounts_, logins_, addresses_;
};

// One attempt at a login and password as the sign-in makes it: the throttle decides first (a
// pause, or a refusal without the password being checked, after a pause of 2 s), then the
// password. The login screen and the supervisor's authorisation both come through here, so a
// guess counts the same wherever it is typed. `session` may be null (no browser: no pause, no
// device, no address).
struct SignInAttempt {
    std::optional<SignedInUser> user;  // the password matched
    bool refused = false;              // too many attempts: not checked
    SignInThrottle::Keys keys;
    SignInThrottle::Admission admission;
    const DeviceMarks* marks = nullptr;
    std::string deviceCookie;
};
SignInAttempt attemptSignIn(db::Dataset& qaux, const std::string& login, const std::string& password,
                            server::Session* session);

}  // namespace session
