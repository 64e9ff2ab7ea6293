/*
 * Turns one HTTP server and one SessionManager into the running application: start() prepares the
 * folders, creates the sessions and only then opens the port, and stop() takes them down again.
 * Requests reach Impl::handle(), which routes by path to static files, the application page,
 * session files or POSTs from the page. Loading "/" starts a session and sets its cookie; later
 * session POSTs must show both that cookie and the token embedded in the page. Events are
 * submitted to the session and answered from a callback. Impl holds the shared state, with
 * separate mutexes for upload space, page parts and error messages.
 */
#include "server/server_module.h"
#include "server/proxies.h"

#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "server/compress.h"
#include "server/log.h"
#include "server/paths.h"
#include "server/random.h"
#include "server/session_manager.h"
#include "server/static_files.h"
#include "server/ui/form.h"

namespace server {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCookie = "UNI_GUI_SESSION_ID";
constexpr const char* kTokenHeader = "X-Vialuna-Token";
// For the standalone pages (busy, ended, invalid, error): inline styles and images from this
// server work, scripts do not. It repeats the framing rule because handle() adds kFramePolicy only
// to answers that carry no policy of their own.
constexpr const char* kPagesPolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; frame-ancestors 'self'";
// The page names its events and controls with short words; anything longer is not the page's.
constexpr std::size_t kNameBytes = 64;

// The trailing slash is part of the prefix: the routes cut exactly this many characters, and what
// remains starts with the version.
constexpr const char* kAssets = "/assets/";
// What every answer carries unless it says otherwise: nothing may be framed by another site.
constexpr const char* kFramePolicy = "frame-ancestors 'self'";
constexpr const char* kUnexpected = "Ocorreu um erro inesperado no servidor.";
// No Max-Age, so the browser drops the cookie when its own session ends. Secure is added only
// under HTTPS, since a browser would not send such a cookie back over plain HTTP.
std::string sessionCookie(const std::string& id, bool secure) {
    return std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

// Must keep the name and Path of sessionCookie(): a browser replaces a cookie only when both
// match, and Max-Age=0 then removes it.
std::string clearedCookie(bool secure) {
    return std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

Response jsonResponse(unsigned status, const std::string& body) {
    Response r = Response::text(status, body, "application/json; charset=utf-8");
    r.set("Cache-Control", "no-store");
    return r;
}

// Messages may carry bytes that are not valid UTF-8; with the replace handler dump() substitutes
// them instead of throwing.
Response jsonError(unsigned status, const std::string& message) {
    return jsonResponse(status, Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A JSON text placed inside a <script> data block must not close it.
std::string scriptSafe(std::string json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] == '<') {
            out += "\\u003c";
            continue;
        }
        out += json[i];
    }
    return out;
}

}  // namespace

// Members are destroyed in reverse order of declaration, so http goes before sessions, and both
// before the upload counter and its mutex, which a late upload still uses as it is released. Keep
// that order when adding members.
struct ServerModule::Impl {
    ServerModule& owner;
    // Bytes the uploads under way may write (ServerSettings::uploadDiskBytes in all); before
    // the HTTP server, whose last requests give their share back as it goes.
    std::mutex uploadsMutex;
    // Sum of the sizes announced by uploads now holding a reservation; read and changed only under
    // uploadsMutex.
    std::uint64_t uploadBytesReserved = 0;
    std::unique_ptr<SessionManager> sessions;
    // Set as the last step of start() and reset by stop(), so non-null means the server is up.
    std::unique_ptr<HttpServer> http;
    unsigned boundPort = 0;
    // Both are empty until start() resolves them; the lambda below relies on that to fall back to
    // the configured folder.
    fs::path filesRoot, cacheRoot;
    // The files folder: the one prepared at start, or before it the one the settings name.
    StaticFiles files{[this] { return filesRoot.empty() ? owner.folder(owner.settings_.filesFolder) : filesRoot; },
                      owner.settings_.mimeTypes,
                      {{"Content-Security-Policy", kFramePolicy}}};

    // The application page made for the browser assets' version.
    struct PageParts {
        // Key of the cached parts: pageParts() rebuilds them when the current asset version
        // differs.
        std::string version;
        std::string head, middle, tail;   // the page around the nonce and the configuration
        DeflatedPart headGz, middleGz, tailGz;
    };
    // Guards the pointer only. The parts themselves are const once published, so a request goes on
    // using its own shared_ptr after a newer version has replaced it here.
    std::mutex partsMutex;
    std::shared_ptr<const PageParts> parts;

    // Error pages waiting for their browser: ticket -> message.
    struct ErrorPage {
        std::string message;
        std::chrono::steady_clock::time_point expires;
    };
    std::mutex errorsMutex;
    std::map<std::string, ErrorPage> errors;


    explicit Impl(ServerModule& o) : owner(o) {}

