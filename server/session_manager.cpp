/*
 * Admits, tracks and ends browser sessions, with the shared state under one mutex, m_. A session
 * starts in live_ and the unsigned lists, moves to signedIn_ (and byAccount_ when it has an
 * account key) through the admission hook, and on its end passes from live_ to retired_, from
 * where the cleaner thread or endAll joins it. The lists hold raw pointers; live_ and retired_
 * hold the owning ones. m_ is not recursive and onEnd takes it, so victims are picked under the
 * lock but requestEnd is called after its release.
 */
#include "server/session_manager.h"

#include <algorithm>

#include "server/random.h"

namespace server {

namespace {

// Replaces whatever admitSignedIn the caller's hooks carried, so that the manager alone decides on
// sign-ins.
SessionHooks withAdmission(SessionHooks hooks, std::function<bool(Session&)> admit) {
    hooks.admitSignedIn = std::move(admit);
    return hooks;
}

}  // namespace

SessionManager::SessionManager(std::filesystem::path cacheRoot, SessionHooks hooks, SessionTimes times,
                               std::chrono::milliseconds checkEvery, SessionLimits limits)
    : cacheRoot_(std::move(cacheRoot)),
      hooks_(std::make_shared<const SessionHooks>(
          withAdmission(std::move(hooks), [this](Session& s) { return admitSignedIn(s); }))),
      times_(times),
      checkEvery_(checkEvery),
      limits_(limits) {
    // Started in the body, when the members the loop reads are initialised.
    cleaner_ = std::thread([this] { cleanUpLoop(); });
}

SessionManager::~SessionManager() {
    endAll(std::chrono::seconds(10));
    {
        std::lock_guard lk(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    // The cleaner uses m_, live_ and retired_, so it must have returned before they are destroyed.
    if (cleaner_.joinable()) cleaner_.join();
}

SessionManager::Start SessionManager::startSession(std::string_view previousId, const std::string& address) {
    std::shared_ptr<Session> previous = previousId.empty() ? nullptr : find(previousId);
    {
        std::lock_guard lk(m_);
        // An empty Start carries the default outcome Stopping and no session.
        if (stopping_) return {};
        // No new session could sign in: the page says so, and the sessions there are kept. A
        // signed-in browser reloading gives its own place back first.
        const std::size_t freed = previous && signedIn_.count(previous.get()) ? 1 : 0;
        // With 2000 signed in and a cap of 2000, a signed-in browser reloading counts as 1999 and
        // passes; a stranger is told Busy.
        if (signedIn_.size() - freed >= limits_.maxSignedIn) return {Start::Busy, nullptr};
    }
    if (previous) previous->requestEnd(EndReason::Reload);
    std::vector<std::shared_ptr<Session>> displaced;
    std::shared_ptr<Session> session;
    {
        std::lock_guard lk(m_);
        // The lock was released in between, so endAll may have run; a session added now would be
        // missing from its list.
        if (stopping_) return {};
        const auto now = Session::Clock::now();
        // Room among this address's pages not signed in, then among all of them (oldest first,
        // so that among equals the oldest page goes).
        const auto makeRoom = [&](std::vector<Session*> among, std::size_t cap) {
            // Works on a copy, since forgetUnsigned edits the list it came from. The loop leaves
            // at most cap - 1 pages: of 30 with a cap of 30, one goes and the new page makes 30
            // again. A cap of 0 counts as 1, else even an empty list would be asked for a victim.
            cap = std::max<std::size_t>(cap, 1);
            while (among.size() >= cap) {
                Session* victim = unsignedVictim(among, now);
                if (!victim) return false;
                std::erase(among, victim);
                if (const auto it = live_.find(victim->id()); it != live_.end()) displaced.push_back(it->second);
                // Uncounted now rather than in onEnd, so the totals are right for the page added
                // below; onEnd later finds nothing left to remove.
                forgetUnsigned(victim);
            }
            return true;
        };
        bool room = true;
        if (const auto it = unsignedByAddress_.find(address);
            it != unsignedByAddress_.end() && it->second.size() >= limits_.unsignedPerAddress)
            room = makeRoom(it->second, limits_.unsignedPerAddress);
        if (room && unsignedTotal_ >= std::max<std::size_t>(limits_.maxUnsigned, 1)) {
            std::vector<Session*> all;
            all.reserve(unsignedTotal_);
            for (const auto& [a, list] : unsignedByAddress_) all.insert(all.end(), list.begin(), list.end());
            // The map yields addresses in no set order, so the merged list is sorted to be oldest
            // first, as unsignedVictim expects.
            std::sort(all.begin(), all.end(), [](Session* a, Session* b) { return a->created() < b->created(); });
            room = makeRoom(std::move(all), limits_.maxUnsigned);
        }
        if (room) {
            // The id is the cookie's secret; the cache folder gets a name of its own.
            session = std::make_shared<Session>(randomHex(16), randomHex(16), cacheRoot_ / randomHex(8), hooks_, times_,
                                                address);
            // Pictures are kept once for every session, beside their folders.
            session->setPictureFolder(cacheRoot_ / "pictures");
            live_.emplace(session->id(), session);
            unsignedByAddress_[address].push_back(session.get());
            ++unsignedTotal_;
        }
    }
    for (auto& s : displaced) s->requestEnd(EndReason::Displaced);
    if (!session) return {Start::Busy, nullptr};
    // Armed after the entry in live_ exists and with m_ free, because the callback leads to onEnd,
    // which locks m_ and looks the session up.
    session->arm(std::move(previous), [this](Session& s, EndReason r) { onEnd(s, r); });
    return {Start::Started, session};
}

Session* SessionManager::unsignedVictim(const std::vector<Session*>& among, Session::Clock::time_point now) const {
    // `among` is oldest first: a page that never sent an event goes first, then the one whose
    // last request lies furthest back, unless that was recent.
    Session* idle = nullptr;
    Session::Clock::time_point idleSince{};
    for (Session* s : among) {
        const Session::Activity a = s->activity();
        if (!a.started) return s;
        // Were recentActivity 10 s, pages last seen 5, 40 and 60 s ago would give the third; with
        // all three inside 10 s the result is null.
        if (a.inFlight || now - a.lastSeen < times_.recentActivity) continue;
        if (!idle || a.lastSeen < idleSince) {
            idle = s;
            idleSince = a.lastSeen;
        }
    }
    return idle;
}

// Needs m_ held. Calling it again for the same session is harmless: the total falls by the number
// of entries really erased, then 0. Empty lists are dropped so that old addresses do not pile up.
void SessionManager::forgetUnsigned(Session* session) {
    const auto it = unsignedByAddress_.find(session->address());
    if (it == unsignedByAddress_.end()) return;
    const auto before = it->second.size();
    std::erase(it->second, session);
    unsignedTotal_ -= before - it->second.size();
    if (it->second.empty()) unsignedByAddress_.erase(it);
}

bool SessionManager::admitSignedIn(Session& session) {
    // The module is application code, so it is asked before m_ is taken; a call from it back into
    // the manager would otherwise deadlock.
    const std::string account = session.module() ? session.module()->accountKey() : std::string();
    std::shared_ptr<Session> replaced;
    {
        std::lock_guard lk(m_);
        if (signedIn_.size() >= limits_.maxSignedIn) return false;
        if (!account.empty()) {
            auto& mine = byAccount_[account];
            if (mine.size() >= std::max<std::size_t>(limits_.perAccount, 1)) {
                // The account's session idle longest gives way (one handling an event last).
                Session* victim = nullptr;
                Session::Activity chosen;
                for (Session* s : mine) {
                    const Session::Activity a = s->activity();
                    // A session at rest beats one handling an event, whatever their times; between
                    // equals the older lastActivity wins. With one in flight since 9:50 and one at
                    // rest since 10:00, the second is chosen.
                    if (!victim || (chosen.inFlight && !a.inFlight) ||
                        (chosen.inFlight == a.inFlight && a.lastActivity < chosen.lastActivity)) {
                        victim = s;
                        chosen = a;
                    }
                }
                std::erase(mine, victim);
                // Out of both account lists at once, so the counts hold for the newcomer; the
                // victim's own onEnd then finds no entry here.
                signedIn_.erase(victim);
                if (const auto it = live_.find(victim->id()); it != live_.end()) replaced = it->second;
            }
            mine.push_back(&session);
        }
        // The account is kept with the session, so onEnd finds the right list even if accountKey
        // answers differently by then. An empty one has no list in byAccount_.
        signedIn_.emplace(&session, account);
        forgetUnsigned(&session);
    }
    if (replaced) replaced->requestEnd(EndReason::Replaced);
    return true;
}

std::shared_ptr<Session> SessionManager::find(std::string_view id) const {
    if (id.empty()) return nullptr;
    std::lock_guard lk(m_);
    const auto it = live_.find(std::string(id));
    return it == live_.end() ? nullptr : it->second;
}

// Undoes whichever registration the session still has, signed in or not, then hands it over for
// joining.
void SessionManager::onEnd(Session& session, EndReason) {
    std::lock_guard lk(m_);
    if (const auto it = signedIn_.find(&session); it != signedIn_.end()) {
        if (const auto acc = byAccount_.find(it->second); acc != byAccount_.end()) {
            std::erase(acc->second, &session);
            if (acc->second.empty()) byAccount_.erase(acc);
        }
        signedIn_.erase(it);
    }
    forgetUnsigned(&session);
    const auto it = live_.find(session.id());
    // A second call for the same session stops here, so it is not put into retired_ twice.
    if (it == live_.end() || it->second.get() != &session) return;
    // Moved, not dropped: its thread still has to be joined, which joinFinished or endAll does.
    retired_.push_back(std::move(it->second));
    live_.erase(it);
}

std::size_t SessionManager::size() const {
    std::lock_guard lk(m_);
    return live_.size();
}

std::size_t SessionManager::signedInCount() const {
    std::lock_guard lk(m_);
    return signedIn_.size();
}

std::size_t SessionManager::unsignedCount() const {
    std::lock_guard lk(m_);
    return unsignedTotal_;
}

std::size_t SessionManager::unsignedCount(const std::string& address) const {
    std::lock_guard lk(m_);
    // Looked up with find, as operator[] would add an empty list for an unknown address.
    const auto it = unsignedByAddress_.find(address);
    return it == unsignedByAddress_.end() ? 0 : it->second.size();
}

void SessionManager::cleanUpLoop() {
    std::unique_lock lk(m_);
    while (!stopping_) {
        // Waits without a predicate: a spurious wake-up only brings the next round forward, and
        // stopping_ is tested right after.
        cv_.wait_for(lk, checkEvery_);
        if (stopping_) break;
        std::vector<std::shared_ptr<Session>> sessions;
        sessions.reserve(live_.size());
        // Copies of the pointers keep the sessions alive while they are checked without m_.
        for (const auto& [id, s] : live_) sessions.push_back(s);
        lk.unlock();
        const auto now = Session::Clock::now();
        for (const auto& s : sessions)
            if (const auto reason = s->check(now)) s->requestEnd(*reason);
        // Emptied before m_ is locked again: left to the end of the loop body, a last reference
        // would destroy its session under the lock.
        sessions.clear();
        joinFinished();
        lk.lock();
    }
}

void SessionManager::joinFinished() {
    std::vector<std::shared_ptr<Session>> done;
    {
        std::lock_guard lk(m_);
        for (auto it = retired_.begin(); it != retired_.end();) {
            // Unfinished sessions stay for a later round, so the cleaner does not wait on a busy
            // handler.
            if ((*it)->finished()) {
                done.push_back(std::move(*it));
                it = retired_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& s : done) s->joinThread();
}

std::size_t SessionManager::endAll(std::chrono::milliseconds limit) {
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lk(m_);
        // Set under the same lock as the copy below: startSession tests it under m_ before adding,
        // so no session slips in afterwards.
        stopping_ = true;
        for (const auto& [id, s] : live_) sessions.push_back(s);
    }
    for (const auto& s : sessions) s->requestEnd(EndReason::Shutdown);
    sessions.clear();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::shared_ptr<Session>> retired;
    {
        std::lock_guard lk(m_);
        // Taking the whole list keeps the cleaner from joining the same threads.
        retired.swap(retired_);
    }
    std::size_t stuck = 0;
    for (auto& s : retired) {
        // One deadline for all: of a 10 s limit, if the first session takes 7 s the next has 3 s,
        // and once it has passed the wait is 0, not negative.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (s->waitFinished(std::max(left, std::chrono::milliseconds(0)))) {
            s->joinThread();
        } else {
            // A handler stuck in a long call: leave its thread (and the session it uses) behind.
            new std::shared_ptr<Session>(std::move(s));
            ++stuck;
        }
    }
    cv_.notify_all();
    return stuck;
}

}  // namespace server
