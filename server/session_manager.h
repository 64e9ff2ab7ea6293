#pragma once
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/session.h"

namespace server {

// How many sessions one client, and the process, may hold.
// A new page past a client address's cap on pages not signed in ends one of that address's: a
// page that has sent no event for 2 s since it loaded first, else its oldest one that nobody is at (none being handled,
// nothing sent after its first event within SessionTimes::recentActivity); else it gets the busy
// page. Past the process's cap, the network (IPv4 /24, IPv6 /64) holding the most such pages, and
// in it the address holding the most, gives up its oldest one that nobody is at, so a page from
// a network with few pages always gets in; when all of those are in use, a network holding more
// pages than the newcomer's gives up its oldest all the same.
struct SessionLimits {
    // Sessions not signed in per client address.
    std::size_t unsignedPerAddress = 30;
    // Sessions not signed in of the whole process.
    std::size_t maxUnsigned = 1000;
    // Signed-in sessions of the whole process; beyond it new pages get the busy page.
    std::size_t maxSignedIn = 2000;
    // Signed-in sessions of one account (SessionModule::accountKey); a new sign-in beyond it
    // ends that account's session idle longest.
    std::size_t perAccount = 20;
};

// The network of a client address that the caps on pages not signed in weigh together: an
// IPv4 /24 ("192.0.2.0/24"), an IPv6 /64; another text (no address) stands for itself.
std::string clientNetwork(const std::string& address);

// The live sessions by id, and the platform's clean-up: time-outs, abandoned sessions, and the
// joining of finished session threads. A new session has no thread until its page's first event.
class SessionManager {
public:
    SessionManager(std::filesystem::path cacheRoot, SessionHooks hooks, SessionTimes times,
                   std::chrono::milliseconds checkEvery = std::chrono::seconds(1), SessionLimits limits = {});
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    struct Start {
        enum Outcome { Started, Busy, Stopping } outcome = Stopping;
        std::shared_ptr<Session> session;
    };
    // Ends the session named `previousId` (the browser's cookie), if it lives, and starts a new
    // one for the browser at `address`. Busy when the signed-in sessions fill the process.
    Start startSession(std::string_view previousId, const std::string& address = {});
    std::shared_ptr<Session> find(std::string_view id) const;
    // Ends every session and waits (up to `limit`) for their threads to finish; returns how many
    // did not finish in time (handlers stuck in a long call), whose threads are left behind.
    std::size_t endAll(std::chrono::milliseconds limit);
    std::size_t size() const;
    std::size_t signedInCount() const;
    // Sessions at rest (Session::atRest).
    std::size_t atRestCount() const;
    // Sessions not signed in that `address` holds, and in all.
    std::size_t unsignedCount(const std::string& address) const;
    std::size_t unsignedCount() const;
    const SessionHooks& hooks() const { return *hooks_; }

private:
    void onEnd(Session& session, EndReason reason);
    // Under m_: whether a page not signed in may end to make room for a new one.
    bool mayGiveWay(const Session::Activity& a, Session::Clock::time_point now) const;
    // Under m_: the page of one address's (oldest first) to end for a new page, or null.
    Session* victimAmong(const std::vector<Session*>& pages, Session::Clock::time_point now) const;
    // Under m_: the page to end for a new one from `newcomer` past the process's cap, or null.
    Session* fairVictim(const std::string& newcomer, Session::Clock::time_point now) const;
    void forgetUnsigned(Session* session);
    bool admitSignedIn(Session& session);
    void cleanUpLoop();
    void joinFinished();

    const std::filesystem::path cacheRoot_;
    const std::shared_ptr<const SessionHooks> hooks_;
    const SessionTimes times_;
    const std::chrono::milliseconds checkEvery_;
    const SessionLimits limits_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::unordered_map<std::string, std::shared_ptr<Session>> live_;
    // Sessions not signed in, oldest first, by address.
    std::unordered_map<std::string, std::vector<Session*>> unsignedByAddress_;
    std::size_t unsignedTotal_ = 0;
    // Signed-in sessions with their account, and each account's sessions.
    std::unordered_map<Session*, std::string> signedIn_;
    std::unordered_map<std::string, std::vector<Session*>> byAccount_;
    std::vector<std::shared_ptr<Session>> retired_;
    bool stopping_ = false;
    std::thread cleaner_;
};

}  // namespace server
