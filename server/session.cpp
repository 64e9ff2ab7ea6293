#include "server/session.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <atomic>

#include <fstream>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "db/connection.h"
#include "db/errors.h"
#include "db/transaction.h"
#include "server/compress.h"
#include "server/http.h"
#include "server/log.h"
#include "server/paths.h"
#include "server/random.h"
#include "server/ui/text.h"

namespace server {
namespace {
// Set for the length of threadMain(), so that program code finds its session without having it
// passed along.
thread_local Session* tlsCurrent = nullptr;
// Atomic because sessions may be constructed on several threads at once; the first one gets number
// 1.
std::atomic<std::uint64_t> nextLogNumber{1};

const char* reasonText(EndReason r) {
    switch (r) {
    case EndReason::Reload: return "página recarregada";
    case EndReason::Terminated: return "encerrada pelo programa";
    case EndReason::Timeout: return "tempo esgotado";
    case EndReason::Abandoned: return "abandonada";
    case EndReason::Shutdown: return "servidor encerrando";
    case EndReason::Fatal: return "erro";
    case EndReason::Displaced: return "substituída por uma sessão mais nova do mesmo endereço";
    case EndReason::Busy: return "limite de sessões atingido";
    case EndReason::Replaced: return "substituída por uma entrada mais nova do mesmo usuário";
    }
    return "";
}

// What a log line says of the event that failed: its kind and control.
std::string describeEvent(const Event& e) {
    if (!e.event.is_object()) return "evento vazio";
    std::string out = "evento " + typedPrefix(e.event.value("type", std::string("?")));
    if (e.event.contains("id") && e.event["id"].is_string()) out += " em " + typedPrefix(e.event["id"].get<std::string>());
    return out;
}

// Compact output. With error_handler_t::replace, text that is not valid UTF-8 gets replacement
// characters; the default handler would throw and the reply would be lost.
std::string dumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

constexpr const char* kBadRequestBody = "{\"error\":\"Requisição inválida.\"}";

// Server errors that speak of the program's statements or rights rather than of the data: a
// syntax error, an unknown table or column, a refused right. Their text is not for the user.
bool programDatabaseError(unsigned code) {
    switch (code) {
    case 1044: case 1045: case 1046: case 1049: case 1054: case 1064: case 1142: case 1143: case 1146:
    case 1149: case 1227: case 1370:
        return true;
    default:
        return false;
    }
}
// The Portuguese for server errors a user may meet whose text the server gives in English
// (Galera's own, and those its Portuguese messages lack), or none: null when the server's text
// (or the program's own, code 0) is Portuguese and may be shown.
const char* databaseMessage(unsigned code, const char* text) {
    switch (code) {
    case 1047:  // a Galera node without quorum, or still joining: "WSREP has not yet prepared node..."
        return "O banco de dados está se reorganizando; tente novamente em instantes.";
    case 1406: return "Um valor digitado é mais longo do que o campo aceita. Nada foi gravado.";
    case 1264: case 1690: return "Um número digitado está fora do intervalo que o campo aceita. Nada foi gravado.";
    case 1366: case 1292: case 1265: return "Um valor digitado não é válido para o seu campo. Nada foi gravado.";
    case 1364: return "Um campo obrigatório não foi preenchido. Nada foi gravado.";
    case 1451: case 1217: return "O registro é usado por outros registros e não pode ser excluído nem alterado.";
    case 1452: case 1216: return "O registro indicado não existe mais. Nada foi gravado.";
    case 1317: case 1927: return "O banco de dados interrompeu a operação; tente novamente em instantes.";
    case 4025: return "Um valor digitado não obedece às regras do banco de dados. Nada foi gravado.";
    default: break;
    }
    if (code == 0 && (!text || !*text)) return "Ocorreu um erro inesperado no banco de dados.";
    // Galera's texts carry its name, whatever the code.
    if (text && std::string_view(text).find("WSREP") != std::string_view::npos)
        return "O banco de dados está se reorganizando; tente novamente em instantes.";
    // A server error beyond those the server words in Portuguese.
    if ((code >= 1300 && code < 2000 && code != 1644) || code >= 3000)
        return "O banco de dados recusou a operação. Nada foi gravado.";
    return nullptr;
}

}  // namespace

std::string userMessage(const std::exception& e) {
    // Lost during its commit, the outcome not yet known: the program's own words say what to do.
    if (dynamic_cast<const db::CommitUnknown*>(&e)) return e.what();
    if (const auto* d = dynamic_cast<const db::Error*>(&e)) {
        const unsigned code = d->code();
        // 2000-2999: the client library's own failures (no server, lost connection, time-out).
        if (code == 2006 || code == 2013)
            return "O banco de dados não respondeu a tempo ou a conexão com ele caiu; a operação não foi concluída. "
                   "Tente novamente.";
        if (code >= 2000 && code < 3000)
            return "Não foi possível falar com o banco de dados. Tente novamente em instantes.";
        if (programDatabaseError(code)) return "O banco de dados recusou um comando do programa.";
        if (const char* text = databaseMessage(code, e.what())) return text;
        // The server's own message (one it words in Portuguese) or one the program wrote itself.
        return e.what();
    }
    if (dynamic_cast<const db::InvalidValue*>(&e) || dynamic_cast<const UserError*>(&e)) return e.what();
    return "Ocorreu um erro inesperado no servidor.";
}

// Members are initialised in the order the class declares them, whatever the order here:
// cacheFolder_ must be declared before pictureFolder_, hooksHolder_ before hooks_, and created_
// before the two times copied from it. No thread starts here.
Session::Session(std::string id, std::string token, std::filesystem::path cacheFolder,
                 std::shared_ptr<const SessionHooks> hooks, SessionTimes times, std::string address)
    : id_(std::move(id)),
      token_(std::move(token)),
      cacheFolder_(std::move(cacheFolder)),
      pictureFolder_(cacheFolder_ / "pictures"),
      hooksHolder_(std::move(hooks)),
      hooks_(*hooksHolder_),
      address_(std::move(address)),
      timeout_(times.timeout),
      abandonAfter_(times.abandonAfter),
      firstEventWithin_(times.firstEventWithin),
      unsignedIdle_(times.unsignedIdle),
      created_(Clock::now()),
      lastActivity_(created_),
      lastSeen_(created_),
      logNumber_(nextLogNumber++) {}

// Blocks until the session thread is done, so requestEnd() must have been called before: a thread
// still waiting for events would never return.
Session::~Session() { joinThread(); }

// Throws on a thread that runs no session; code that may run outside one uses currentOrNull().
Session& Session::current() {
    if (!tlsCurrent) throw std::logic_error("código de sessão fora da thread de uma sessão");
    return *tlsCurrent;
}

Session* Session::currentOrNull() { return tlsCurrent; }

// Ops keep their order and leave with the reply to the current event. Those added while no event
// is current are dropped, because nextEvent() empties the list when it takes an event.
void Session::addOp(Json op) { ops_.push_back(std::move(op)); }

// Gives the session its thread at once. started_ is set before the thread exists, so that a
// requestEnd() arriving in between leaves the clean-up to the thread.
void Session::start(std::shared_ptr<Session> predecessor, std::function<void(Session&, EndReason)> onEnd) {
    onEnd_ = std::move(onEnd);
    predecessor_ = std::move(predecessor);
    {
        std::lock_guard lk(m_);
        started_ = true;
    }
    startThread();
}

// Like start(), but the thread is made by submit() when the first event is accepted; until then
// the session costs none. armed_ is set last and under the lock, so whoever sees it also sees the
// two fields above.
void Session::arm(std::shared_ptr<Session> predecessor, std::function<void(Session&, EndReason)> onEnd) {
    onEnd_ = std::move(onEnd);
    predecessor_ = std::move(predecessor);
    std::lock_guard lk(m_);
    armed_ = true;
}

// threadMutex_ keeps the assignment of thread_ apart from a joinThread() on another thread. The
// predecessor moves into the lambda, so this object stops holding it.
void Session::startThread() {
    std::lock_guard lk(threadMutex_);
    thread_ = std::thread([this, p = std::move(predecessor_)]() mutable { threadMain(std::move(p)); });
}

bool Session::hasThread() {
    std::lock_guard lk(threadMutex_);
    return thread_.joinable();
}

void Session::joinThread() {
    std::lock_guard lk(threadMutex_);
    // A thread cannot join itself, so a call from the session's own thread returns without
    // waiting.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Session::threadMain(std::shared_ptr<Session> predecessor) {
    tlsCurrent = this;
    // The browser's previous session finishes before this one begins.
    if (predecessor) predecessor->waitFinished(std::chrono::seconds(10));
    predecessor.reset();

    // The module is made once the page first talks to the server, so that a failure to make it
    // can be answered with the error page.
    bool started = false;
    {
        std::unique_lock lk(m_);
        wake_.wait(lk, [&] { return ending_ || !queue_.empty(); });
        started = !ending_;
    }
    if (started) runCode(false);
    finish();
}

void Session::startFiber(bool replay) {
    loop_ = fibers::pickLoop();
    replaying_ = replay;
    fiber_ = std::make_unique<fibers::Fiber>([this] { fiberMain(); });
    {
        std::lock_guard lk(m_);
        onFiber_ = true;
    }
    fibers::post(loop_, [self = shared_from_this()] { self->runFiber(); });
}

void Session::runFiber() {
    if (!fiber_) return;
    tlsCurrent = this;
    setCurrentSessionModule(module_.get());
    if (module_) module_->onThread();
    fiber_->resume();
    // The shared thread keeps nothing of this session's.
    tlsCurrent = nullptr;
    setCurrentSessionModule(nullptr);
    db::setThreadActor(nullptr, nullptr);
    if (!fiber_->done()) return;
    fiber_.reset();
    bool handOver = false, rested = false, ended = false, woken = false;
    EndReason reason = EndReason::Shutdown;
    {
        std::lock_guard lk(m_);
        onFiber_ = false;
        parked_ = false;
        handOver = handOver_;
        if (toRest_) {
            toRest_ = false;
            rested = true;
            // Ended, or its next event came, while the code unwound.
            ended = ending_;
            woken = !ending_ && !queue_.empty();
            atRest_ = !ended && !woken;
            reason = endReason_;
        }
    }
    if (rested) {
        if (ended) {
            tlsCurrent = this;
            logInfo(std::string("sessão encerrada (") + reasonText(reason) + ")");
            finish();
        } else if (woken) {
            startFiber(true);
        }
        return;
    }
    if (!handOver) return;
    std::lock_guard lk(threadMutex_);
    thread_ = std::thread([this] { threadAfterLogin(); });
}

void Session::fiberMain() {
    // The browser's previous session finishes first (looked at now and then, without a thread).
    if (predecessor_) {
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (!predecessor_->finished() && Clock::now() < limit) {
            std::unique_lock lk(m_);
            waitForWake(lk, Clock::now() + std::chrono::milliseconds(10));
        }
    }
    predecessor_.reset();
    if (runCode(false) != CodeEnd::Ended) return;
    finish();
}

void Session::threadAfterLogin() {
    tlsCurrent = this;
    runCode(true);
    finish();
}

Session::CodeEnd Session::runCode(bool resumed) {
    std::string fatal, shown;
    bool fatalError = false;
    bool handOver = false;
    bool rest = false;
    try {
        if (!resumed && hooks_.createModule && !hooks_.moduleWhenAsked) module_ = hooks_.createModule();
        CurrentSessionModule guard(module_.get());
        if (resumed && module_) module_->onThread();
        if (!announced_) {
            announced_ = true;
            logInfo("sessão iniciada (endereço " + address_ + ")");
        }
        try {
            if (resumed) {
                inFrame(Event{}, [this] { afterLogin(); });
            } else if (replaying_) {
                // Woken from rest: the login screen as the first event showed it, then its event.
                Event ready;
                ready.seq = firstScreenSeq_;
                ready.event = Json{{"type", "ready"}};
                dispatch(ready);
            }
            runEventLoop([this] { return fiber_ && handOver_; });
            handOver = true;
        } catch (const SessionEnded&) {
            std::lock_guard lk(m_);
            rest = toRest_;
        } catch (const std::exception& e) {
            fatalError = true;
            fatal = e.what();
            shown = userMessage(e);
        } catch (...) {
            fatalError = true;
            fatal = "Erro desconhecido.";
        }
        if (!handOver) {
            // What the forms' destructors ask of the module makes none now.
            tearingDown_ = true;
            locals_.clear();
            module_.reset();
            tearingDown_ = false;
        }
    } catch (const SessionEnded&) {
    } catch (const std::exception& e) {
        fatalError = true;
        fatal = e.what();
        shown = userMessage(e);
    } catch (...) {
        fatalError = true;
        fatal = "Erro desconhecido.";
    }
    if (handOver) return CodeEnd::SignedIn;
    if (rest) {
        firstScreenShown_ = false;
        restAllowed_ = false;
        replaying_ = false;
        return CodeEnd::AtRest;
    }
    if (fatalError) {
        // The page tells the user in Portuguese and gives the ticket; the log has the details.
        const std::string ticket = logError("sessão terminada por erro: " + fatal);
        if (shown.empty()) shown = "Ocorreu um erro inesperado no servidor.";
        shown += " (ocorrência " + ticket + ")";
        finishWithPage(hooks_.errorPageUrl ? hooks_.errorPageUrl(shown) : hooks_.invalidPageUrl, EndReason::Fatal);
    }
    EndReason reason;
    {
        std::lock_guard lk(m_);
        reason = endReason_;
    }
    logInfo(std::string("sessão encerrada (") + reasonText(reason) + ")");
    return CodeEnd::Ended;
}

void Session::finish() {
    atReply_.clear();
    tearingDown_ = true;
    locals_.clear();
    module_.reset();
    std::error_code ec;
    std::filesystem::remove_all(cacheFolder_, ec);
    tlsCurrent = nullptr;
    {
        std::lock_guard lk(m_);
        finished_ = true;
    }
    finishedCv_.notify_all();
}

void Session::waitForWake(std::unique_lock<std::mutex>& lk, std::optional<Clock::time_point> until) {
    if (!onFiber_) {
        if (until) wake_.wait_until(lk, *until);
        else wake_.wait(lk);
        return;
    }
    parked_ = true;
    if (until) fibers::postAt(loop_, *until, [self = shared_from_this()] {
        std::lock_guard lk(self->m_);
        self->wakeFiber();
    });
    lk.unlock();
    fiber_->yield();
    lk.lock();
}

void Session::wakeFiber() {
    if (!onFiber_ || !parked_) return;
    parked_ = false;
    fibers::post(loop_, [self = shared_from_this()] { self->runFiber(); });
}

void Session::requireNoTransaction() {
    // Waiting for the user with a transaction open would hold its connection and row locks
    // for as long as the user takes: the code that does so is wrong.
    if (db::Transaction::openOnThisThread())
        throw std::logic_error("Espera pelo usuário com uma transação do banco de dados aberta.");
}

Event Session::nextEvent() {
    requireNoTransaction();
    if (terminateAsked_) {
        finishWithPage(hooks_.endPageUrl, EndReason::Terminated);
        throw SessionEnded{};
    }
    completeCurrent();
    if (replaying_) endReplay();
    std::unique_lock lk(m_);
    for (;;) {
        if (ending_) throw SessionEnded{};
        if (timeoutDue_) {
            timeoutDue_ = false;
            lk.unlock();
            runTimeoutHandler();
            lk.lock();
            continue;
        }
        if (!queue_.empty()) {
            Event e = std::move(queue_.front());
            queue_.pop_front();
            lk.unlock();
            restAllowed_ = false;
            current_ = true;
            currentSeq_ = e.seq;
            // A login screen shown again unlike the first time goes with this reply.
            ops_ = replayOps_.is_array() ? std::exchange(replayOps_, Json()) : Json::array();
            eventCookies_ = e.cookies;
            replyCookies_.clear();
            return e;
        }
        if (mayRest()) {
            // Its code unwinds as if the session ended; runFiber puts it at rest.
            toRest_ = true;
            throw SessionEnded{};
        }
        waitForWake(lk, std::nullopt);
    }
}

bool Session::mayRest() const {
    // Only what the first event did can be done again the same way: a login screen that holds
    // no module (made by its first use, a sign-in), on a fiber, with no other event since.
    return restAllowed_ && onFiber_ && !module_ && !signedIn_ && !terminateAsked_ && depth_ > 0;
}

void Session::endReplay() {
    replaying_ = false;
    if (listener_) listener_->beforeReply();
    Json ops = std::exchange(ops_, Json::array());
    if (std::hash<std::string>{}(dumpJson(Json{{"seq", firstScreenSeq_}, {"ops", ops}})) == firstReplyHash_) return;
    logError("a tela de entrada mostrada de novo difere da enviada ao navegador; ela vai com a resposta");
    replayOps_ = std::move(ops);
}

bool Session::atRest() const {
    std::lock_guard lk(m_);
    return atRest_;
}

// The condition is tested before each event, so one already true takes none. The last event's
// reply stays open and goes out at the next nextEvent(), with whatever the caller adds meanwhile.
void Session::runEventLoop(const std::function<bool()>& done) {
    while (!done()) {
        const Event e = nextEvent();
        dispatch(e);
    }
}

void Session::dispatch(const Event& event) {
    inFrame(event, [&] {
        const bool ready = event.event.is_object() && event.event.value("type", std::string()) == "ready";
        if (ready) {
            {
                std::lock_guard lk(m_);
                loaded_ = true;
                lastActivity_ = Clock::now();
            }
            if (!firstScreenShown_) {
                firstScreenShown_ = true;
                // What a page's first event shows may be shown again the same way after a rest.
                if (!replaying_ && fiber_ && event.seq == 1) {
                    restAllowed_ = true;
                    firstScreenSeq_ = event.seq;
                }
                if (hooks_.loginForm) hooks_.loginForm();
                // Signed in on a fiber: the rest runs on a thread of the session's own.
                if (fiber_) handOver_ = true;
                else afterLogin();
            }
        } else if (module_ && !module_->beforeEvent()) {
            terminate();
        } else if (hooks_.dispatch) {
            hooks_.dispatch(*this, event);
        }
    });
}

SessionModule* Session::moduleNow() {
    if (!module_ && hooks_.createModule && hooks_.moduleWhenAsked && !tearingDown_) {
        module_ = hooks_.createModule();
        setCurrentSessionModule(module_.get());
        if (module_) module_->onThread();
    }
    return module_.get();
}

void Session::afterLogin() {
    moduleNow();
    if (hooks_.loginForm) {
        // Signed in: the process holds a limited number of such sessions.
        if (hooks_.admitSignedIn && !hooks_.admitSignedIn(*this)) {
            finishWithPage(hooks_.busyPageUrl, EndReason::Busy);
            throw SessionEnded{};
        }
        std::lock_guard lk(m_);
        signedIn_ = true;
    }
    if (module_) module_->signedIn();
    if (hooks_.mainForm) hooks_.mainForm();
}

void Session::inFrame(const Event& event, const std::function<void()>& body) {
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(depth_);
    const int myDepth = depth_;
    try {
        body();
    } catch (const db::InvalidValue& e) {
        // The user's own mistake, already told in Portuguese.
        addOp({{"op", "alert"}, {"text", e.what()}});
    } catch (const UserError& e) {
        addOp({{"op", "alert"}, {"text", e.what()}});
    } catch (const nlohmann::json::exception& e) {
        // A body the page never sends (a value of the wrong kind): a plain refusal.
        logInfo("requisição malformada (" + describeEvent(event) + "): " + e.what());
        badRequest_ = true;
    } catch (const std::exception& e) {
        const std::string ticket = logError(describeEvent(event) + ": " + e.what());
        addOp({{"op", "alert"}, {"text", userMessage(e) + " (ocorrência " + ticket + ")"}});
    }
    if (listener_) listener_->frameEnded(myDepth);
}

void Session::atReply(std::function<void()> f) { atReply_.push_back(std::move(f)); }

void Session::completeCurrent() {
    if (!current_) return;
    for (auto& f : std::exchange(atReply_, {})) {
        try {
            f();
        } catch (const std::exception& e) {
            const std::string ticket = logError(std::string("antes da resposta: ") + e.what());
            addOp({{"op", "alert"}, {"text", userMessage(e) + " (ocorrência " + ticket + ")"}});
        }
    }
    if (listener_) listener_->beforeReply();
    current_ = false;
    const bool bad = std::exchange(badRequest_, false);
    const std::string body = bad ? std::string(kBadRequestBody) : dumpJson(Json{{"seq", currentSeq_}, {"ops", std::move(ops_)}});
    const auto kind = bad ? EventOutcome::BadRequest : EventOutcome::Reply;
    ops_ = Json::array();
    if (restAllowed_ && currentSeq_ == firstScreenSeq_) firstReplyHash_ = std::hash<std::string>{}(body);
    std::vector<std::string> cookies = std::exchange(replyCookies_, {});
    // A page not signed in keeps it compressed: such pages come by the thousand in a flood, and
    // the reply is most of what one at rest holds. Only a retried request reads it again.
    const bool pack = !signedIn_ && body.size() >= kCompressFrom;
    std::string kept = pack ? packText(body) : body;
    std::vector<EventCompletion> waiters;
    {
        std::lock_guard lk(m_);
        lastActivity_ = Clock::now();
        if (lastSeq_ == currentSeq_ && inFlight_) {
            keepReply(std::move(kept), pack, bad);
            inFlight_ = false;
            waiters.swap(waiters_);
        }
    }
    for (auto& w : waiters) w(EventOutcome{kind, body, false, cookies});
}

void Session::keepReply(std::string body, bool packed, bool bad) {
    // Assigned, the string would keep the capacity of the largest reply ever sent (an opened
    // screen's, tens of KB) for as long as the session lives.
    body.shrink_to_fit();
    lastReply_ = std::move(body);
    lastReplyPacked_ = packed;
    lastReplyBad_ = bad;
}

std::size_t Session::keptReplyBytes() const {
    std::lock_guard lk(m_);
    // The capacity, not the length, is what the kept reply costs in memory.
    return lastReply_.capacity();
}

void Session::finishWithPage(const std::string& url, EndReason reason) {
    if (listener_ && current_) listener_->beforeReply();
    Json ops = current_ ? std::move(ops_) : Json::array();
    ops_ = Json::array();
    current_ = false;
    badRequest_ = false;
    ops.push_back({{"op", "leave"}, {"url", url}});
    std::vector<EventCompletion> waiters;
    std::string body;
    {
        std::lock_guard lk(m_);
        body = dumpJson(Json{{"seq", lastSeq_}, {"ops", std::move(ops)}});
        if (inFlight_) {
            keepReply(body, false, false);
            inFlight_ = false;
            waiters.swap(waiters_);
        }
    }
    // The session is gone before the browser learns it, so that its next request finds it gone.
    requestEnd(reason);
    for (auto& w : waiters) w(EventOutcome{EventOutcome::Reply, body, true, {}});
}

// Asks the module whether the session may go on. A positive extendMs becomes the time-out from now
// on, for later waits too: 300000 gives five minutes without activity. Zero, a negative value, an
// exception or no module ends the session.
void Session::runTimeoutHandler() {
    int extendMs = 0;
    if (module_) {
        try {
            module_->onSessionTimeout(extendMs);
        } catch (const std::exception&) {
            extendMs = 0;
        }
    }
    if (extendMs > 0) {
        std::lock_guard lk(m_);
        timeout_ = std::chrono::milliseconds(extendMs);
        lastActivity_ = Clock::now();
        return;
    }
    requestEnd(EndReason::Timeout);
}

// Accepts 1 to 10 letters or digits and lowers their case, so "PDF" gives a name ending in ".pdf".
// This keeps separators and dots out of the name. The folder is made, but the file is left to the
// caller.
CacheFile Session::newCacheFile(std::string_view extension) {
    if (extension.empty() || extension.size() > 10)
        throw std::invalid_argument("Extensão de arquivo inválida: " + std::string(extension));
    std::string ext;
    for (char c : extension) {
        // The cast is needed because isalnum() is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            throw std::invalid_argument("Extensão de arquivo inválida: " + std::string(extension));
        ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::filesystem::create_directories(cacheFolder_);
    const std::string name = randomHex(16) + "." + ext;
    return CacheFile{cacheFolder_ / name, "/cache/" + name};
}

namespace {

// Writes each byte as two digits, high half first: 0x3f becomes "3f". The 16 bytes of MD5 give the
// 32 characters pictureUrl() expects of a digest.
std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 indisponível");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The picture kept under `digest` in `folder`, whatever its kind; empty when there is none.
std::string keptPicture(const std::filesystem::path& folder, const std::string& digest) {
    std::error_code ec;
    // Must list each extension ui::pictureExtension() can return; a picture kept under another
    // would not be found and would be loaded again.
    for (const char* ext : {"jpg", "png", "gif", "webp", "bmp", "bin"}) {
        const std::string name = digest + "." + ext;
        if (std::filesystem::is_regular_file(folder / name, ec)) return name;
    }
    return {};
}

}  // namespace

// Returns the address of the picture with this digest, calling load() only when no copy is kept.
// The result is empty for a malformed digest or when load() yields nothing.
std::string Session::pictureUrl(std::string_view digest, const std::function<std::string()>& load) {
    std::string key;
    for (char c : digest) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The digest becomes part of a file name, so only 32 hexadecimal digits pass.
    if (key.size() != 32 || key.find_first_not_of("0123456789abcdef") != std::string::npos) return {};
    if (std::string kept = keptPicture(pictureFolder_, key); !kept.empty()) return "/picture/" + kept;
    const std::string bytes = load();
    if (bytes.empty()) return {};
    // Named by what was read: a picture changed since its digest was listed gets its own name.
    key = md5Hex(bytes);
    // The bytes may differ from the digest asked for and already be kept under their own.
    if (std::string kept = keptPicture(pictureFolder_, key); !kept.empty()) return "/picture/" + kept;
    std::filesystem::create_directories(pictureFolder_);
    const std::string name = key + "." + ui::pictureExtension(bytes);
    // Written aside and renamed, so that another session never serves half a picture.
    const auto partial = pictureFolder_ / (randomHex(8) + ".part");
    {
        std::ofstream out(partial, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A failed open or write leaves the stream in error until here, so this one test covers
        // all three steps.
        if (!out.flush()) {
            std::error_code ec;
            std::filesystem::remove(partial, ec);
            throw std::runtime_error("Não foi possível gravar a imagem em " + pictureFolder_.string());
        }
    }
    // The block above has closed the file by now. Both names are in one folder, so the rename
    // moves no data.
    std::filesystem::rename(partial, pictureFolder_ / name);
    return "/picture/" + name;
}

// Copies the file into the session's cache folder and sends the page an op with the copy's
// address, so the original's path is not in it.
void Session::sendFile(const std::filesystem::path& path, const std::string& downloadName) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // Follows the rule of newCacheFile(), which throws on other extensions; a file with an unusual
    // one, or none, is copied as "bin".
    bool plain = !ext.empty() && ext.size() <= 10;
    for (char c : ext) plain = plain && std::isalnum(static_cast<unsigned char>(c));
    const CacheFile copy = newCacheFile(plain ? ext : "bin");
    std::filesystem::copy_file(path, copy.path);
    const std::string name = downloadName.empty() ? path.filename().string() : downloadName;
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Percent-encodes byte by byte: a space becomes "%20", and "ç" in UTF-8 becomes "%C3%A7".
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    addOp({{"op", "download"}, {"url", copy.url + "?download=" + encoded}, {"name", name}});
}

std::string Session::browserCookie(std::string_view name) const { return std::string(cookieValue(eventCookies_, name)); }

// Queues a cookie for the reply to the current event: "lang", "pt" and 3600 seconds give "lang=pt;
// Max-Age=3600". The permitted characters leave out ";" and "=", so a value cannot add attributes.
void Session::setBrowserCookie(const std::string& name, const std::string& value, std::chrono::seconds maxAge) {
    const auto plain = [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
        });
    };
    if (name.empty() || !plain(name) || !plain(value)) throw std::invalid_argument("cookie inválido: " + name);
    // The last value set for a name wins. The "=" in the comparison keeps "a" from removing a
    // cookie named "ab".
    std::erase_if(replyCookies_, [&](const std::string& c) { return c.rfind(name + "=", 0) == 0; });
    replyCookies_.push_back(name + "=" + value + "; Max-Age=" + std::to_string(maxAge.count()));
}