    // Returns the address to send the browser to, not the message. Expired entries are purged on
    // each call, so no timer is needed.
    std::string rememberError(const std::string& message) {
        const auto now = std::chrono::steady_clock::now();
        const std::string ticket = randomHex(16);
        std::lock_guard lk(errorsMutex);
        for (auto it = errors.begin(); it != errors.end();) it = it->second.expires < now ? errors.erase(it) : std::next(it);
        // Runs after the purge, so an unexpired message is dropped only when the map is still
        // full. Checking before the insert keeps the map at 1000 entries or fewer.
        if (errors.size() >= 1000) errors.erase(errors.begin());
        errors[ticket] = ErrorPage{message, now + std::chrono::minutes(10)};
        return "/error/" + ticket;
    }

    // The entry stays after being read, so reloading the error page shows the same message until
    // it expires. The text is copied out while the lock is held.
    std::optional<std::string> errorMessage(const std::string& ticket) {
        std::lock_guard lk(errorsMutex);
        const auto it = errors.find(ticket);
        if (it == errors.end() || it->second.expires < std::chrono::steady_clock::now()) return std::nullopt;
        return it->second.message;
    }

    // A page shown in place of the application. A page the browser navigates to clears the
    // cookie when it names no live session; the answer to a session request never does, since
    // another tab may have set a new cookie while that request was under way.
    Response page(unsigned status, std::string html, const Request& req) {
        Response r = Response::text(status, std::move(html), "text/html; charset=utf-8");
        r.set("Cache-Control", "no-store");
        r.set("Content-Security-Policy", kPagesPolicy);
        const auto cookie = req.cookie(kCookie);
        if (req.method != "POST" && !cookie.empty() && !sessions->find(cookie)) r.set("Set-Cookie", clearedCookie(secure()));
        return r;
    }

    // The certificate alone decides: start() refuses to run with only one of certificate and key.
    bool secure() const { return !owner.settings_.tls.certificate.empty(); }

    Response busyPage(const Request& req) {
        const auto& s = owner.settings_;
        return page(503, s.invalidSessionPage.fill(s.messages.busy, s.startUrl), req);
    }

    std::string currentAssetVersion() const { return files.version(); }
    // A GET or HEAD of a file kept in memory, answered on the connection's thread as handle()
    // would answer it; null for everything else.
    std::shared_ptr<const PreparedAnswer> prepared(const RequestHead& req);
    std::shared_ptr<const PageParts> pageParts();
    std::string configJson(const std::string& token, const std::string& version) const;
    BodyPlan checkUpload(const Request& req);

    // The caller picks the status: 200 where the browser navigates to a page or file, 410 where
    // the page's own POST or upload names no valid session.
    Response invalidSession(unsigned status, const Request& req) {
        const auto& s = owner.settings_;
        return page(status, s.invalidSessionPage.fill(s.messages.invalidSession, s.startUrl), req);
    }

