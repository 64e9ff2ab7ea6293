#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// HTTP as the rest of the platform sees it: plain structs, no Boost.Beast.
namespace server {

struct Request {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;       // the client's address ("127.0.0.1", "::1")
    std::filesystem::path bodyFile;  // a streamed body (an upload) was written here instead of `body`
    std::shared_ptr<void> hold;      // what the header check keeps for the request's lifetime

    // The value of a header (case-insensitive name); empty when absent.
    std::string_view header(std::string_view name) const;
    std::string_view path() const;   // the target before '?'
    std::string_view query() const;  // the target after '?', empty when none
    // A query parameter's raw (still encoded) value; empty when absent.
    std::string_view queryParam(std::string_view name) const;
    // The value of a cookie from the Cookie header; empty when absent.
    std::string_view cookie(std::string_view name) const;
};

// The value of the cookie `name` in a Cookie header; empty when absent.
std::string_view cookieValue(std::string_view cookieHeader, std::string_view name);

// A whole answer kept in memory (status line, headers, blank line, body), made once and sent as
// it lies, one buffer for many requests. The connection adds only what belongs to the request
// or the connection (Connection, HSTS) before the blank line, and leaves the body out for HEAD.
struct PreparedAnswer {
    std::string bytes;
    std::size_t head = 0;  // where the blank line that ends the header begins
};

struct Response {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::filesystem::path file;  // when set, the file's content is sent instead of `body`
    std::shared_ptr<const std::string> shared;  // when set, sent instead of `body` (cached bytes)
    // When set, sent as it stands: status, headers and body above are not looked at.
    std::shared_ptr<const PreparedAnswer> prepared;

    void set(std::string name, std::string value);
    static Response text(unsigned status, std::string body,
                         std::string contentType = "text/plain; charset=utf-8");
};

// The answer as the connection would write it (its status line, Server header, the headers,
// Content-Length, the body), without what belongs to the connection: for answers made once.
std::shared_ptr<const PreparedAnswer> prepareAnswer(const Response& r);

// A request whose header has just been read, as the prepared answers see it: views into the
// connection's buffer, valid during the call only.
class RequestHead {
public:
    using Lookup = std::string_view (*)(const void* message, std::string_view name);
    RequestHead(std::string_view method, std::string_view target, Lookup lookup, const void* message)
        : method(method), target(target), lookup_(lookup), message_(message) {}
    std::string_view method, target;
    // The value of a header (case-insensitive name); empty when absent.
    std::string_view header(std::string_view name) const { return lookup_(message_, name); }

private:
    Lookup lookup_;
    const void* message_;
};

// Answers a request without a body from memory on the connection's own thread, before any
// Request is made; null hands it to the Handler as usual.
using PreparedAnswers = std::function<std::shared_ptr<const PreparedAnswer>(const RequestHead&)>;

// Hands a request's response back; may be called from any thread, exactly once.
using Responder = std::function<void(Response)>;
using Handler = std::function<void(Request&&, Responder)>;

// What the header check decides for an upload before a byte of its body is read: refuse it
// (the answer is sent and the connection closed), or stream the body into `file`.
struct BodyPlan {
    std::optional<Response> refusal;
    std::filesystem::path file;
    std::shared_ptr<void> hold;  // travels with the request (Request::hold) until it is answered
};
using HeaderCheck = std::function<BodyPlan(const Request& header)>;

// Limits that keep a slow or malformed client from tying the server up.
struct HttpLimits {
    std::size_t headerBytes = 16 * 1024;
    std::size_t bodyBytes = 1024 * 1024;          // every request but an upload
    std::size_t uploadBytes = 16 * 1024 * 1024;   // requests whose path is uploadPath
    std::string uploadPath = "/session/upload";
    std::chrono::seconds firstHeader{10};  // a new connection's TLS handshake and first header
    std::chrono::seconds idle{60};       // waiting for (and reading) the next request's header
    std::chrono::seconds body{60};       // reading a request's body
    std::chrono::seconds uploadBody{600};
    std::chrono::seconds write{120};     // sending a response
    // Past either, the connection waiting longest for a request (of that address, or of any)
    // is closed to make room; when none waits, the new one is.
    std::size_t maxConnections = 10000;
    std::size_t maxConnectionsPerAddress = 64;
    // Load balancers (addresses, networks): their connections are not held to the per-address
    // share, and their X-Forwarded-For names the client of each request (server/proxies.h).
    std::vector<std::string> trustedProxies;
};

// The certificate chain and private key (PEM files) of HTTPS.
struct TlsFiles {
    std::filesystem::path certificate, key;
};

// The HTTP/1.1 server (keep-alive, limits above; HTTP/1.0 keep-alive too) on a few threads,
// each with its own connections from their first byte to their last.
class HttpServer {
public:
    HttpServer(Handler handler, HttpLimits limits, unsigned threads);
    ~HttpServer();
    // Uploads (requests to HttpLimits::uploadPath) pass this check on their header alone.
    void setHeaderCheck(HeaderCheck check);
    // Requests without a body are offered to these first. Before start().
    void setPreparedAnswers(PreparedAnswers answers);
    // Speaks HTTPS only, with this certificate and key; throws with a one-line message when
    // they cannot be loaded. Before listen().
    void useTls(const TlsFiles& files);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; port 0 picks a free one. Returns the bound port; throws when it cannot.
    unsigned listen(const std::string& address, unsigned port);
    void start();
    // Closes the port and every connection, and joins the threads.
    void stop();
    std::size_t connections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