// Only sets a flag: the running handler goes on to its end, and nextEvent() does the rest.
void Session::terminate() { terminateAsked_ = true; }

void Session::pause(std::chrono::milliseconds howLong) {
    const auto until = Clock::now() + howLong;
    std::unique_lock lk(m_);
    while (!ending_) {
        if (Clock::now() >= until) return;
        waitForWake(lk, until);
    }
    throw SessionEnded{};
}

// Only Accepted takes the single upload place, so only that caller may call endUpload(); another
// would free a place still in use. A limit of 0 means no size check here.
Session::UploadCheck Session::beginUpload(std::string_view control, std::size_t bytes) {
    std::lock_guard lk(m_);
    if (ending_ || !signedIn_ || uploadControl_.empty() || control != uploadControl_) return UploadCheck::NotExpected;
    if (uploadMaxBytes_ > 0 && bytes > uploadMaxBytes_) return UploadCheck::TooLarge;
    if (uploading_) return UploadCheck::Busy;
    uploading_ = true;
    return UploadCheck::Accepted;
}

// Names the one control that may receive a file; an empty name refuses uploads altogether.
void Session::allowUpload(std::string control, std::size_t maxBytes) {
    std::lock_guard lk(m_);
    uploadControl_ = std::move(control);
    uploadMaxBytes_ = maxBytes;
}

