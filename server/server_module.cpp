#include "server/server_module.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "server/paths.h"
#include "server/random.h"
#include "server/session_manager.h"
#include "server/ui/form.h"

namespace server {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCookie = "UNI_GUI_SESSION_ID";
constexpr const char* kTokenHeader = "X-Vialuna-Token";
constexpr const char* kPagesPolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'";

std::string sessionCookie(const std::string& id) {
    return std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string clearedCookie() {
    return std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
}

Response jsonResponse(unsigned status, const std::string& body) {
    Response r = Response::text(status, body, "application/json; charset=utf-8");
    r.set("Cache-Control", "no-store");
    return r;
}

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

struct ServerModule::Impl {
    ServerModule& owner;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<HttpServer> http;
    unsigned boundPort = 0;
    fs::path filesRoot, cacheRoot;

    // Error pages waiting for their browser: ticket -> message.
    struct ErrorPage {
        std::string message;
        std::chrono::steady_clock::time_point expires;
    };
    std::mutex errorsMutex;
    std::map<std::string, ErrorPage> errors;

    explicit Impl(ServerModule& o) : owner(o) {}

    std::string rememberError(const std::string& message) {
        const auto now = std::chrono::steady_clock::now();
        const std::string ticket = randomHex(16);
        std::lock_guard lk(errorsMutex);
        for (auto it = errors.begin(); it != errors.end();) it = it->second.expires < now ? errors.erase(it) : std::next(it);
        if (errors.size() >= 1000) errors.erase(errors.begin());
        errors[ticket] = ErrorPage{message, now + std::chrono::minutes(10)};
        return "/error/" + ticket;
    }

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
        if (req.method != "POST" && !cookie.empty() && !sessions->find(cookie)) r.set("Set-Cookie", clearedCookie());
        return r;
    }

    Response invalidSession(unsigned status, const Request& req) {
        const auto& s = owner.settings_;
        return page(status, s.invalidSessionPage.fill(s.messages.invalidSession, s.startUrl), req);
    }

    void handle(Request&& req, Responder respond);
    void applicationPage(const Request& req, Responder& respond);
    void staticFile(const Request& req, Responder& respond);
    void cacheFile(const Request& req, Responder& respond);
    void sessionRequest(Request&& req, Responder respond);
};

ServerModule::ServerModule(const config::Settings& settings) : impl_(std::make_unique<Impl>(*this)) {
    hooks_.dispatch = ui::dispatchEvent;
    settings_.port = settings.port;
    settings_.appDir = settings.appDir.empty() ? fs::path(".") : fs::path(settings.appDir);
    settings_.mimeTypes = MimeTable::builtIn();
}

ServerModule::~ServerModule() { stop(); }

fs::path ServerModule::folder(const fs::path& which) const {
    return which.is_absolute() ? which : settings_.appDir / which;
}

void ServerModule::start() {
    if (impl_->http) return;
    impl_->filesRoot = folder(settings_.filesFolder);
    impl_->cacheRoot = folder(settings_.cacheFolder);
    std::error_code ec;
    // The cache of a previous run goes; temp and files are made when missing.
    if (fs::exists(impl_->cacheRoot, ec))
        for (const auto& entry : fs::directory_iterator(impl_->cacheRoot)) fs::remove_all(entry.path());
    fs::create_directories(impl_->cacheRoot);
    fs::create_directories(folder(settings_.tempFolder));
    fs::create_directories(impl_->filesRoot);

    SessionHooks hooks = hooks_;
    hooks.appFolder = settings_.appDir;
    hooks.errorPageUrl = [impl = impl_.get()](const std::string& message) { return impl->rememberError(message); };
    impl_->sessions = std::make_unique<SessionManager>(impl_->cacheRoot, std::move(hooks), settings_.sessionTimes,
                                                       settings_.cleanUpEvery);
    auto http = std::make_unique<HttpServer>(
        [impl = impl_.get()](Request&& req, Responder respond) { impl->handle(std::move(req), std::move(respond)); },
        settings_.http, settings_.httpThreads);
    impl_->boundPort = http->listen(settings_.bindAddress, settings_.port);
    http->start();
    impl_->http = std::move(http);
}

unsigned ServerModule::port() const { return impl_->boundPort; }

std::size_t ServerModule::stop() {
    if (!impl_) return 0;
    std::size_t stuck = 0;
    if (impl_->sessions) stuck = impl_->sessions->endAll(std::chrono::seconds(10));
    if (impl_->http) impl_->http->stop();
    impl_->http.reset();
    impl_->sessions.reset();
    return stuck;
}

std::size_t ServerModule::sessionCount() const { return impl_->sessions ? impl_->sessions->size() : 0; }

std::size_t ServerModule::connectionCount() const { return impl_->http ? impl_->http->connections() : 0; }

void ServerModule::handle(Request&& request, Responder respond) { impl_->handle(std::move(request), std::move(respond)); }

std::string ServerModule::applicationPage(const std::string& token, const std::string& nonce) const {
    const auto& s = settings_;
    const Json config{{"token", token},
                      {"messages",
                       {{"unavailable", s.messages.unavailable},
                        {"connectionError", s.messages.connectionError},
                        {"connectionRetry", s.messages.connectionRetry}}},
                      {"invalidSessionUrl", hooks_.invalidPageUrl},
                      {"keepAliveMs", 60000},
                      {"uploadLimit", s.http.uploadBytes}};
    std::string html;
    html.reserve(s.ownCss.size() + 200000);
    html += "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<title>" + htmlEscape(s.title) + "</title>\n";
    if (!s.iconUrl.empty()) html += "<link rel=\"icon\" type=\"image/x-icon\" href=\"" + htmlEscape(s.iconUrl) + "\">\n";
    html += "<style nonce=\"" + nonce + "\">\n";
    html += s.ownCss;
    html += "\n";
    html += s.frameworkCss;
    html += "\n</style>\n";
    for (const auto& css : s.styleSheets) html += "<link rel=\"stylesheet\" href=\"" + htmlEscape(css) + "\">\n";
    html += "<script type=\"application/json\" id=\"vialuna-config\">" +
            scriptSafe(config.dump(-1, ' ', false, Json::error_handler_t::replace)) + "</script>\n";
    for (const auto& js : s.scripts) html += "<script src=\"" + htmlEscape(js) + "\" defer></script>\n";
    html += "</head>\n<body bgcolor=\"" + htmlEscape(s.background) + "\">\n";
    html += "<div id=\"vialuna-loading\" class=\"text-center text-secondary mt-5\" role=\"status\">" +
            htmlEscape(s.messages.loading) + "</div>\n";
    html += "</body>\n</html>\n";
    return html;
}

void ServerModule::Impl::handle(Request&& req, Responder respond) {
    const std::string_view path = req.path();
    const bool get = req.method == "GET" || req.method == "HEAD";
    const auto notAllowed = [&](const char* allow) {
        Response r = Response::text(405, "Método não permitido.");
        r.set("Allow", allow);
        respond(std::move(r));
    };
    try {
        if (path == "/") return get ? applicationPage(req, respond) : notAllowed("GET, HEAD");
        if (path.rfind("/files/", 0) == 0) return get ? staticFile(req, respond) : notAllowed("GET, HEAD");
        if (path == "/favicon.ico" && get && !owner.settings_.iconUrl.empty()) {
            Request icon = req;
            icon.target = owner.settings_.iconUrl;
            return staticFile(icon, respond);
        }
        if (path.rfind("/cache/", 0) == 0) return get ? cacheFile(req, respond) : notAllowed("GET, HEAD");
        if (path.rfind("/session/", 0) == 0)
            return req.method == "POST" ? sessionRequest(std::move(req), std::move(respond)) : notAllowed("POST");
        const auto& s = owner.settings_;
        if (path == owner.hooks_.endPageUrl && get) return respond(page(200, s.endPage.fill(s.messages.terminate, s.startUrl), req));
        if (path == owner.hooks_.invalidPageUrl && get) return respond(invalidSession(200, req));
        if (path.rfind("/error/", 0) == 0 && get) {
            const auto message = errorMessage(std::string(path.substr(7)));
            if (!message) return respond(invalidSession(200, req));
            return respond(page(200, s.errorPage.fill(*message, s.startUrl), req));
        }
        respond(Response::text(404, "Página não encontrada."));
    } catch (const std::exception& e) {
        respond(Response::text(500, std::string("Erro interno: ") + e.what()));
    }
}

void ServerModule::Impl::applicationPage(const Request& req, Responder& respond) {
    const std::string nonce = randomHex(16);
    Response r;
    r.set("Content-Type", "text/html; charset=utf-8");
    r.set("Cache-Control", "no-store");
    r.set("X-Content-Type-Options", "nosniff");
    r.set("Content-Security-Policy", replaceAll(owner.settings_.contentSecurityPolicy, "{nonce}", nonce));
    if (req.method == "HEAD") {
        r.body = owner.applicationPage({}, nonce);
        return respond(std::move(r));
    }
    // One session per browser: the one named by the cookie ends before the new one starts.
    auto session = sessions->startSession(req.cookie(kCookie));
    if (!session) return respond(Response::text(503, "O servidor está sendo encerrado."));
    r.set("Set-Cookie", sessionCookie(session->id()));
    r.body = owner.applicationPage(session->token(), nonce);
    respond(std::move(r));
}

void ServerModule::Impl::staticFile(const Request& req, Responder& respond) {
    const FileLookup found = fileBelow(filesRoot, req.path().substr(7));
    if (found.result == FileLookup::Refused) return respond(Response::text(403, "Acesso negado."));
    if (found.result == FileLookup::Missing) return respond(Response::text(404, "Arquivo não encontrado."));
    struct stat st {};
    if (::stat(found.path.c_str(), &st) != 0) return respond(Response::text(404, "Arquivo não encontrado."));
    const std::string etag = "\"" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "-" +
                             std::to_string(st.st_mtim.tv_nsec) + "\"";
    Response r;
    r.set("Content-Type", std::string(owner.settings_.mimeTypes.forFile(found.path.filename().string())));
    r.set("Cache-Control", "no-cache");
    r.set("ETag", etag);
    r.set("X-Content-Type-Options", "nosniff");
    if (req.header("If-None-Match") == etag) {
        r.status = 304;
        return respond(std::move(r));
    }
    r.file = found.path;
    respond(std::move(r));
}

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
    if (download && !download->empty()) {
        // The name as the user sees it: plain ASCII fallback, and the UTF-8 original encoded.
        std::string ascii, encoded;
        static const char hex[] = "0123456789ABCDEF";
        for (unsigned char c : *download) {
            const bool plain = std::isalnum(c) || c == '.' || c == '-' || c == '_';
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

void ServerModule::Impl::sessionRequest(Request&& req, Responder respond) {
    const std::string_view path = req.path();
    const std::string token(req.header(kTokenHeader));
    if (token.empty()) return respond(jsonError(403, "Requisição recusada: falta o token da sessão."));
    auto session = sessions->find(req.cookie(kCookie));
    if (!session || !sameSecret(session->token(), token)) return respond(invalidSession(410, req));

    if (path == "/session/keepalive") {
        session->touch();
        Response r;
        r.status = 204;
        r.set("Cache-Control", "no-store");
        return respond(std::move(r));
    }

    Event event;
    if (path == "/session/event") {
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("seq") || !body["seq"].is_number_integer())
            return respond(jsonError(400, "Requisição inválida."));
        event.seq = body["seq"].get<std::int64_t>();
        if (body.contains("values")) {
            if (!body["values"].is_object()) return respond(jsonError(400, "Requisição inválida."));
            event.values = std::move(body["values"]);
        }
        if (body.contains("event")) {
            if (!body["event"].is_object() && !body["event"].is_null()) return respond(jsonError(400, "Requisição inválida."));
            event.event = std::move(body["event"]);
        }
    } else if (path == "/session/upload") {
        const std::string seq(req.queryParam("seq"));
        const auto control = percentDecode(req.queryParam("control"));
        const auto name = percentDecode(req.queryParam("name"));
        if (seq.empty() || seq.size() > 15 || seq.find_first_not_of("0123456789") != std::string::npos || !control || !name)
            return respond(jsonError(400, "Requisição inválida."));
        event.seq = std::stoll(seq);
        event.event = Json{{"type", "upload"}, {"control", *control}, {"name", *name}, {"size", req.body.size()}};
        event.data = std::move(req.body);
    } else {
        return respond(Response::text(404, "Página não encontrada."));
    }
    if (event.seq <= 0) return respond(jsonError(400, "Requisição inválida."));

    session->submit(std::move(event), [this, respond = std::move(respond), cookie = std::string(req.cookie(kCookie)),
                                       req = Request{req.method, req.target, req.headers, {}}](EventOutcome outcome) {
        switch (outcome.kind) {
            case EventOutcome::Reply: {
                Response r = jsonResponse(200, outcome.body);
                if (outcome.sessionEnded) r.set("Set-Cookie", clearedCookie());
                return respond(std::move(r));
            }
            case EventOutcome::OutOfOrder:
                return respond(jsonError(409, "Requisição fora de ordem."));
            case EventOutcome::Ended:
                return respond(invalidSession(410, req));
        }
    });
}

}  // namespace server
