#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/fibers.h"
#include "server/session_listener.h"
#include "server/user_error.h"
#include "server/session_module.h"

namespace server {

using Json = nlohmann::json;

// Thrown out of every wait of a session's code when the session ends (a reload of the page, the
// server stopping, the platform's clean-up). It is not a std::exception, so the handlers' error
// reporting never catches it; let it unwind.
struct SessionEnded {};

// What a user reads of an exception that escaped a handler: the program's own Portuguese texts
// (a user's mistake, a refusal, a message the program words itself) and the database server's
// messages about the data as they are; a Portuguese sentence in place of anything else (a client
// library's, the JSON or standard library's texts). The log gets the exception's own text.
std::string userMessage(const std::exception& e);

// One user action (or an empty round-trip), as the browser sent it.
struct Event {
    std::int64_t seq = 0;
    Json values = Json::object();  // current values of the inputs the user touched, by control id
    Json event;                    // what happened: {"type": ..., ...}; null for an empty round-trip
    std::string data;              // the bytes of an uploaded file (tests), or
    std::filesystem::path file;    // the file an upload was streamed into
    std::string cookies;           // the request's Cookie header
};

// Why a session ended.
enum class EndReason { Reload, Terminated, Timeout, Abandoned, Shutdown, Fatal, Displaced, Busy, Replaced };

// What the HTTP side gets for an event it handed over.
struct EventOutcome {
    enum Kind { Reply, OutOfOrder, Ended, BadRequest } kind = Reply;
    std::string body;           // the JSON reply {seq, ops}
    bool sessionEnded = false;  // the reply also ended the session: clear the browser's cookie
    // Cookies the session sets with the reply: "name=value; Max-Age=seconds".
    std::vector<std::string> cookies;
};
using EventCompletion = std::function<void(EventOutcome)>;

// A file in the session's own cache folder, and the URL its browser fetches it by.
struct CacheFile {
    std::filesystem::path path;
    std::string url;
};

class Session;

// What the platform runs on a session's thread; the program's classes, as registered.
struct SessionHooks {
    std::function<std::unique_ptr<SessionModule>()> createModule;
    // The module is made when the session's code first asks for it (currentSessionModule(), a
    // sign-in's handler) or, at the latest, once signed in, rather than with the page's first
    // event: a login screen nobody signs in on then holds none.
    bool moduleWhenAsked = false;
    std::function<void()> loginForm;  // shows the login screen and returns once it closed with OK
    std::function<void()> mainForm;   // shows the main screen
    std::function<void(Session&, const Event&)> dispatch;  // the forms layer's event handling
    std::function<std::string(const std::string& message)> errorPageUrl;
    // Asked once the login screen has closed (the user signed in); false: no room for another
    // signed-in session, and the browser goes to busyPageUrl.
    std::function<bool(Session&)> admitSignedIn;
    std::string busyPageUrl = "/busy";
    std::string endPageUrl = "/ended";
    // The program's folder, holding the folders it writes besides the cache (backup/, relatorio/).
    std::filesystem::path appFolder = ".";
    std::string invalidPageUrl = "/invalid-session";
};

struct SessionTimes {
    std::chrono::milliseconds timeout{600000};
    std::chrono::milliseconds abandonAfter{std::chrono::hours(2)};
    // A page that sends no first event within this is forgotten (it never had a thread).
    std::chrono::milliseconds firstEventWithin{30000};
    // A page not signed in that sends no event for this long ends (the login screen left open).
    std::chrono::milliseconds unsignedIdle{std::chrono::minutes(5)};
    // A page that sent any request (the keep-alive included) this recently is never ended to
    // make room for another.
    std::chrono::milliseconds recentActivity{std::chrono::seconds(90)};
};

// One browser session: its module, its thread of control, its protocol state and its cache
// folder. Session code runs on the session's own thread, one event at a time; the HTTP threads
// only hand events over (submit) and get the reply when the thread waits for the next one.
class Session : public std::enable_shared_from_this<Session> {
public:
    using Clock = std::chrono::steady_clock;