void Session::endUpload() {
    std::lock_guard lk(m_);
    uploading_ = false;
}

Session::Activity Session::activity() const {
    std::lock_guard lk(m_);
    return Activity{started_, inFlight_, engaged_, lastSeen_, lastActivity_};
}

std::filesystem::path Session::newUploadFile() {
    // Below the cache folder, but in a folder of its own, which /cache/ never serves.
    const auto folder = cacheFolder_ / "envios";
    std::filesystem::create_directories(folder);
    return folder / (randomHex(16) + ".parcial");
}

bool Session::signedIn() const {
    std::lock_guard lk(m_);
    return signedIn_;
}

bool Session::started() const {
    std::lock_guard lk(m_);
    return started_;
}

void Session::submit(Event event, EventCompletion done) {
    EventOutcome immediate;
    bool answerNow = true;
    bool startNow = false;
    bool wokenFromRest = false;
    bool unpack = false;
    {
        std::lock_guard lk(m_);
        lastSeen_ = Clock::now();
        if (ending_) {
            immediate.kind = EventOutcome::Ended;
        } else if (event.seq > 0 && event.seq == lastSeq_) {
            if (inFlight_) {
                waiters_.push_back(std::move(done));
                answerNow = false;
            } else {
                immediate.body = lastReply_;
                unpack = lastReplyPacked_;
                if (lastReplyBad_) immediate.kind = EventOutcome::BadRequest;
            }
        } else if (event.seq == lastSeq_ + 1 && !inFlight_) {
            if (lastSeq_ > 0) engaged_ = true;
            lastSeq_ = event.seq;
            inFlight_ = true;
            lastActivity_ = lastSeen_;
            waiters_.push_back(std::move(done));
            queue_.push_back(std::move(event));
            answerNow = false;
            // The page's first event: only now does the session's code start.
            if (armed_ && !started_) {
                startNow = started_ = true;
            } else if (atRest_) {
                atRest_ = false;
                startNow = wokenFromRest = true;
            } else {
                wakeFiber();
            }
        } else {
            immediate.kind = EventOutcome::OutOfOrder;
        }
    }
    if (unpack) immediate.body = unpackText(immediate.body);
    if (startNow) startFiber(wokenFromRest);
    if (answerNow)
        done(std::move(immediate));
    else
        wake_.notify_one();
}

