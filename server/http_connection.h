// The server's connections, shared by the translation units that compile them: one for plain
// connections, one for TLS, one for the server around them. Beast's templates are heavy, and
// split this way the two kinds compile side by side.
#pragma once
// The only translation unit that sees Boost.Beast and Asio.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <list>
#include <type_traits>
#include <unordered_map>

#include "server/proxies.h"
#include "server/http.h"

namespace server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// What the server's books know of a connection: its address, and whether it waits for a request
// (idle between requests, or still sending one), in which case it may be closed to make room.
struct ConnectionEntry {
    virtual ~ConnectionEntry() = default;
    // Closes the connection from any thread (on its own strand).
    virtual void evict() = 0;
    std::string address;
    bool waiting = false;  // in Impl::waiting, at `position`
    std::list<std::weak_ptr<ConnectionEntry>>::iterator position;
};

struct HttpServer::Impl {
    Handler handler;
    HeaderCheck headerCheck;
    HttpLimits limits;
    TrustedProxies proxies;
    unsigned threadCount;
    // The books outlive the io_context, whose destruction ends the last connections.
    std::atomic<std::size_t> connections{0};
    std::size_t connectionLimit = 0;  // maxConnections, lowered to what the descriptors allow
    std::mutex addressesMutex;
    std::unordered_map<std::string, std::size_t> perAddress;  // open connections by client address
    // Connections waiting for a request, longest waiting first: the first to close for room.
    std::list<std::weak_ptr<ConnectionEntry>> waiting;
    net::io_context ioc;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    tcp::acceptor acceptor{ioc};
    std::optional<ssl::context> tls;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};

    Impl(Handler h, HttpLimits l, unsigned n)
        : handler(std::move(h)), limits(std::move(l)), proxies(limits.trustedProxies), threadCount(n) {}
    void accept();

    // Counts a new connection from `address`. When that address holds its share, or the process
    // nears its limit, the connection waiting longest (of that address, or of any) is closed to
    // make room; false when none waits.
    bool admit(const std::string& address) {
        std::shared_ptr<ConnectionEntry> victim;
        // Connections looked at go after the lock: the last owner's destructor takes it.
        std::vector<std::shared_ptr<ConnectionEntry>> seen;
        {
            std::lock_guard lk(addressesMutex);
            auto& n = perAddress[address];
            // A load balancer speaks for everyone: it has no share of its own.
            if (n >= limits.maxConnectionsPerAddress && !proxies.trusts(address)) {
                victim = takeWaiting(&address, seen);
                if (!victim) {
                    if (n == 0) perAddress.erase(address);
                    return false;
                }
            } else if (connections >= connectionLimit) {
                victim = takeWaiting(nullptr, seen);
                if (!victim) return false;
            }
            ++n;
        }
        if (victim) victim->evict();
        return true;
    }
    // Under addressesMutex: the connection waiting longest (from `address` when given), out of
    // the list.
    std::shared_ptr<ConnectionEntry> takeWaiting(const std::string* address, std::vector<std::shared_ptr<ConnectionEntry>>& seen) {
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            auto c = it->lock();
            if (!c) continue;
            if (address && c->address != *address) {
                seen.push_back(std::move(c));
                continue;
            }
            c->waiting = false;
            waiting.erase(it);
            return c;
        }
        return nullptr;
    }
    // Whether `c` waits for a request; a new wait goes to the end of the list.
    void setWaiting(const std::shared_ptr<ConnectionEntry>& c, bool now) {
        std::lock_guard lk(addressesMutex);
        if (c->waiting) waiting.erase(c->position);
        c->waiting = now;
        if (now) c->position = waiting.insert(waiting.end(), c);
    }
    void release(ConnectionEntry& c) {
        std::lock_guard lk(addressesMutex);
        if (c.waiting) waiting.erase(c.position);
        c.waiting = false;
        const auto it = perAddress.find(c.address);
        if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    }
};

namespace http_detail {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

inline std::string addressText(const tcp::socket& socket) {
    beast::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) return {};
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

// One client connection: reads a request, hands it to the handler, writes the answer, repeats
// while the client keeps the connection alive. An upload's header is checked before its body is
// read, and the body goes to a file.
template <class Stream>
class Connection : public ConnectionEntry, public std::enable_shared_from_this<Connection<Stream>> {
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

public:
    template <class... Args>
    Connection(HttpServer::Impl& server, std::string addr, tcp::socket&& socket, Args&&... args)
        : stream_(std::move(socket), std::forward<Args>(args)...), server_(server) {
        address = std::move(addr);
        ++server_.connections;
    }
    ~Connection() {
        --server_.connections;
        server_.release(*this);
    }

    void evict() override {
        net::post(lowest().get_executor(), [self = this->shared_from_this()] {
            // Whatever it was waiting for ends with an error, and the connection with it.
            beast::error_code ignored;
            self->closing_ = true;
            self->lowest().socket().close(ignored);
        });
    }

