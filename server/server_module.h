#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "server/http.h"
#include "server/mime_types.h"
#include "server/session.h"
#include "server/session_manager.h"
#include "server/templates.h"

namespace server {

// The texts the web client shows and the pages fill in.
struct ServerMessages {
    std::string unavailable;      // the browser cannot reach the server
    std::string loading;          // while the application page loads
    std::string invalidSession;   // fills the invalid-session page
    std::string terminate;        // fills the end page
    std::string connectionError;  // a request failed
    std::string connectionRetry;  // while the client retries it
    std::string busy;             // no room for another signed-in session (the 503 page)
    // After the unavailable text, while the retries go on without an answer.
    std::string unreachable = "O servidor não responde; a página continua tentando.";
    std::string answering = "O servidor voltou a responder.";  // then the reload button
    std::string reload = "Recarregar a página";
};

// Everything that is the same for all users.
struct ServerSettings {
    unsigned port = 8877;
    std::string bindAddress = "0.0.0.0";
    std::string title;
    std::string iconUrl;                  // the page icon
    std::string background = "#FFFFFF";
    std::string ownCss;                   // the program's own rules, sent first
    std::string frameworkCss;             // then the complete minified Bootstrap style sheet
    std::vector<std::string> styleSheets; // linked after the inline style sheet
    std::vector<std::string> scripts;     // the web client
    ServerMessages messages;
    PageTemplate errorPage, invalidSessionPage, endPage;
    std::string startUrl = "/";           // "[###url###]": the link starts a new session
    std::filesystem::path appDir;         // the program's folder: the three below are inside it
    std::filesystem::path tempFolder = "temp";
    std::filesystem::path cacheFolder = "cache";
    std::filesystem::path filesFolder = "files";
    MimeTable mimeTypes;
    SessionTimes sessionTimes;            // the session time-out (600000 ms) and the abandon time
    SessionLimits sessionLimits;          // unsigned sessions per address, signed-in ones in all
    std::chrono::milliseconds cleanUpEvery{1000};
    HttpLimits http;
    // Disk the uploads being received may take together (each counted at its announced size,
    // or at the largest upload when it announces none); beyond it an upload is refused (503).
    std::uint64_t uploadDiskBytes = 256ull * 1024 * 1024;
    unsigned httpThreads = 2;
    TlsFiles tls;                         // both set: HTTPS only, and the cookie is Secure
    // Content-Security-Policy of the application page; {nonce} stands for the inline style's nonce.
    std::string contentSecurityPolicy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'nonce-{nonce}'; style-src-attr 'unsafe-inline'; "
        "img-src 'self' data: blob:; font-src 'self'; connect-src 'self'; frame-src 'self' blob:; "
        "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'self'";
};

// The platform's server module: HTTP, the application page, static and cache files, the pages
// for errors and ended sessions, and the sessions with their threads. The program derives its
// own (TUniServerModule), which fills the settings; start() makes it serve.
class ServerModule {
public:
    explicit ServerModule(const config::Settings& settings);
    virtual ~ServerModule();
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    ServerSettings& settings() { return settings_; }
    const ServerSettings& settings() const { return settings_; }
    // The session module, login screen, main screen and event handling of every new session.
    SessionHooks& hooks() { return hooks_; }

    // Prepares the folders (cache emptied or made, temp and files made), creates the session
    // manager and listens; throws with a one-line message when it cannot.
    void start();
    unsigned port() const;  // the bound port, once started
    // Ends every session and closes the port. Returns how many sessions were still running code
    // after 10 seconds (left behind, for the report at shutdown).
    std::size_t stop();
    std::size_t sessionCount() const;
    std::size_t signedInCount() const;
    // Pages at their login screen with no code, forms or fiber until their next event (Session::arm).
    std::size_t sessionsAtRest() const;
    std::size_t connectionCount() const;

    // Answers one HTTP request (public for tests that skip the network).
    void handle(Request&& request, Responder respond);
    // The application page for a session's token (the inline style's nonce made fresh).
    std::string applicationPage(const std::string& token, const std::string& nonce) const;
    // The address prefix of the browser assets of the files folder as they are now, e.g.
    // "/assets/3f2a9c01b7e4/": what lies below it is cached by browsers for a year.
    std::string assetsPrefix() const;
    std::filesystem::path folder(const std::filesystem::path& which) const;

private:
    struct Impl;
    ServerSettings settings_;
    SessionHooks hooks_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