void Session::touch() {
    std::lock_guard lk(m_);
    lastSeen_ = Clock::now();
    if (started_) engaged_ = true;
}

bool Session::requestEnd(EndReason reason) {
    std::vector<EventCompletion> waiters;
    bool neverStarted = false, rested = false;
    {
        std::lock_guard lk(m_);
        if (ending_) return false;
        ending_ = true;
        endReason_ = reason;
        inFlight_ = false;
        queue_.clear();
        waiters.swap(waiters_);
        // A session whose thread never started, or at rest, has nothing left to run.
        rested = std::exchange(atRest_, false);
        neverStarted = !started_ || rested;
        if (neverStarted) finished_ = true;
        wakeFiber();
    }
    wake_.notify_all();
    if (rested) {
        Session* const was = std::exchange(tlsCurrent, this);
        logInfo(std::string("sessão encerrada (") + reasonText(reason) + ")");
        tlsCurrent = was;
    }
    if (neverStarted) {
        predecessor_.reset();
        std::error_code ec;
        std::filesystem::remove_all(cacheFolder_, ec);
        finishedCv_.notify_all();
    }
    for (auto& w : waiters) w(EventOutcome{EventOutcome::Ended, {}, false, {}});
    if (onEnd_) onEnd_(*this, reason);
    return true;
}

