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
#include <vector>

#include "server/session.h"

namespace server {

// The live sessions by id, and the platform's clean-up: time-outs, abandoned sessions, and the
// joining of finished session threads.
class SessionManager {
public:
    SessionManager(std::filesystem::path cacheRoot, SessionHooks hooks, SessionTimes times,
                   std::chrono::milliseconds checkEvery = std::chrono::seconds(1));
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Ends the session named `previousId` (the browser's cookie), if it lives, and starts a new
    // one; nullptr while the server is stopping.
    std::shared_ptr<Session> startSession(std::string_view previousId);
    std::shared_ptr<Session> find(std::string_view id) const;
    // Ends every session and waits (up to `limit`) for their threads to finish; returns how many
    // did not finish in time (handlers stuck in a long call), whose threads are left behind.
    std::size_t endAll(std::chrono::milliseconds limit);
    std::size_t size() const;
    const SessionHooks& hooks() const { return *hooks_; }

private:
    void onEnd(Session& session, EndReason reason);
    void cleanUpLoop();
    void joinFinished();

    const std::filesystem::path cacheRoot_;
    const std::shared_ptr<const SessionHooks> hooks_;
    const SessionTimes times_;
    const std::chrono::milliseconds checkEvery_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::unordered_map<std::string, std::shared_ptr<Session>> live_;
    std::vector<std::shared_ptr<Session>> retired_;
    bool stopping_ = false;
    std::thread cleaner_;
};

}  // namespace server
