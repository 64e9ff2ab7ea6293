#include "shell/sign_in.h"

#include <sodium.h>

#include <algorithm>

#include "db/dataset.h"
#include "session/password.h"

namespace shell {
namespace {

// Compares in a time that does not depend on where the texts differ.
bool sameText(const std::string& a, const std::string& b) {
    // The early return tells only about the length. In recognise both sides have the same length,
    // since marksOf lets through nothing but full-length marks.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Beyond this many logins or addresses remembered, the expired ones go first, then the lot: a
// flood of made-up logins cannot grow the process without end.
constexpr std::size_t kRememberedKeys = 50000;

}  // namespace

std::optional<SignedInUser> signIn(db::Dataset& qaux, const std::string& login, const std::string& password) {
    qaux.close();
    qaux.setSql("select codigo, login, supervisor, senha   from usuario  where login = :login  and ativo = \"S\" ");
    qaux.paramByName("login").setString(login);
    qaux.open();
    std::optional<SignedInUser> found;
    std::string matched;
    bool checked = false;
    // The rows are in memory: no connection is held while the slow hashes are checked.
    for (qaux.first(); !password.empty() && !qaux.eof(); qaux.next()) {
        const db::Field& senha = qaux.fieldByName("senha");
        if (senha.isNull() || senha.asString().empty()) continue;
        const std::string stored = senha.asString();
        bool ok;
        checked = true;
        if (session::isPasswordHash(stored)) {
            ok = session::verifyPassword(password, stored);
        } else {
            // In the clear: as slow as a hash, so that the time tells nothing.
            session::verifyNothing(password);
            ok = sameText(stored, password);
        }
        if (!ok) continue;
        found = SignedInUser{qaux.fieldByName("codigo").asInteger(), qaux.fieldByName("login").asString(),
                             qaux.fieldByName("supervisor").asString() == "S"};
        matched = stored;
        break;
    }
    qaux.close();
    // No login, no password to check: the same time as a wrong password.
    if (!checked) session::verifyNothing(password);
    if (found && session::needsRehash(matched)) {
        // Unless someone changed the password meanwhile, the clear text or the older hash gives
        // way to a hash at today's cost.
        qaux.setSql("update usuario set senha = :senha where codigo = :codigo and senha = :antiga");
        qaux.paramByName("senha").setString(session::hashPassword(password));
        qaux.paramByName("codigo").setInteger(found->codigo);
        qaux.paramByName("antiga").setString(matched);
        qaux.execute();
    }
    return found;
}

SignInThrottle& SignInThrottle::process() {
    static SignInThrottle throttle;
    return throttle;
}

std::size_t SignInThrottle::recent(std::unordered_map<std::string, Times>& map, const std::string& key,
                                   Clock::time_point now) {
    const auto it = map.find(key);
    if (it == map.end()) return 0;
    Times& t = it->second;
    while (!t.empty() && now - t.front() >= kWindow) t.pop_front();
    if (t.empty()) {
        map.erase(it);
        return 0;
    }
    return t.size();
}

void SignInThrottle::note(std::unordered_map<std::string, Times>& map, const std::string& key, Clock::time_point now) {
    if (map.size() >= kRememberedKeys && !map.count(key)) {
        std::erase_if(map, [&](const auto& entry) { return entry.second.empty() || now - entry.second.back() >= kWindow; });
        if (map.size() >= kRememberedKeys) map.clear();
    }
    Times& t = map[key];
    t.push_back(now);
    // Only the recent count matters, and it stops mattering past the longest wait.
    while (t.size() > 64) t.pop_front();
}

std::chrono::milliseconds SignInThrottle::delayFor(const std::string& login, const std::string& address,
                                                   Clock::time_point now) {
    std::lock_guard lk(m_);
    std::size_t n = recent(byLogin_, login, now);
    if (!address.empty()) n = std::max(n, recent(byAddress_, address, now));
    if (n < kFreeAttempts) return std::chrono::milliseconds(0);
    const std::size_t doublings = std::min<std::size_t>(n - kFreeAttempts, 5);
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(1) * (1 << doublings), kLongestWait);
}

void SignInThrottle::failed(const std::string& login, const std::string& address, Clock::time_point now) {
    std::lock_guard lk(m_);
    note(byLogin_, login, now);
    if (!address.empty()) note(byAddress_, address, now);
}

void SignInThrottle::succeeded(const std::string& login, const std::string& address) {
    std::lock_guard lk(m_);
    byLogin_.erase(login);
    if (!address.empty()) byAddress_.erase(address);
}

}  // namespace shell