// False means the limit passed with the session still running; a finished one returns true at
// once.
bool Session::waitFinished(std::chrono::milliseconds limit) {
    std::unique_lock lk(m_);
    return finishedCv_.wait_for(lk, limit, [&] { return finished_; });
}

bool Session::finished() const {
    std::lock_guard lk(m_);
    return finished_;
}

bool Session::ending() const {
    std::lock_guard lk(m_);
    return ending_;
}

bool Session::pageLoaded() const {
    std::lock_guard lk(m_);
    return loaded_;
}

// The empty path stands both for a refused name and for a file that is not there.
std::filesystem::path Session::cacheFilePath(std::string_view name) const {
    if (!isPlainFileName(name)) return {};
    const auto path = cacheFolder_ / std::string(name);
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::filesystem::path{};
}

std::optional<EndReason> Session::check(Clock::time_point now) {
    std::lock_guard lk(m_);
    if (ending_ || finished_) return std::nullopt;
    if (!started_) return now - created_ >= std::min(firstEventWithin_, timeout_) ? std::optional(EndReason::Timeout) : std::nullopt;
    if (!loaded_) {
        if (now - created_ >= std::min(timeout_, unsignedIdle_)) return EndReason::Timeout;
        return std::nullopt;
    }
    if (now - lastSeen_ >= abandonAfter_) return EndReason::Abandoned;
    // A login screen nobody uses costs a thread: it goes after a few minutes without an event.
    if (!signedIn_ && !inFlight_ && now - lastActivity_ >= unsignedIdle_) return EndReason::Timeout;
    // At rest no code runs the time-out handler: the page ends.
    if (atRest_ && now - lastActivity_ >= timeout_) return EndReason::Timeout;
    if (!inFlight_ && !timeoutDue_ && now - lastActivity_ >= timeout_) {
        timeoutDue_ = true;
        wake_.notify_one();
        wakeFiber();
    }
    return std::nullopt;
}

}  // namespace server