    Session(std::string id, std::string token, std::filesystem::path cacheFolder,
            std::shared_ptr<const SessionHooks> hooks, SessionTimes times, std::string address = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& id() const { return id_; }
    const std::string& token() const { return token_; }
    // The number the log names the session by (its id is a secret and never logged).
    std::uint64_t logNumber() const { return logNumber_; }
    // The address of the browser that opened the page (empty for a session without a browser).
    const std::string& address() const { return address_; }
    Clock::time_point created() const { return created_; }

    // ---- On the session's thread ----

    // The session whose code runs on this thread; throws std::logic_error outside any session.
    static Session& current();
    static Session* currentOrNull();

    SessionModule* module() const { return module_.get(); }
    // The module, made now when it was left for its first use (SessionHooks::moduleWhenAsked).
    SessionModule* moduleNow();
    const std::filesystem::path& appFolder() const { return hooks_.appFolder; }
    // Adds an operation for the browser to the reply under construction.
    void addOp(Json op);
    // Sends the reply under construction and waits for the next event of the browser. Runs the
    // time-out handler meanwhile when due. Throws SessionEnded when the session ends.
    Event nextEvent();
    // Handles events (nested when called from a handler) until `done` is true: the way to wait for
    // the user as a plain function call. Throws SessionEnded.
    void runEventLoop(const std::function<bool()>& done);
    // Throws std::logic_error when this thread holds a database transaction: no wait for the user
    // may keep a connection or its locks. Every wait checks it before showing anything.
    static void requireNoTransaction();
    // Handles one event: the page-loaded event itself, the rest through the forms layer. An
    // exception escaping the handler becomes an alert with its text; the session goes on.
    void dispatch(const Event& event);
    // The forms layer, told before each reply and after each event handled.
    void setListener(SessionListener* listener) { listener_ = listener; }
    // How many events are being handled, nested, on the session's thread.
    int dispatchDepth() const { return depth_; }
    // A new file name in the session's cache folder with the extension (letters and digits).
    CacheFile newCacheFile(std::string_view extension);
    // The address of the picture whose MD5 (hex) is `digest`, kept once on disk for every session
    // and cached by the browser; `load` reads its bytes only when no session has kept it yet.
    // Empty for an empty digest or empty bytes. Nothing of the picture stays in memory.
    std::string pictureUrl(std::string_view digest, const std::function<std::string()>& load);
    // Where pictureUrl keeps the pictures (the cache folder's own "pictures" unless set).
    void setPictureFolder(std::filesystem::path folder) { pictureFolder_ = std::move(folder); }
    const std::filesystem::path& pictureFolder() const { return pictureFolder_; }
    // Has the browser download a copy of the file, named `downloadName` (the file's own name
    // when empty).
    void sendFile(const std::filesystem::path& path, const std::string& downloadName = {});
    // A cookie of the browser as the current event's request carried it; empty when absent.
    std::string browserCookie(std::string_view name) const;
    // Sets a cookie of the browser with the current event's reply, kept for `maxAge` (the
    // platform adds: the whole site, HttpOnly, SameSite=Strict, Secure under HTTPS). The name
    // and value are plain cookie text (letters, digits, ".", "_", "-").
    void setBrowserCookie(const std::string& name, const std::string& value, std::chrono::seconds maxAge);
    // Ends the session after the current event: the browser shows the end page.
    void terminate();
    // Runs `f` once the event being handled has been, right before its reply is made (what `f`
    // changes on the page goes with that reply, as if the handler had done it last).
    void atReply(std::function<void()> f);
    // Waits `how long` without handling events (a sign-in's delay); throws SessionEnded when
    // the session ends meanwhile.
    void pause(std::chrono::milliseconds howLong);
    // Per-session state of the layers above (the forms of this session, say): one T per session,
    // made on first use, destroyed on the session's thread before the module.
    template <class T>
    T& local() {
        auto& slot = locals_[std::type_index(typeid(T))];
        if (!slot) slot = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
        return *static_cast<T*>(slot.get());
    }

    // ---- From any thread ----

    // Hands an event over. A repeated sequence number is answered with the stored reply (or joins
    // the wait for it) and never runs a handler twice.
    void submit(Event event, EventCompletion done);
    // Notes that the browser is still there (its keep-alive request).
    void touch();
    // The bytes kept to answer a retried request: the last reply's, not the largest one's.
    std::size_t keptReplyBytes() const;
    // Frees the session's one upload taken by beginUpload.
    void endUpload();
    // A new file for an upload's body in the session's folder (never served back).
    std::filesystem::path newUploadFile();
    // The login screen closed with OK (false for a session that never signed in).
    bool signedIn() const;
    // What the platform's caps weigh when one session must give way to another.
    struct Activity {
        bool started = false;   // its page sent its first event
        bool inFlight = false;  // an event is being handled
        bool engaged = false;   // its page sent something after its first event (a person at work)
        Clock::time_point lastSeen, lastActivity;
    };
    Activity activity() const;
    // Whether an upload may start now for the control `control` of `bytes` bytes (0: unknown):
    // the session is signed in, that control's dialog is open on the page, the file is within
    // its size limit, and no other upload is under way. Takes the session's one upload (free it
    // with endUpload) when true.
    enum class UploadCheck { Accepted, NotExpected, TooLarge, Busy };
    UploadCheck beginUpload(std::string_view control, std::size_t bytes);
    // On the session's thread: the upload control `control` asked the browser for a file of at
    // most `maxBytes` (0: the server's own limit); allowUpload({}, 0) when it no longer waits.
    void allowUpload(std::string control, std::size_t maxBytes);
    // Whether the session's thread was started (its page sent its first event).
    bool started() const;
    // Asks the session to end; wakes its thread with SessionEnded. Returns false when it had
    // already been asked.
    bool requestEnd(EndReason reason);
    // Waits until the session's thread has finished (or the time has passed).
    bool waitFinished(std::chrono::milliseconds limit);
    bool finished() const;
    bool ending() const;
    bool pageLoaded() const;
    // The path of one of this session's cache files by its name; empty when there is none.
    std::filesystem::path cacheFilePath(std::string_view name) const;

    // The platform's clean-up: decides whether the time-out handler is due or the session is to be
    // ended. Returns the reason to end it, or nothing.
    std::optional<EndReason> check(Clock::time_point now);

    // Starts the session's thread; `predecessor` (the browser's previous session) is waited for
    // before this session's module is made. `onEnd` is called once when the session ends.
    void start(std::shared_ptr<Session> predecessor, std::function<void(Session&, EndReason)> onEnd);
    // The same, but nothing runs before the first event (until then the session costs a few
    // hundred bytes), and until the user signs in its code runs as a fiber on a few threads
    // shared by every such page; once signed in, on a thread of its own.
    // A page whose first event showed its login screen, and whose code then waits for the next
    // event holding no module, is put at rest: its code unwinds, its forms and fiber go, and it
    // keeps only the reply it sent. Its next event shows the login screen again on a new fiber
    // (the same controls under the same ids: the browser is not sent it again) and is handled
    // there, so a flood of pages that never go past their first event holds no screen at all.
    void arm(std::shared_ptr<Session> predecessor, std::function<void(Session&, EndReason)> onEnd);
    // At rest: no code, no forms, no fiber, until the page's next event.
    bool atRest() const;
    void joinThread();
    // Whether the session's code was given a thread of its own (to be joined).
    bool hasThread();

private:
    void threadMain(std::shared_ptr<Session> predecessor);
    // The code of a page not signed in, on a fiber of a shared thread, until the user signs in.
    void fiberMain();
    // On the fiber's thread: runs it until it waits; hands it over to a thread once signed in.
    void runFiber();
    // The rest of the session once signed in, on a thread of its own.
    void threadAfterLogin();
    // How the session's code stopped running.
    enum class CodeEnd { Ended, SignedIn, AtRest };
    // The session's code until it ends (or, on a fiber, until the user signed in or the page is
    // put at rest); `afterLogin`: it goes on from the sign-in, its module already made.
    CodeEnd runCode(bool afterLogin);
    // Under m_: whether the code, waiting for the page's next event, may be put at rest now.
    bool mayRest() const;
    // Once the login screen shown again for a page woken from rest waits: what it would send
    // is what the browser has, and is dropped (else it goes with the reply, and is logged).
    void endReplay();
    // What follows the login screen: the cap on signed-in sessions, then the main screen.
    void afterLogin();
    // Runs `body` as a handler of an event: an exception becomes an alert, the frame is closed.
    void inFrame(const Event& event, const std::function<void()>& body);
    // The end of the session's code: its module, its folder, and the word that it finished.
    void finish();
    // Under m_ (held by `lk`): waits to be woken (or until `until`); a fiber gives its thread back.
    void waitForWake(std::unique_lock<std::mutex>& lk, std::optional<Clock::time_point> until);
    // Under m_: resumes the fiber that waits, if any.
    void wakeFiber();
    void startThread();
    // `replay`: the page wakes from rest, and its login screen is shown again first.
    void startFiber(bool replay = false);
    void completeCurrent();
    void runTimeoutHandler();
    // Ends the session; the running request's reply sends the browser to `url`.
    void finishWithPage(const std::string& url, EndReason reason);
    // Keeps `body` as the last reply (under m_) in a buffer of its own size; `packed`: as
    // packText made it.
    void keepReply(std::string body, bool packed, bool bad);

    const std::string id_;
    const std::string token_;
    const std::filesystem::path cacheFolder_;
    std::filesystem::path pictureFolder_;
    const std::shared_ptr<const SessionHooks> hooksHolder_;
    const SessionHooks& hooks_;
    std::function<void(Session&, EndReason)> onEnd_;
    std::shared_ptr<Session> predecessor_;  // until the thread starts
    std::mutex threadMutex_;                // guards thread_ between its start and the join
    std::thread thread_;
    const std::string address_;

    // Shared between the HTTP side and the session's thread, under m_.
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable finishedCv_;
    std::deque<Event> queue_;
    std::vector<EventCompletion> waiters_;  // those waiting for the reply of lastSeq_
    std::int64_t lastSeq_ = 0;
    std::string lastReply_;
    bool lastReplyBad_ = false;
    bool lastReplyPacked_ = false;
    bool inFlight_ = false;
    bool ending_ = false;
    bool finished_ = false;
    bool loaded_ = false;
    bool timeoutDue_ = false;
    bool armed_ = false;    // the fiber starts with the first event
    bool onFiber_ = false;  // its code runs on a fiber (until the user signs in)
    bool parked_ = false;   // that fiber waits to be woken
    bool handOver_ = false; // signed in on the fiber: a thread of its own takes over
    bool toRest_ = false;   // its code unwinds to be put at rest
    bool atRest_ = false;   // at rest: no code until the next event
    int loop_ = -1;         // the shared thread of its fiber
    bool started_ = false;  // the thread was started
    bool signedIn_ = false;
    bool engaged_ = false;
    bool uploading_ = false;
    std::string uploadControl_;    // the upload control whose dialog is open; empty: none
    std::size_t uploadMaxBytes_ = 0;
    bool badRequest_ = false;  // on the session's thread: the event being handled was malformed
    EndReason endReason_ = EndReason::Shutdown;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds abandonAfter_;
    std::chrono::milliseconds firstEventWithin_;
    std::chrono::milliseconds unsignedIdle_;
    Clock::time_point created_;
    Clock::time_point lastActivity_;  // last event or reply: the idle time-out counts from here
    Clock::time_point lastSeen_;      // last request of any kind, keep-alive included
    const std::uint64_t logNumber_;

    // Only on the session's thread (or fiber).
    std::unique_ptr<fibers::Fiber> fiber_;
    std::unique_ptr<SessionModule> module_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> locals_;
    Json ops_ = Json::array();
    std::string eventCookies_;              // the Cookie header of the event being handled
    std::vector<std::string> replyCookies_;  // set with its reply
    std::vector<std::function<void()>> atReply_;
    bool current_ = false;  // an event is being handled; its reply is under construction
    std::int64_t currentSeq_ = 0;
    bool terminateAsked_ = false;
    bool firstScreenShown_ = false;
    bool restAllowed_ = false;  // the login screen waits for the page's second event
    bool replaying_ = false;    // the login screen is being shown again after a rest
    bool announced_ = false;    // the session's start was logged
    bool tearingDown_ = false;  // its forms and module are being destroyed: no module is made
    std::size_t firstReplyHash_ = 0;  // of the reply to the event that showed the login screen
    std::int64_t firstScreenSeq_ = 0;
    Json replayOps_;  // what the screen shown again sends, when it differs from the first
    SessionListener* listener_ = nullptr;
    int depth_ = 0;
};

}  // namespace server