    void handle(Request&& req, Responder respond);
    void applicationPage(const Request& req, Responder& respond);
    void cacheFile(const Request& req, Responder& respond);
    void pictureFile(const Request& req, Responder& respond);
    void sessionRequest(Request&& req, Responder respond);
};

// Only copies settings and fills in defaults; no folder is touched and no port opened until
// start(), so settings_ and hooks_ can still be adjusted in between.
ServerModule::ServerModule(const config::Settings& settings) : impl_(std::make_unique<Impl>(*this)) {
    hooks_.dispatch = ui::dispatchEvent;
    settings_.port = settings.port;
    settings_.bindAddress = settings.bindAddress.empty() ? "0.0.0.0" : settings.bindAddress;
    settings_.tls = TlsFiles{settings.tlsCertificate, settings.tlsKey};
    settings_.sessionLimits.maxSignedIn = settings.maxSessions;
    settings_.sessionLimits.perAccount = settings.maxSessionsPerUser;
    settings_.sessionLimits.maxUnsigned = settings.maxLoginPages;
    settings_.appDir = settings.appDir.empty() ? fs::path(".") : fs::path(settings.appDir);
    settings_.mimeTypes = MimeTable::builtIn();
    settings_.http.trustedProxies = settings.trustedProxies;
    TrustedProxies{settings.trustedProxies};  // a malformed list stops the program at once
}

ServerModule::~ServerModule() { stop(); }

// Relative folders hang below appDir: with appDir "/srv/app", "files" becomes "/srv/app/files",
// whatever the process's working directory is.
fs::path ServerModule::folder(const fs::path& which) const {
    return which.is_absolute() ? which : settings_.appDir / which;
}

// A second call while running does nothing. Sessions must exist before the HTTP server starts,
// because the request handlers dereference them without a check. A failure on the way throws to
// the caller and leaves http null.
void ServerModule::start() {
    if (impl_->http) return;
    impl_->filesRoot = folder(settings_.filesFolder);
    impl_->cacheRoot = folder(settings_.cacheFolder);
    // The error code covers only the existence check, so a missing cache folder is fine; failing
    // to list or delete an old entry throws and stops the start.
    std::error_code ec;
    // The cache of a previous run goes; temp and files are made when missing.
    if (fs::exists(impl_->cacheRoot, ec))
        for (const auto& entry : fs::directory_iterator(impl_->cacheRoot)) fs::remove_all(entry.path());
    fs::create_directories(impl_->cacheRoot);
    fs::create_directories(folder(settings_.tempFolder));
    fs::create_directories(impl_->filesRoot);

    // A copy, since it is moved into the SessionManager while hooks_ is still read for the page
    // addresses and by a later start().
    SessionHooks hooks = hooks_;
    hooks.appFolder = settings_.appDir;
    // The raw Impl pointer captured here and in the server's callbacks is valid because Impl owns
    // both the sessions and the HTTP server.
    hooks.errorPageUrl = [impl = impl_.get()](const std::string& message) { return impl->rememberError(message); };
    impl_->sessions = std::make_unique<SessionManager>(impl_->cacheRoot, std::move(hooks), settings_.sessionTimes,
                                                       settings_.cleanUpEvery, settings_.sessionLimits);
    auto http = std::make_unique<HttpServer>(
        [impl = impl_.get()](Request&& req, Responder respond) { impl->handle(std::move(req), std::move(respond)); },
        settings_.http, settings_.httpThreads);
    http->setHeaderCheck([impl = impl_.get()](const Request& req) { return impl->checkUpload(req); });
    http->setPreparedAnswers([impl = impl_.get()](const RequestHead& req) { return impl->prepared(req); });
    // Naming either file asks for HTTPS, so half a pair is an error rather than a silent fall back
    // to plain HTTP.
    if (!settings_.tls.certificate.empty() || !settings_.tls.key.empty()) {
        if (settings_.tls.certificate.empty() || settings_.tls.key.empty())
            throw std::runtime_error("HTTPS precisa do certificado e da chave (VIALUNA_TLS_CERT e VIALUNA_TLS_KEY)");
        http->useTls(settings_.tls);
    }
    impl_->boundPort = http->listen(settings_.bindAddress, settings_.port);
    http->start();
    // Until here the server belongs to the local pointer, so an exception from useTls(), listen()
    // or start() destroys it.
    impl_->http = std::move(http);
}

unsigned ServerModule::port() const { return impl_->boundPort; }

// Sessions are ended first, while the HTTP server is still running, with 10 seconds passed as the
// limit. The server is then stopped and destroyed before the SessionManager, because its handlers
// use the sessions. A repeated call finds both null and returns 0; otherwise the result is the
// count endAll() reports.
std::size_t ServerModule::stop() {
    if (!impl_) return 0;
    std::size_t stuck = 0;
    if (impl_->sessions) stuck = impl_->sessions->endAll(std::chrono::seconds(10));
    if (impl_->http) impl_->http->stop();
    impl_->http.reset();
    impl_->sessions.reset();
    return stuck;
}

// This and the counters below give 0 before start() and after stop(), when there is nothing to
// ask.
std::size_t ServerModule::sessionCount() const { return impl_->sessions ? impl_->sessions->size() : 0; }

std::size_t ServerModule::signedInCount() const { return impl_->sessions ? impl_->sessions->signedInCount() : 0; }

std::size_t ServerModule::sessionsAtRest() const { return impl_->sessions ? impl_->sessions->atRestCount() : 0; }

// With asset version "abc" this gives "/assets/abc/", the same form configJson() hands to the
// page.
std::string ServerModule::assetsPrefix() const { return kAssets + impl_->currentAssetVersion() + "/"; }

std::size_t ServerModule::connectionCount() const { return impl_->http ? impl_->http->connections() : 0; }

// Call it only between start() and stop(): the page, cache, picture and session routes need the
// SessionManager.
void ServerModule::handle(Request&& request, Responder respond) { impl_->handle(std::move(request), std::move(respond)); }

// The version is passed in instead of being read again, so the "assets" address matches the page
// parts the caller already holds even if the files change meanwhile.
std::string ServerModule::Impl::configJson(const std::string& token, const std::string& version) const {
    const auto& s = owner.settings_;
    const Json config{{"token", token},
                      {"messages",
                       {{"unavailable", s.messages.unavailable},
                        {"connectionError", s.messages.connectionError},
                        {"connectionRetry", s.messages.connectionRetry},
                        {"unreachable", s.messages.unreachable},
                        {"answering", s.messages.answering},
                        {"reload", s.messages.reload}}},
                      {"invalidSessionUrl", owner.hooks_.invalidPageUrl},
                      {"assets", kAssets + version + "/"},
                      {"keepAliveMs", 60000},
                      {"uploadLimit", s.http.uploadBytes}};
    return scriptSafe(config.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The application page around its two variable pieces (the style's nonce and the configuration
// with the session's token), and those parts compressed once per asset version.
std::shared_ptr<const ServerModule::Impl::PageParts> ServerModule::Impl::pageParts() {
    // Read once and used throughout, so the addresses in the page and the version stored with it
    // cannot differ.
    const std::string version = currentAssetVersion();
    {
        // The lock covers the lookup only. Two requests may both find the parts stale and build
        // them; each gets a complete set and the last one stored stays.
        std::lock_guard lk(partsMutex);
        if (parts && parts->version == version) return parts;
    }
    const auto& s = owner.settings_;
    // The browser assets of the files folder go under the versioned address.
    const auto asset = [&](const std::string& url) {
        // The 7 is the length of "/files/": "/files/js/app.js" becomes
        // "/assets/<version>/js/app.js". Any other address is kept as configured.
        return url.rfind("/files/", 0) == 0 ? kAssets + version + "/" + url.substr(7) : url;
    };
    auto p = std::make_shared<PageParts>();
    p->version = version;
    std::string& head = p->head;
    head += "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n";
    head += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    head += "<title>" + htmlEscape(s.title) + "</title>\n";
    if (!s.iconUrl.empty()) head += "<link rel=\"icon\" type=\"image/x-icon\" href=\"" + htmlEscape(asset(s.iconUrl)) + "\">\n";
    // head stops inside the attribute's quotes and middle begins by closing them, so the nonce
    // must be inserted between the two with nothing added.
    head += "<style nonce=\"";
    std::string& middle = p->middle;
    middle.reserve(s.ownCss.size() + s.frameworkCss.size() + 2000);
    middle += "\">\n";
    // Both style texts go in unescaped, so neither may contain "</style". The framework's rules
    // come second and win over ownCss where specificity is equal.
    middle += s.ownCss;
    middle += "\n";
    middle += s.frameworkCss;
    middle += "\n</style>\n";
    for (const auto& css : s.styleSheets) middle += "<link rel=\"stylesheet\" href=\"" + htmlEscape(asset(css)) + "\">\n";
    // middle ends just inside the data block, where the caller puts the configuration; tail begins
    // by closing it.
    middle += "<script type=\"application/json\" id=\"vialuna-config\">";
    std::string& tail = p->tail;
    tail += "</script>\n";
    // defer makes the scripts run in this order after the document is parsed, when the
    // configuration block and the loading element already exist.
    for (const auto& js : s.scripts) tail += "<script src=\"" + htmlEscape(asset(js)) + "\" defer></script>\n";
    tail += "</head>\n<body bgcolor=\"" + htmlEscape(s.background) + "\">\n";
    tail += "<div id=\"vialuna-loading\" class=\"text-center text-secondary mt-5\" role=\"status\">" +
            htmlEscape(s.messages.loading) + "</div>\n";
    tail += "</body>\n</html>\n";
    // Each part is compressed separately so that Impl::applicationPage() can put the per-request
    // nonce and configuration between them without compressing the large texts again.
    p->headGz = deflatePart(p->head);
    p->middleGz = deflatePart(p->middle);
    p->tailGz = deflatePart(p->tail);
    std::lock_guard lk(partsMutex);
    parts = p;
    return p;
}

// Gives the uncompressed page for a given token and nonce without starting a session; the order of
// the pieces must stay the same as in Impl::applicationPage().
std::string ServerModule::applicationPage(const std::string& token, const std::string& nonce) const {
    const auto p = impl_->pageParts();
    return p->head + nonce + p->middle + impl_->configJson(token, p->version) + p->tail;
}

// Null is not an error: it means the request takes the normal way through handle(). The path rules
// here must stay in step with the static routes there.
std::shared_ptr<const PreparedAnswer> ServerModule::Impl::prepared(const RequestHead& req) {
    if (req.method != "GET" && req.method != "HEAD") return nullptr;
    // Cuts off the query. Without a '?' find() returns npos and substr() keeps the whole target.
    std::string_view path = req.target.substr(0, req.target.find('?'));
    bool immutable = false;
    if (path.rfind("/files/", 0) == 0) {
        path.remove_prefix(7);
    } else if (path.rfind(kAssets, 0) == 0) {
        path.remove_prefix(std::string_view(kAssets).size());
        const auto slash = path.find('/');
        if (slash == std::string_view::npos) return nullptr;
        // Only the current version may be marked immutable. A file asked for under an older
        // version is still looked up, but without the promise that the address keeps its content.
        immutable = path.substr(0, slash) == currentAssetVersion();
        path.remove_prefix(slash + 1);
    } else {
        return nullptr;
    }
    return files.prepared(path, immutable, req.header("Accept-Encoding"), req.header("If-None-Match"));
}

void ServerModule::Impl::handle(Request&& req, Responder plainRespond) {
    // Nothing the server sends may be framed by another site.
    Responder respond = [plain = std::move(plainRespond)](Response r) {
        // Prepared answers are passed on untouched; the files object was given the framing policy
        // as one of its own headers.
        if (r.prepared) return plain(std::move(r));
        bool policy = false;
        for (const auto& [name, value] : r.headers)
            if (name == "Content-Security-Policy") policy = true;
        // Added only when missing, so the stricter policies set by page() and applicationPage()
        // are kept.
        if (!policy) r.set("Content-Security-Policy", kFramePolicy);
        plain(std::move(r));
    };
    const std::string_view path = req.path();
    const bool get = req.method == "GET" || req.method == "HEAD";
    // A 405 answer has to name the accepted methods in Allow, so each route passes its own list.
    const auto notAllowed = [&](const char* allow) {
        Response r = Response::text(405, "Método não permitido.");
        r.set("Allow", allow);
        respond(std::move(r));
    };
    try {
        if (path == "/") return get ? applicationPage(req, respond) : notAllowed("GET, HEAD");
        if (path.rfind("/files/", 0) == 0) return get ? files.serve(req, path.substr(7), false, respond) : notAllowed("GET, HEAD");
        if (path.rfind(kAssets, 0) == 0) {
            if (!get) return notAllowed("GET, HEAD");
            // /assets/<version>/<path below files>: for a year when the version is the current one.
            const std::string_view rest = path.substr(std::string_view(kAssets).size());
            const auto slash = rest.find('/');
            if (slash == std::string_view::npos) return respond(Response::text(404, "Arquivo não encontrado."));
            // "/assets/abc/js/app.js" splits into version "abc" and file "js/app.js"; the
            // comparison affects only how the file may be cached, not whether it is served.
            const bool current = rest.substr(0, slash) == currentAssetVersion();
            return files.serve(req, rest.substr(slash + 1), current, respond);
        }
        // Browsers ask for this address on their own. It is answered from the configured icon when
        // that lies under "/files/"; otherwise the request falls through to the 404 below.
        if (path == "/favicon.ico" && get && owner.settings_.iconUrl.rfind("/files/", 0) == 0)
            return files.serve(req, std::string_view(owner.settings_.iconUrl).substr(7), false, respond);
        // This and the end and invalid pages have configurable addresses, hence the comparison at
        // run time; a method other than GET or HEAD falls through to the 404.
        if (path == owner.hooks_.busyPageUrl && get) return respond(busyPage(req));
        if (path.rfind("/cache/", 0) == 0) return get ? cacheFile(req, respond) : notAllowed("GET, HEAD");
        if (path.rfind("/picture/", 0) == 0) return get ? pictureFile(req, respond) : notAllowed("GET, HEAD");
        if (path.rfind("/session/", 0) == 0)
            return req.method == "POST" ? sessionRequest(std::move(req), std::move(respond)) : notAllowed("POST");
        const auto& s = owner.settings_;
        if (path == owner.hooks_.endPageUrl && get) return respond(page(200, s.endPage.fill(s.messages.terminate, s.startUrl), req));
        if (path == owner.hooks_.invalidPageUrl && get) return respond(invalidSession(200, req));
        if (path.rfind("/error/", 0) == 0 && get) {
            // An unknown or expired ticket gives no message, and the browser gets the
            // invalid-session page instead.
            const auto message = errorMessage(std::string(path.substr(7)));
            if (!message) return respond(invalidSession(200, req));
            return respond(page(200, s.errorPage.fill(*message, s.startUrl), req));
        }
        respond(Response::text(404, "Página não encontrada."));
    } catch (const std::exception& e) {
        const std::string ticket = logError(std::string(req.method) + " " + std::string(path) + ": " + e.what());
        respond(Response::text(500, std::string(kUnexpected) + " (ocorrência " + ticket + ")"));
    }
}

void ServerModule::Impl::applicationPage(const Request& req, Responder& respond) {
    // Made anew for each answer and used twice: in the policy header and in the style tag. The
    // browser applies the inline style only if both agree.
    const std::string nonce = randomHex(16);
    Response r;
    r.set("Content-Type", "text/html; charset=utf-8");
    r.set("Cache-Control", "no-store");
    r.set("X-Content-Type-Options", "nosniff");
    r.set("Vary", "Accept-Encoding");
    r.set("Content-Security-Policy", replaceAll(owner.settings_.contentSecurityPolicy, "{nonce}", nonce));
    std::string token;
    // A HEAD gets the headers without a session, so a probe neither ends the browser's running
    // session nor uses up a place. Its page is built with an empty token and sets no cookie.
    if (req.method != "HEAD") {
        // One session per browser: the one named by the cookie ends before the new one starts.
        // It costs nothing until its page sends the first event.
        auto start = sessions->startSession(req.cookie(kCookie), req.remoteAddress);
        if (start.outcome == SessionManager::Start::Busy) return respond(busyPage(req));
        // Not busy and yet no session means the manager is no longer starting any, so the answer
        // is a plain 503 instead of the busy page.
        if (!start.session) return respond(Response::text(503, "O servidor está sendo encerrado."));
        r.set("Set-Cookie", sessionCookie(start.session->id(), secure()));
        token = start.session->token();
    }
    // Holding the pointer keeps these parts alive to the end, even if another request publishes a
    // newer version.
    const auto p = pageParts();
    const std::string config = configJson(token, p->version);
    if (acceptsGzip(req.header("Accept-Encoding"))) {
        // The fixed parts were compressed once; the nonce and the configuration go in as they are.
        GzipAssembler gz;
        // The pieces must be added in the same order as in the plain branch below, so that both
        // forms decompress to the same page.
        gz.add(p->headGz);
        gz.addPlain(nonce);
        gz.add(p->middleGz);
        gz.addPlain(config);
        gz.add(p->tailGz);
        r.set("Content-Encoding", "gzip");
        r.body = gz.finish();
    } else {
        r.body = p->head + nonce + p->middle + config + p->tail;
    }
    respond(std::move(r));
}

// The file is looked up through the session the cookie names, so the path alone is not enough to
// reach it. A name that cannot be decoded and one the session does not accept both end in the 404.
void ServerModule::Impl::cacheFile(const Request& req, Responder& respond) {
    auto session = sessions->find(req.cookie(kCookie));
    if (!session) return respond(invalidSession(200, req));
    const auto decoded = percentDecode(req.path().substr(7));
    const fs::path file = decoded ? session->cacheFilePath(*decoded) : fs::path{};
    if (file.empty()) return respond(Response::text(404, "Arquivo não encontrado."));
    Response r;
    r.set("Content-Type", std::string(owner.settings_.mimeTypes.forFile(file.filename().string())));
    r.set("Cache-Control", "no-store");
    r.set("X-Content-Type-Options", "nosniff");
    const auto download = percentDecode(req.queryParam("download"));
    // With a download name the browser saves the file under it; without one no Content-Disposition
    // is sent and the browser decides how to show the file.
    if (download && !download->empty()) {
        // The name as the user sees it: plain ASCII fallback, and the UTF-8 original encoded.
        std::string ascii, encoded;
        static const char hex[] = "0123456789ABCDEF";
        // Works byte by byte, unsigned so that isalnum() and the shift get values from 0 to 255.
        // "relatório 1.pdf" gives the fallback "relat__rio 1.pdf", because ó is two bytes, and the
        // encoded "relat%C3%B3rio%201.pdf".
        for (unsigned char c : *download) {
            const bool plain = std::isalnum(c) || c == '.' || c == '-' || c == '_';
            // Quotes and backslashes would break the quoted filename and control characters the
            // header line, so all of them become '_'.
            ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
            if (plain) {
                encoded += static_cast<char>(c);
            } else {
                encoded += '%';
                encoded += hex[c >> 4];
                encoded += hex[c & 15];
            }
        }
        r.set("Content-Disposition", "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded);
    }
    r.file = file;
    respond(std::move(r));
}

// A picture kept by its digest: the same bytes under the same name for good, so the browser keeps
// it; only for a session past its login screen (a program without one: once its page loaded).
void ServerModule::Impl::pictureFile(const Request& req, Responder& respond) {
    auto session = sessions->find(req.cookie(kCookie));
    const bool past = session && (session->signedIn() || (!owner.hooks_.loginForm && session->pageLoaded()));
    if (!past) return respond(invalidSession(200, req));
    const std::string_view name = req.path().substr(9);
    // The name is checked before it is joined to the folder, since it comes straight from the
    // address.
    if (!isPlainFileName(name)) return respond(Response::text(404, "Arquivo não encontrado."));
    // Lies below the cache folder, so start() removes the pictures of the previous run with the
    // rest.
    const fs::path file = cacheRoot / "pictures" / std::string(name);
    std::error_code ec;
    // With the error code a failed lookup counts as a missing file and gives 404 instead of an
    // exception.
    if (!fs::is_regular_file(file, ec)) return respond(Response::text(404, "Arquivo não encontrado."));
    Response r;
    r.set("Content-Type", std::string(owner.settings_.mimeTypes.forFile(file.filename().string())));
    r.set("Cache-Control", "private, max-age=31536000, immutable");
    // The name can serve as the tag because it stands for the content, so a repeated request is
    // answered with 304 without reading the file.
    r.set("ETag", "\"" + std::string(name) + "\"");
    r.set("X-Content-Type-Options", "nosniff");
    if (req.header("If-None-Match") == "\"" + std::string(name) + "\"") {
        r.status = 304;
        return respond(std::move(r));
    }
    r.file = file;
    respond(std::move(r));
}

// An upload is checked on its header alone (cookie, token, one at a time per session) and its
// body streamed into the session's folder; a refused one is never read.
BodyPlan ServerModule::Impl::checkUpload(const Request& req) {
    // Takes things in a fixed order: the session's upload slot, then the disk share, then the
    // file. Each refusal must give back what was taken before it, by hand until Hold exists and
    // through Hold afterwards.
    BodyPlan plan;
    const std::string token(req.header(kTokenHeader));
    if (token.empty()) {
        plan.refusal = jsonError(403, "Requisição recusada: falta o token da sessão.");
        return plan;
    }
    auto session = sessions->find(req.cookie(kCookie));
    // The cookie only finds the session; the token header must match as well. A browser attaches
    // the cookie by itself, while the token has to be put there by the page's script.
    if (!session || !sameSecret(session->token(), token)) {
        plan.refusal = invalidSession(410, req);
        return plan;
    }
    // The announced size, or the largest an upload may have (a chunked body is cut there).
    const std::uint64_t largest = owner.settings_.http.uploadBytes;
    std::uint64_t announced = largest;
    if (const auto length = req.header("Content-Length"); !length.empty()) {
        // Digits only and at most 15 of them, so stoull() below can neither throw nor overflow.
        if (length.size() > 15 || length.find_first_not_of("0123456789") != std::string_view::npos) {
            plan.refusal = jsonError(400, "Requisição inválida.");
            return plan;
        }
        announced = std::stoull(std::string(length));
    }
    const auto control = percentDecode(req.queryParam("control"));
    // Only a signed-in page whose screen asked for a file sends one, one at a time.
    switch (session->beginUpload(control ? *control : std::string(), static_cast<std::size_t>(announced))) {
    // From here on the session counts as uploading, and it stays that way until endUpload() is
    // called.
    case Session::UploadCheck::Accepted: break;
    case Session::UploadCheck::NotExpected:
        plan.refusal = jsonError(403, "Requisição recusada: esta página não pediu nenhum arquivo.");
        return plan;
    case Session::UploadCheck::TooLarge:
        plan.refusal = jsonError(413, "O conteúdo enviado é grande demais.");
        return plan;
    case Session::UploadCheck::Busy:
        plan.refusal = jsonError(409, "Já há um arquivo sendo enviado nesta sessão; aguarde o fim do envio.");
        return plan;
    }
    {
        std::lock_guard lk(uploadsMutex);
        // Test and addition happen under one lock, or two uploads could both take the last space.
        // With a limit of 100 and 80 reserved, an upload of 30 makes 110 and is refused, while one
        // of 20 fits exactly.
        if (uploadBytesReserved + announced > owner.settings_.uploadDiskBytes) {
            // No Hold exists yet to do this; without it the session would refuse later uploads as
            // busy.
            session->endUpload();
            plan.refusal = jsonError(503, "O servidor está recebendo muitos arquivos agora; tente de novo em instantes.");
            return plan;
        }
        uploadBytesReserved += announced;
    }
    // Ties the upload's resources to one object. Its destructor deletes the file before giving
    // back the slot and the bytes, so the space is counted as free only after the removal was
    // tried. The shared pointer keeps the session alive until then.
    struct Hold {
        Impl* impl;
        std::uint64_t reserved;
        std::shared_ptr<Session> session;
        fs::path file;
        ~Hold() {
            std::error_code ec;
            if (!file.empty()) fs::remove(file, ec);
            session->endUpload();
            std::lock_guard lk(impl->uploadsMutex);
            impl->uploadBytesReserved -= reserved;
        }
    };
    // Filled in before the file is made, so that if newUploadFile() throws, returning releases the
    // slot and the bytes; the path is then still empty and nothing is deleted.
    auto hold = std::make_shared<Hold>();
    hold->impl = this;
    hold->reserved = announced;
    hold->session = session;
    try {
        hold->file = session->newUploadFile();
    } catch (const std::exception& e) {
        const std::string ticket = logError(std::string("envio de arquivo: ") + e.what());
        plan.refusal = jsonError(500, std::string(kUnexpected) + " (ocorrência " + ticket + ")");
        return plan;
    }
    plan.file = hold->file;
    // The hold travels with the request from here; sessionRequest() takes it over and releases it
    // once the event is handled.
    plan.hold = std::move(hold);
    return plan;
}

void ServerModule::Impl::sessionRequest(Request&& req, Responder respond) {
    const std::string_view path = req.path();
    const std::string token(req.header(kTokenHeader));
    if (token.empty()) return respond(jsonError(403, "Requisição recusada: falta o token da sessão."));
    auto session = sessions->find(req.cookie(kCookie));
    if (!session || !sameSecret(session->token(), token)) return respond(invalidSession(410, req));

    // Answered directly without submit(), so a keep-alive needs no sequence number and does not
    // wait behind events.
    if (path == "/session/keepalive") {
        session->touch();
        Response r;
        r.status = 204;
        r.set("Cache-Control", "no-store");
        return respond(std::move(r));
    }

    Event event;
    event.cookies = std::string(req.header("Cookie"));
    if (path == "/session/event") {
        // Parsing without exceptions: bad JSON yields a discarded value, which fails is_object()
        // and gets the 400.
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("seq") || !body["seq"].is_number_integer())
            return respond(jsonError(400, "Requisição inválida."));
        event.seq = body["seq"].get<std::int64_t>();
        if (body.contains("values")) {
            if (!body["values"].is_object()) return respond(jsonError(400, "Requisição inválida."));
            event.values = std::move(body["values"]);
        }
        if (body.contains("event")) {
            const Json& e = body["event"];
            // A request may come without an event, or with a null one, and carry only changed
            // values.
            if (!e.is_object() && !e.is_null()) return respond(jsonError(400, "Requisição inválida."));
            // The page names every event by a text type, and its control by a text id.
            if (e.is_object() && (!e.contains("type") || !e["type"].is_string() || (e.contains("id") && !e["id"].is_string())))
                return respond(jsonError(400, "Requisição inválida."));
            // get_ref() needs a string, which the check above has established, so the two must
            // stay in this order.
            if (e.is_object() && (e["type"].get_ref<const std::string&>().size() > kNameBytes ||
                                  (e.contains("id") && e["id"].get_ref<const std::string&>().size() > kNameBytes)))
                return respond(jsonError(400, "Requisição inválida."));
            // Moves out the value that e refers to, so all the checks have to come before it.
            event.event = std::move(body["event"]);
        }
    } else if (path == "/session/upload") {
        const std::string seq(req.queryParam("seq"));
        const auto control = percentDecode(req.queryParam("control"));
        const auto name = percentDecode(req.queryParam("name"));
        // Fifteen digits fit easily in 64 bits, so stoll() cannot fail. A value of "0" passes here
        // and is refused by the common check below.
        if (seq.empty() || seq.size() > 15 || seq.find_first_not_of("0123456789") != std::string::npos || !control || !name ||
            control->size() > kNameBytes || name->size() > 1024)
            return respond(jsonError(400, "Requisição inválida."));
        event.seq = std::stoll(seq);
        std::error_code ec;
        // The body is either in memory or already streamed to a file. If the file's size cannot be
        // read, the event reports 0 instead of the error value file_size() returns.
        const std::size_t size = req.bodyFile.empty() ? req.body.size() : fs::file_size(req.bodyFile, ec);
        event.event = Json{{"type", "upload"}, {"control", *control}, {"name", *name}, {"size", ec ? 0 : size}};
        if (req.bodyFile.empty()) event.data = std::move(req.body);
        else event.file = req.bodyFile;
    } else {
        return respond(Response::text(404, "Página não encontrada."));
    }
    // Covers both kinds of request: sequence numbers start at 1.
    if (event.seq <= 0) return respond(jsonError(400, "Requisição inválida."));

    // The upload's hold (its file, the session's one upload) lasts until the reply.
    Request answerTo;
    // Only what the reply needs is copied: the method and headers for page() and the compression
    // choice. The body is left behind, because the callback can outlive this request object.
    answerTo.method = req.method;
    answerTo.target = req.target;
    answerTo.headers = req.headers;
    answerTo.hold = std::move(req.hold);
    session->submit(std::move(event), [this, respond = std::move(respond), req = std::move(answerTo)](EventOutcome outcome) mutable {
        // Handled: the upload's file goes and the session takes the next one before the reply
        // reaches the browser.
        req.hold.reset();
        switch (outcome.kind) {
            case EventOutcome::Reply: {
                Response r = jsonResponse(200, outcome.body);
                r.set("Vary", "Accept-Encoding");
                // Short replies go out as they are; compression applies from kCompressFrom bytes
                // on, and only if the browser accepts it.
                if (r.body.size() >= kCompressFrom && acceptsGzip(req.header("Accept-Encoding"))) {
                    r.body = gzip(r.body, kReplyLevel);
                    r.set("Content-Encoding", "gzip");
                }
                if (outcome.sessionEnded) r.set("Set-Cookie", clearedCookie(secure()));
                // Each entry supplies just "name=value" and gets the same attributes as the
                // session cookie. Appending to the list gives each cookie a header of its own,
                // next to the clearing one if the session ended.
                for (const std::string& c : outcome.cookies)
                    r.headers.emplace_back("Set-Cookie", c + "; Path=/; HttpOnly; SameSite=Strict" + (secure() ? "; Secure" : ""));
                return respond(std::move(r));
            }
            case EventOutcome::BadRequest:
                // The session's body is already JSON text and is sent as it stands, unlike the
                // cases below, which build their own message.
                return respond(jsonResponse(400, outcome.body));
            case EventOutcome::OutOfOrder:
                return respond(jsonError(409, "Requisição fora de ordem."));
            case EventOutcome::Ended:
                // The copied method is still POST here, so page() leaves the browser's cookie
                // alone.
                return respond(invalidSession(410, req));
        }
    });
}

}  // namespace server