    void start() {
        net::dispatch(lowest().get_executor(), [self = this->shared_from_this()] { self->begin(); });
    }

private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    void begin() {
        // The handshake and the first header share one deadline: a connection that says
        // nothing is not kept.
        waitsForRequest(true);
        lowest().expires_after(server_.limits.firstHeader);
        if constexpr (kTls) {
            stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec) return self->closeSocket();
                self->readHeader(true);
            });
        } else {
            readHeader(true);
        }
    }

    void readHeader(bool first) {
        header_.emplace();
        header_->header_limit(static_cast<std::uint32_t>(server_.limits.headerBytes));
        // The header is checked against the largest body; onHeader narrows it by path.
        header_->body_limit(std::max(server_.limits.bodyBytes, server_.limits.uploadBytes));
        if (!first) {
            lowest().expires_after(server_.limits.idle);
            waitsForRequest(true);
        }
        http::async_read_header(stream_, buffer_, *header_,
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->onHeader(ec);
                                });
    }

    static bool quietEnd(const beast::error_code& ec) {
        return ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof ||
               ec == net::error::connection_reset || ec == net::error::operation_aborted ||
               ec == ssl::error::stream_truncated;
    }

    Request headerOf(const http::request_header<>& h) {
        Request req;
        req.method = std::string(h.method_string());
        req.target = std::string(h.target());
        for (const auto& field : h) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        req.remoteAddress = address;
        if (!server_.proxies.empty()) {
            std::string forwarded;
            for (const auto& field : h)
                if (beast::iequals(field.name_string(), "X-Forwarded-For"))
                    forwarded += (forwarded.empty() ? "" : ",") + std::string(field.value());
            req.remoteAddress = server_.proxies.client(address, forwarded);
        }
        return req;
    }

    void onHeader(beast::error_code ec) {
        waitsForRequest(false);
        if (ec == http::error::header_limit) return fail(431, "Cabeçalho grande demais.");
        if (quietEnd(ec)) return close();
        if (ec == http::error::body_limit) return fail(413, "O conteúdo enviado é grande demais.");
        if (ec) return fail(400, "Requisição malformada.");
        const auto& h = header_->get();
        keepAlive_ = h.keep_alive();
        head_ = h.method() == http::verb::head;
        std::string_view path(h.target().data(), h.target().size());
        path = path.substr(0, path.find('?'));
        const bool upload = path == server_.limits.uploadPath;
        const std::size_t limit = upload ? server_.limits.uploadBytes : server_.limits.bodyBytes;
        const auto length = header_->content_length();
        if (length && *length > limit) return fail(413, "O conteúdo enviado é grande demais.");

        if (header_->is_done()) {
            // No body: the request is whole already.
            Request req = headerOf(h);
            header_.reset();
            return dispatch(std::move(req));
        }
        if (upload && server_.headerCheck) {
            Request req = headerOf(h);
            BodyPlan plan = server_.headerCheck(req);
            if (plan.refusal) {
                // The body stays unread, so the connection cannot carry another request.
                header_.reset();
                keepAlive_ = false;
                head_ = false;
                drainOnClose_ = true;
                return write(std::move(*plan.refusal));
            }
            fileBody_.emplace(std::move(*header_));
            header_.reset();
            fileBody_->body_limit(limit);
            fileBody_->get().body().open(plan.file.c_str(), beast::file_mode::write, ec);
            if (ec) return fail(500, "Não foi possível receber o arquivo.");
            pending_ = std::move(req);
            pending_->bodyFile = plan.file;
            pending_->hold = std::move(plan.hold);
            lowest().expires_after(server_.limits.uploadBody);
            return http::async_read(stream_, buffer_, *fileBody_,
                                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                        self->onFileBody(ec);
                                    });
        }
        stringBody_.emplace(std::move(*header_));
        header_.reset();
        stringBody_->body_limit(limit);
        // Until its body has arrived the request is not complete: it may be closed for room.
        waitsForRequest(true);
        lowest().expires_after(upload ? server_.limits.uploadBody : server_.limits.body);
        http::async_read(stream_, buffer_, *stringBody_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
    }

    void onBody(beast::error_code ec) {
        waitsForRequest(false);
        if (ec == http::error::body_limit) return fail(413, "O conteúdo enviado é grande demais.");
        if (quietEnd(ec)) return close();
        if (ec) return fail(400, "Requisição malformada.");
        auto msg = stringBody_->release();
        stringBody_.reset();
        Request req = headerOf(msg.base());
        req.body = std::move(msg.body());
        dispatch(std::move(req));
    }

    void onFileBody(beast::error_code ec) {
        beast::error_code ignored;
        fileBody_->get().body().close();
        fileBody_.reset();
        Request req = std::move(*pending_);
        pending_.reset();
        if (ec) {
            // The hold goes with the request; the partial file is the check's to remove.
            req.hold.reset();
            if (ec == http::error::body_limit) return fail(413, "O conteúdo enviado é grande demais.");
            if (quietEnd(ec)) return close();
            return fail(400, "Requisição malformada.");
        }
        dispatch(std::move(req));
    }

    void dispatch(Request&& req) {
        // The handler may answer later from another thread (a session's reply); no deadline
        // runs meanwhile, since a handler may legitimately take long.
        lowest().expires_never();
        auto self = this->shared_from_this();
        // An answer given at once (a static file) is written at once; one from another thread
        // (a session's reply) is handed to the connection's strand.
        server_.handler(std::move(req), [self](Response res) {
            net::dispatch(self->lowest().get_executor(), [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
        });
    }

    template <class Body>
    void fillHeaders(http::response<Body>& res, Response& r) {
        res.result(r.status);
        res.set(http::field::server, "Vialuna");
        // Under HTTPS the browser is told to come back only that way, for a year.
        if constexpr (kTls) res.set(http::field::strict_transport_security, "max-age=31536000");
        for (auto& [k, v] : r.headers) res.insert(k, v);
        res.keep_alive(keepAlive_);
    }

    // Two kinds of message only, each compiled once for each kind of stream: a file streamed
    // from disk, or bytes in memory (none for HEAD).
    using Bytes = http::span_body<const char>;

    void write(Response r) {
        if (!r.file.empty()) {
            http::file_body::value_type file;
            beast::error_code ec;
            file.open(r.file.c_str(), beast::file_mode::scan, ec);
            if (ec) {
                Response missing = Response::text(404, "Arquivo não encontrado.");
                return write(std::move(missing));
            }
            const auto size = file.size();
            if (head_) return sendBytes(r, nullptr, size);
            auto res = std::make_shared<http::response<http::file_body>>();
            fillHeaders(*res, r);
            res->body() = std::move(file);
            res->prepare_payload();
            return send(res, nullptr);
        }
        // The cached bytes are sent where they lie; the response keeps them alive.
        std::shared_ptr<const std::string> bytes =
            r.shared ? std::move(r.shared) : std::make_shared<const std::string>(std::move(r.body));
        const auto size = bytes->size();
        sendBytes(r, head_ ? nullptr : std::move(bytes), size);
    }

    // `bytes` as the body, or, for HEAD (null), only their `size` in the header.
    void sendBytes(Response& r, std::shared_ptr<const std::string> bytes, std::uint64_t size) {
        auto res = std::make_shared<http::response<Bytes>>();
        fillHeaders(*res, r);
        if (bytes) {
            res->body() = Bytes::value_type(bytes->data(), bytes->size());
            res->prepare_payload();
        } else {
            res->content_length(size);
        }
        send(res, std::move(bytes));
    }

    template <class Message>
    void send(std::shared_ptr<Message> res, std::shared_ptr<const std::string> keep) {
        lowest().expires_after(server_.limits.write);
        const bool again = keepAlive_ && !server_.stopping;
        http::async_write(stream_, *res,
                          [self = this->shared_from_this(), res, keep = std::move(keep), again](beast::error_code ec, std::size_t) {
                              if (ec || !again) return self->close();
                              self->readHeader(false);
                          });
    }

    // Answers a request that cannot be read, then closes the connection.
    void fail(unsigned status, const char* text) {
        keepAlive_ = false;
        head_ = false;
        header_.reset();
        stringBody_.reset();
        Response r = Response::text(status, text);
        r.set("Connection", "close");
        write(std::move(r));
    }

    void close() {
        if constexpr (kTls) {
            if (!closing_) {
                // Tells the peer the stream ends (close_notify), without waiting long for it.
                closing_ = true;
                lowest().expires_after(std::chrono::seconds(2));
                stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->closeSocket(); });
                return;
            }
        }
        closeSocket();
    }

    void closeSocket() {
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
        if (drainOnClose_ && !kTls) {
            // A refused upload's client may still be sending its body: what arrives is read and
            // dropped for a moment, so that closing does not reset the connection before the
            // client has read the answer.
            drainOnClose_ = false;
            lowest().expires_after(std::chrono::seconds(2));
            waitsForRequest(true);
            return drain();
        }
        lowest().socket().close(ec);
    }

    void drain() {
        drained_.resize(16384);
        lowest().async_read_some(net::buffer(drained_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                beast::error_code ignored;
                self->lowest().socket().close(ignored);
                return;
            }
            self->drain();
        });
    }

    void waitsForRequest(bool now) { server_.setWaiting(this->shared_from_this(), now); }

    Stream stream_;
    HttpServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> header_;
    std::optional<http::request_parser<http::string_body>> stringBody_;
    std::optional<http::request_parser<http::file_body>> fileBody_;
    std::optional<Request> pending_;
    bool keepAlive_ = false;
    bool head_ = false;
    bool closing_ = false;
    bool drainOnClose_ = false;
    std::vector<char> drained_;
};


void startPlainConnection(HttpServer::Impl& server, std::string address, tcp::socket&& socket);
void startTlsConnection(HttpServer::Impl& server, std::string address, tcp::socket&& socket, ssl::context& tls);

}  // namespace http_detail
}  // namespace server
