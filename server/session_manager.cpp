#include "server/session_manager.h"

#include "server/random.h"

namespace server {

SessionManager::SessionManager(std::filesystem::path cacheRoot, SessionHooks hooks, SessionTimes times,
                               std::chrono::milliseconds checkEvery)
    : cacheRoot_(std::move(cacheRoot)), hooks_(std::make_shared<const SessionHooks>(std::move(hooks))), times_(times), checkEvery_(checkEvery) {
    cleaner_ = std::thread([this] { cleanUpLoop(); });
}

SessionManager::~SessionManager() {
    endAll(std::chrono::seconds(10));
    {
        std::lock_guard lk(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (cleaner_.joinable()) cleaner_.join();
}

std::shared_ptr<Session> SessionManager::startSession(std::string_view previousId) {
    std::shared_ptr<Session> previous = previousId.empty() ? nullptr : find(previousId);
    if (previous) previous->requestEnd(EndReason::Reload);
    // The id is the cookie's secret; the cache folder gets a name of its own.
    auto session = std::make_shared<Session>(randomHex(16), randomHex(16), cacheRoot_ / randomHex(8), hooks_, times_);
    {
        std::lock_guard lk(m_);
        if (stopping_) return nullptr;
        live_.emplace(session->id(), session);
    }
    session->start(std::move(previous), [this](Session& s, EndReason r) { onEnd(s, r); });
    return session;
}

std::shared_ptr<Session> SessionManager::find(std::string_view id) const {
    if (id.empty()) return nullptr;
    std::lock_guard lk(m_);
    const auto it = live_.find(std::string(id));
    return it == live_.end() ? nullptr : it->second;
}

void SessionManager::onEnd(Session& session, EndReason) {
    std::lock_guard lk(m_);
    const auto it = live_.find(session.id());
    if (it == live_.end() || it->second.get() != &session) return;
    retired_.push_back(std::move(it->second));
    live_.erase(it);
}

std::size_t SessionManager::size() const {
    std::lock_guard lk(m_);
    return live_.size();
}

void SessionManager::cleanUpLoop() {
    std::unique_lock lk(m_);
    while (!stopping_) {
        cv_.wait_for(lk, checkEvery_);
        if (stopping_) break;
        std::vector<std::shared_ptr<Session>> sessions;
        sessions.reserve(live_.size());
        for (const auto& [id, s] : live_) sessions.push_back(s);
        lk.unlock();
        const auto now = Session::Clock::now();
        for (const auto& s : sessions)
            if (const auto reason = s->check(now)) s->requestEnd(*reason);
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
        stopping_ = true;
        for (const auto& [id, s] : live_) sessions.push_back(s);
    }
    for (const auto& s : sessions) s->requestEnd(EndReason::Shutdown);
    sessions.clear();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::shared_ptr<Session>> retired;
    {
        std::lock_guard lk(m_);
        retired.swap(retired_);
    }
    std::size_t stuck = 0;
    for (auto& s : retired) {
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
