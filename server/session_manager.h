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
struct SessionLimits {
    // Sessions not signed in per client address; a new one beyond this ends that address's
    // oldest such session (signed-in sessions never give way).
    std::size_t unsignedPerAddress = 30;
    // Signed-in sessions of the whole process; beyond it new pages get the busy page.
    std::size_t maxSignedIn = 2000;
};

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
    // Sessions not signed in that `address` holds.
    std::size_t unsignedCount(const std::string& address) const;
    const SessionHooks& hooks() const { return *hooks_; }

private:
    void onEnd(Session& session, EndReason reason);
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
    std::unordered_set<Session*> signedIn_;
    std::vector<std::shared_ptr<Session>> retired_;
    bool stopping_ = false;
    std::thread cleaner_;
};

}  // namespace server
