#include "session/password.h"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "config/cores.h"
#include "server/session.h"
#include "server/user_error.h"

namespace session {
namespace {

constexpr unsigned long long kPasses = 2;
constexpr std::size_t kMemory = 19 * 1024 * 1024;
// Attempts waiting for a free core beyond those being hashed, in all and per client address;
// more are refused at once.
constexpr std::size_t kQueuePerWorker = 32;
constexpr std::size_t kQueuePerAddress = 8;

void initSodium() {
    static const int ok = sodium_init();
    if (ok < 0) throw std::runtime_error("libsodium não pôde ser iniciada");
}

// The process's hashing threads. Made once and never destroyed: a hash asked for while the
// process ends must not meet a pool being torn down. Waiting hashes queue by client address and
// are taken from the addresses in turn, so one client's flood of attempts cannot make another's
// sign-in wait behind all of it.
class HashPool {
public:
    static HashPool& instance() {
        static HashPool* pool = new HashPool(config::usableCores());
        return *pool;
    }

    // Runs `work` on a pool thread and waits for it; throws UserError when too many wait.
    template <class R>
    R run(std::function<R()> work) {
        const server::Session* session = server::Session::currentOrNull();
        const std::string key = session ? session->address() : std::string();
        std::packaged_task<R()> task(std::move(work));
        std::future<R> result = task.get_future();
        {
            std::lock_guard lk(m_);
            auto& mine = queues_[key];
            if (waiting_ >= limit_ || mine.size() >= kQueuePerAddress) {
                if (mine.empty()) queues_.erase(key);
                throw server::UserError("Servidor ocupado: muitas tentativas de entrada ao mesmo tempo. Tente "
                                        "novamente em instantes.");
            }
            if (mine.empty()) turns_.push_back(key);
            mine.emplace_back([t = std::make_shared<std::packaged_task<R()>>(std::move(task))] { (*t)(); });
            ++waiting_;
        }
        cv_.notify_one();
        return result.get();
    }

private:
    explicit HashPool(unsigned workers) : limit_(workers * kQueuePerWorker) {
        for (unsigned i = 0; i < workers; ++i) std::thread([this] { loop(); }).detach();
    }

    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lk(m_);
                cv_.wait(lk, [&] { return !turns_.empty(); });
                const std::string key = std::move(turns_.front());
                turns_.pop_front();
                auto it = queues_.find(key);
                job = std::move(it->second.front());
                it->second.pop_front();
                if (it->second.empty()) queues_.erase(it);
                else turns_.push_back(key);
                --waiting_;
            }
            job();
        }
    }

    const std::size_t limit_;
    std::mutex m_;
    std::condition_variable cv_;
    std::unordered_map<std::string, std::deque<std::function<void()>>> queues_;  // by client address
    std::deque<std::string> turns_;  // addresses with waiting hashes, in the order they are served
    std::size_t waiting_ = 0;
};

std::string hashNow(const std::string& password) {
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), kPasses, kMemory, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("Sem memória para calcular o hash da senha");
    return out;
}

// A hash of a password nobody knows, at today's cost: what verifyNothing checks against.
const std::string& nobodysHash() {
    static const std::string hash = hashPassword(randomPassword(24));
    return hash;
}

}  // namespace

std::string hashPassword(const std::string& password) {
    return HashPool::instance().run<std::string>([&] { return hashNow(password); });
}

bool isPasswordHash(const std::string& stored) { return stored.rfind("$argon2id$", 0) == 0; }

bool verifyPassword(const std::string& password, const std::string& stored) {
    if (!isPasswordHash(stored)) return false;
    initSodium();
    return HashPool::instance().run<bool>(
        [&] { return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0; });
}

bool needsRehash(const std::string& stored) {
    if (!isPasswordHash(stored)) return true;
    initSodium();
    return crypto_pwhash_str_needs_rehash(stored.c_str(), kPasses, kMemory) != 0;
}

void verifyNothing(const std::string& password) { verifyPassword(password, nobodysHash()); }

std::string newPasswordProblem(const std::string& password, unsigned minimumLength) {
    std::size_t characters = 0;
    for (unsigned char c : password) characters += (c & 0xC0) != 0x80;  // UTF-8: count the lead bytes
    if (characters >= minimumLength) return {};
    return "A senha deve ter pelo menos " + std::to_string(minimumLength) + " caracteres.";
}

std::string randomPassword(std::size_t length) {
    initSodium();
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
    return out;
}

}  // namespace session
