#include "server/session_manager.h"

#include <algorithm>

#include <arpa/inet.h>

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

std::string clientNetwork(const std::string& address) {
    std::string a = address;
    if (a.rfind("::ffff:", 0) == 0 && a.find('.') != std::string::npos) a.erase(0, 7);
    unsigned char b[16];
    if (inet_pton(AF_INET, a.c_str(), b) == 1)
        return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + ".0/24";
    if (inet_pton(AF_INET6, a.c_str(), b) == 1) {
        static const char hex[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < 8; ++i) {
            out += hex[b[i] >> 4];
            out += hex[b[i] & 15];
            if (i % 2 == 1) out += ':';
        }
        return out + ":/64";
    }
    return address;
}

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
        if (stopping_) return {};
        // No new session could sign in: the page says so, and the sessions there are kept. A
        // signed-in browser reloading gives its own place back first.
        const std::size_t freed = previous && signedIn_.count(previous.get()) ? 1 : 0;
        if (signedIn_.size() - freed >= limits_.maxSignedIn) return {Start::Busy, nullptr};
    }
    if (previous) previous->requestEnd(EndReason::Reload);
    std::vector<std::shared_ptr<Session>> displaced;
    std::shared_ptr<Session> session;
    {
        std::lock_guard lk(m_);
        if (stopping_) return {};
        const auto now = Session::Clock::now();
        const auto displace = [&](Session* victim) {
            if (const auto it = live_.find(victim->id()); it != live_.end()) displaced.push_back(it->second);
            forgetUnsigned(victim);
        };
        // Room among this address's pages not signed in, then among all of them.
        bool room = true;
        if (const auto it = unsignedByAddress_.find(address);
            it != unsignedByAddress_.end() && it->second.size() >= std::max<std::size_t>(limits_.unsignedPerAddress, 1)) {
            std::vector<Session*> mine = it->second;
            while (room && mine.size() >= std::max<std::size_t>(limits_.unsignedPerAddress, 1)) {
                Session* victim = victimAmong(mine, now);
                if (!victim) room = false;
                else {
                    std::erase(mine, victim);
                    displace(victim);
                }
            }
        }
        while (room && unsignedTotal_ >= std::max<std::size_t>(limits_.maxUnsigned, 1)) {
            Session* victim = fairVictim(address, now);
            if (!victim) room = false;
            else displace(victim);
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
    session->arm(std::move(previous), [this](Session& s, EndReason r) { onEnd(s, r); });
    return {Start::Started, session};
}

bool SessionManager::mayGiveWay(const Session::Activity& a, Session::Clock::time_point now) const {
    if (!a.started) return true;
    if (a.inFlight) return false;
    // Someone is at the page: it sent an event or a keep-alive after its first event, lately.
    return !(a.engaged && now - a.lastSeen < times_.recentActivity);
}

Session* SessionManager::victimAmong(const std::vector<Session*>& pages, Session::Clock::time_point now) const {
    // `pages` is oldest first: one that has not sent its first event for a while goes first, else
    // the oldest nobody is at (a page loading just now is one of those, by its age: preferred,
    // many pages loading at once would end each other before their first event).
    Session* oldest = nullptr;
    for (Session* s : pages) {
        const Session::Activity a = s->activity();
        if (!a.started && now - s->created() >= std::chrono::seconds(2)) return s;
        if (!oldest && mayGiveWay(a, now)) oldest = s;
    }
    return oldest;
}

Session* SessionManager::fairVictim(const std::string& newcomer, Session::Clock::time_point now) const {
    struct Network {
        std::size_t pages = 0;
        Session::Clock::time_point oldest = Session::Clock::time_point::max();
        std::vector<const std::vector<Session*>*> addresses;
    };
    std::unordered_map<std::string, Network> networks;
    for (const auto& [address, pages] : unsignedByAddress_) {
        if (pages.empty()) continue;
        Network& n = networks[clientNetwork(address)];
        n.pages += pages.size();
        n.oldest = std::min(n.oldest, pages.front()->created());
        n.addresses.push_back(&pages);
    }
    // The newcomer's network as it would be with the new page.
    const std::string home = clientNetwork(newcomer);
    const std::size_t homePages = networks[home].pages + 1;
    networks[home].pages = homePages;
    std::vector<Network*> order;
    for (auto& [key, n] : networks)
        if (!n.addresses.empty() && n.pages >= homePages) order.push_back(&n);
    // The network holding the most pages first, then the one holding the oldest page.
    std::sort(order.begin(), order.end(), [](const Network* a, const Network* b) {
        return a->pages != b->pages ? a->pages > b->pages : a->oldest < b->oldest;
    });
    for (Network* n : order) {
        std::sort(n->addresses.begin(), n->addresses.end(), [](const auto* a, const auto* b) {
            return a->size() != b->size() ? a->size() > b->size() : a->front()->created() < b->front()->created();
        });
        for (const auto* pages : n->addresses)
            if (Session* v = victimAmong(*pages, now)) return v;
    }
    // Every page of those is in use: a network holding more pages than the newcomer's would still
    // gives up its oldest, so that pages claimed busy by the thousand cannot shut others out.
    for (Network* n : order) {
        if (n->pages <= homePages) break;
        Session* oldest = nullptr;
        for (const auto* pages : n->addresses)
            for (Session* s : *pages)
                if (!s->activity().inFlight && (!oldest || s->created() < oldest->created())) oldest = s;
        if (oldest) return oldest;
    }
    return nullptr;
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
    if (it == live_.end() || it->second.get() != &session) return;
    // A page at rest, or one that never sent an event, has nothing left to run or join: it goes
    // with its caller's hold on it, not a second later (a flood ends thousands a second).
    if (!session.finished() || session.hasThread()) retired_.push_back(std::move(it->second));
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

std::size_t SessionManager::atRestCount() const {
    std::lock_guard lk(m_);
    return static_cast<std::size_t>(
        std::count_if(live_.begin(), live_.end(), [](const auto& entry) { return entry.second->atRest(); }));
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
