#pragma once
#include <string>

namespace server {

// Base of the application's per-session module. The platform creates one for each browser
// session, through the factory the program registers, and destroys it when the session ends.
class SessionModule {
public:
    virtual ~SessionModule() = default;

    // Called on the session's thread when the session has been idle longer than its time-out,
    // with extendMs = 0; a positive value keeps the session for that long again.
    virtual void onSessionTimeout(int& extendMs) { (void)extendMs; }
    // The signed-in user's login, for the log; empty before sign-in.
    virtual std::string userLogin() const { return {}; }
    // Who the signed-in user is, for the cap on one account's sessions; empty: not counted.
    virtual std::string accountKey() const { return userLogin(); }

    // Called on the session's thread before each event of the browser is handled. False ends
    // the session instead: the event is dropped and the browser goes to the end page.
    virtual bool beforeEvent() { return true; }
    // Called whenever the session's code starts or resumes running on a thread (a page not signed
    // in runs on shared threads, and moves to one of its own once signed in): what the module
    // keeps per thread is set again there.
    virtual void onThread() {}
    // Called once the user has signed in, before the main screen: what only a signed-in session
    // needs is made here, so that a login screen costs little.
    virtual void signedIn() {}
};

// The module of the session whose code runs on this thread (made now when the session left it
// for its first use); nullptr outside a session.
SessionModule* currentSessionModule();
// Sets it without restoring it later (the platform, switching between sessions on one thread).
void setCurrentSessionModule(SessionModule* module);

// Makes `module` the current one on this thread for the object's lifetime (the platform's
// session thread uses it, and so do tests that run session code without a browser).
class CurrentSessionModule {
public:
    explicit CurrentSessionModule(SessionModule* module);
    ~CurrentSessionModule();
    CurrentSessionModule(const CurrentSessionModule&) = delete;
    CurrentSessionModule& operator=(const CurrentSessionModule&) = delete;

private:
    SessionModule* previous_;
};

}  // namespace server
