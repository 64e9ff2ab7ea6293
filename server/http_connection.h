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
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/intrusive/list.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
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

struct AddressBook;

// What the server's books know of a connection: its address, and since when it waits for a
// request (idle between requests, or still sending one), in which case it may be closed to make
// room. The connection itself writes its waiting time, without a lock; the books are changed
// only when it opens and when it ends.
struct ConnectionEntry : boost::intrusive::list_base_hook<> {
    virtual ~ConnectionEntry() = default;
    // Closes the connection from any thread (on its own thread).
    virtual void evict() = 0;
    // The connection, unless it is already ending.
    virtual std::shared_ptr<ConnectionEntry> strong() = 0;
    std::string address;
    AddressBook* book = nullptr;
    // Steady-clock nanoseconds since it waits for a request; 0 while it has one.
    std::atomic<std::int64_t> waitingSince{0};
    bool evicted = false;  // under the books' mutex: chosen once to make room
};

// The open connections of one client address.
struct AddressBook {
    std::size_t count = 0;
    boost::intrusive::list<ConnectionEntry, boost::intrusive::constant_time_size<false>> members;
};

// One thread with an io_context of its own: a connection lives on one from its first byte to its
// last, so that a request never crosses to another thread (only a session's reply does).
struct HttpWorker {
    net::io_context ioc{1};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    std::atomic<std::size_t> connections{0};
    std::thread thread;
};

struct HttpServer::Impl {
    Handler handler;
    HeaderCheck headerCheck;
    PreparedAnswers prepared;
    HttpLimits limits;
    TrustedProxies proxies;
    // The books outlive the workers, whose io_contexts' destruction ends the last connections.
    std::atomic<std::size_t> connections{0};
    std::size_t connectionLimit = 0;  // maxConnections, lowered to what the descriptors allow
    std::mutex addressesMutex;
    std::unordered_map<std::string, AddressBook> perAddress;  // open connections by client address
    std::vector<std::unique_ptr<HttpWorker>> workers;
    tcp::acceptor acceptor;  // on the first worker
    std::optional<ssl::context> tls;
    std::atomic<bool> stopping{false};

    static std::vector<std::unique_ptr<HttpWorker>> makeWorkers(unsigned n) {
        std::vector<std::unique_ptr<HttpWorker>> w;
        for (unsigned i = 0; i < n; ++i) w.push_back(std::make_unique<HttpWorker>());
        return w;
    }
    Impl(Handler h, HttpLimits l, unsigned n)
        : handler(std::move(h)),
          limits(std::move(l)),
          proxies(limits.trustedProxies),
          workers(makeWorkers(n)),
          acceptor(workers.front()->ioc) {}
    void accept();

    // The worker with the fewest connections takes the next one.
    HttpWorker& leastBusy() {
        HttpWorker* best = workers.front().get();
        for (const auto& w : workers)
            if (w->connections < best->connections) best = w.get();
        return *best;
    }

    // Whether a new connection from `address` may open. When that address holds its share, or
    // the process nears its limit, the connection waiting longest (of that address, or of any)
    // is closed to make room; false when none waits.
    bool admit(const std::string& address) {
        std::shared_ptr<ConnectionEntry> victim;
        {
            std::lock_guard lk(addressesMutex);
            const auto it = perAddress.find(address);
            // A load balancer speaks for everyone: it has no share of its own.
            if (it != perAddress.end() && it->second.count >= limits.maxConnectionsPerAddress &&
                !proxies.trusts(address)) {
                victim = longestWaiting(&it->second);
                if (!victim) return false;
            } else if (connections >= connectionLimit) {
                victim = longestWaiting(nullptr);
                if (!victim) return false;
            }
        }
        // Outside the lock: the last owner's destructor takes it.
        if (victim) victim->evict();
        return true;
    }
    // Under addressesMutex: the connection waiting longest (of `book` when given), marked so that
    // it is not chosen twice.
    std::shared_ptr<ConnectionEntry> longestWaiting(AddressBook* book) {
        for (;;) {
            ConnectionEntry* best = nullptr;
            std::int64_t since = 0;
            const auto look = [&](AddressBook& b) {
                for (auto& c : b.members) {
                    const std::int64_t t = c.waitingSince.load(std::memory_order_relaxed);
                    if (t != 0 && !c.evicted && (!best || t < since)) {
                        best = &c;
                        since = t;
                    }
                }
            };
            if (book) look(*book);
            else
                for (auto& [address, b] : perAddress) look(b);
            if (!best) return nullptr;
            best->evicted = true;
            // One already ending (its last owner gone, its destructor waiting for this lock)
            // makes room by itself: the next one is looked for.
            if (auto c = best->strong()) return c;
        }
    }
    // A new connection enters the books (on the accepting thread, before the next accept).
    void enroll(ConnectionEntry& c) {
        std::lock_guard lk(addressesMutex);
        AddressBook& b = perAddress[c.address];
        ++b.count;
        b.members.push_back(c);
        c.book = &b;
    }
    void release(ConnectionEntry& c) {
        std::lock_guard lk(addressesMutex);
        if (!c.book) return;
        c.book->members.erase(c.book->members.iterator_to(c));
        if (--c.book->count == 0) perAddress.erase(c.address);
        c.book = nullptr;
    }
};

namespace http_detail {

using PlainStream = tcp::socket;
using TlsStream = beast::ssl_stream<tcp::socket>;
using Clock = std::chrono::steady_clock;

inline std::string addressText(const tcp::socket& socket) {
    beast::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) return {};
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

// A header of a request read by Beast, for RequestHead.
inline std::string_view headerOfMessage(const void* message, std::string_view name) {
    const auto& h = *static_cast<const http::request_header<>*>(message);
    const auto it = h.find(beast::string_view(name.data(), name.size()));
    if (it == h.end()) return {};
    return {it->value().data(), it->value().size()};
}

// One client connection: reads a request, hands it to the handler, writes the answer, repeats
// while the client keeps the connection alive. An upload's header is checked before its body is
// read, and the body goes to a file. Its deadline is a time it keeps; one timer, re-armed only
// when it fires early or a nearer deadline comes, closes the connection once it has passed.
template <class Stream>
class Connection : public ConnectionEntry, public std::enable_shared_from_this<Connection<Stream>> {
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

public:
    template <class... Args>
    Connection(HttpServer::Impl& server, HttpWorker& worker, std::string addr, tcp::socket&& socket, Args&&... args)
        : stream_(std::move(socket), std::forward<Args>(args)...),
          timer_(lowest().get_executor()),
          server_(server),
          worker_(worker) {
        address = std::move(addr);
        ++server_.connections;
        ++worker_.connections;
        server_.enroll(*this);
    }
    ~Connection() {
        --server_.connections;
        --worker_.connections;
        server_.release(*this);
    }

    void evict() override {
        net::post(lowest().get_executor(), [self = this->shared_from_this()] {
            // Whatever it was waiting for ends with an error, and the connection with it.
            self->closing_ = true;
            self->closeNow();
        });
    }
    std::shared_ptr<ConnectionEntry> strong() override { return this->weak_from_this().lock(); }

    void start() {
        net::dispatch(lowest().get_executor(), [self = this->shared_from_this()] { self->begin(); });
    }

private:
    tcp::socket& lowest() { return beast::get_lowest_layer(stream_); }

    void expiresAfter(Clock::duration d) {
        const auto at = Clock::now() + d;
        deadline_ = at;
        if (at < armed_) arm(at);
    }
    void expiresNever() { deadline_ = Clock::time_point::max(); }
    void arm(Clock::time_point at) {
        armed_ = at;
        // An earlier wait ends as cancelled; this one takes its place.
        timer_.expires_at(at);
        timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) { self->onTimer(ec); });
    }
    void onTimer(beast::error_code ec) {
        if (ec || ended_) return;
        armed_ = Clock::time_point::max();
        if (deadline_ == Clock::time_point::max()) return;
        if (Clock::now() < deadline_) return arm(deadline_);
        // Whatever the connection waits for ends with an error.
        closeNow();
    }

    void begin() {
        // The handshake and the first header share one deadline: a connection that says
        // nothing is not kept.
        waitsForRequest(true);
        expiresAfter(server_.limits.firstHeader);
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
            expiresAfter(server_.limits.idle);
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
               ec == net::error::bad_descriptor || ec == ssl::error::stream_truncated;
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
        // An HTTP/1.0 client keeps the connection only when the answer says so.
        sayKeepAlive_ = keepAlive_ && h.version() < 11;
        head_ = h.method() == http::verb::head;
        std::string_view path(h.target().data(), h.target().size());
        path = path.substr(0, path.find('?'));
        const bool upload = path == server_.limits.uploadPath;
        const std::size_t limit = upload ? server_.limits.uploadBytes : server_.limits.bodyBytes;
        const auto length = header_->content_length();
        if (length && *length > limit) return fail(413, "O conteúdo enviado é grande demais.");

        if (header_->is_done()) {
            // No body: the request is whole already.
            if (server_.prepared) {
                const RequestHead view({h.method_string().data(), h.method_string().size()},
                                       {h.target().data(), h.target().size()}, &headerOfMessage,
                                       static_cast<const http::request_header<>*>(&h));
                if (auto answer = server_.prepared(view)) {
                    header_.reset();
                    return writePrepared(std::move(answer));
                }
            }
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
                sayKeepAlive_ = false;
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
            expiresAfter(server_.limits.uploadBody);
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
        expiresAfter(upload ? server_.limits.uploadBody : server_.limits.body);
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
        expiresNever();
        auto self = this->shared_from_this();
        // An answer given at once (a static file) is written at once; one from another thread
        // (a session's reply) is handed to the connection's thread.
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
        if (sayKeepAlive_) res.set(http::field::connection, "keep-alive");
    }

    // Two kinds of message only, each compiled once for each kind of stream: a file streamed
    // from disk, or bytes in memory (none for HEAD).
    using Bytes = http::span_body<const char>;

    void write(Response r) {
        if (r.prepared) return writePrepared(std::move(r.prepared));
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
        expiresAfter(server_.limits.write);
        const bool again = keepAlive_ && !server_.stopping;
        http::async_write(stream_, *res,
                          [self = this->shared_from_this(), res, keep = std::move(keep), again](beast::error_code ec, std::size_t) {
                              if (ec || !again) return self->close();
                              self->readHeader(false);
                          });
    }

    // An answer made once: its bytes as they lie, in one buffer; with this connection's own
    // lines (Connection, HSTS) before the blank line, or the body left out for HEAD, in a few.
    void writePrepared(std::shared_ptr<const PreparedAnswer> answer) {
        expiresAfter(server_.limits.write);
        const bool again = keepAlive_ && !server_.stopping;
        auto done = [self = this->shared_from_this(), answer, again](beast::error_code ec, std::size_t) {
            if (ec || !again) return self->close();
            self->readHeader(false);
        };
        const std::string& b = answer->bytes;
        if (!kTls && keepAlive_ && !sayKeepAlive_ && !head_) return net::async_write(stream_, net::buffer(b), std::move(done));
        static constexpr std::string_view kHsts = "Strict-Transport-Security: max-age=31536000\r\n";
        static constexpr std::string_view kClose = "Connection: close\r\n", kAlive = "Connection: keep-alive\r\n";
        std::string_view own = !keepAlive_ ? kClose : sayKeepAlive_ ? kAlive : std::string_view();
        const std::array<net::const_buffer, 4> parts{
            net::buffer(b.data(), answer->head),
            kTls ? net::buffer(kHsts.data(), kHsts.size()) : net::const_buffer(),
            net::buffer(own.data(), own.size()),
            // The blank line, and the body unless HEAD.
            net::buffer(b.data() + answer->head, head_ ? 2 : b.size() - answer->head)};
        net::async_write(stream_, parts, std::move(done));
    }

    // Answers a request that cannot be read, then closes the connection.
    void fail(unsigned status, const char* text) {
        keepAlive_ = false;
        sayKeepAlive_ = false;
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
                expiresAfter(std::chrono::seconds(2));
                stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->closeSocket(); });
                return;
            }
        }
        closeSocket();
    }

    void closeSocket() {
        beast::error_code ec;
        lowest().shutdown(tcp::socket::shutdown_send, ec);
        if (drainOnClose_ && !kTls) {
            // A refused upload's client may still be sending its body: what arrives is read and
            // dropped for a moment, so that closing does not reset the connection before the
            // client has read the answer.
            drainOnClose_ = false;
            expiresAfter(std::chrono::seconds(2));
            waitsForRequest(true);
            return drain();
        }
        closeNow();
    }

    // The socket closes, and the timer lets the connection go.
    void closeNow() {
        beast::error_code ignored;
        ended_ = true;
        lowest().close(ignored);
        timer_.cancel();
    }

    void drain() {
        drained_.resize(16384);
        lowest().async_read_some(net::buffer(drained_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->closeNow();
            self->drain();
        });
    }

    void waitsForRequest(bool now) {
        waitingSince.store(now ? std::max<std::int64_t>(1, Clock::now().time_since_epoch().count()) : 0,
                           std::memory_order_relaxed);
    }

    Stream stream_;
    net::steady_timer timer_;
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::time_point armed_ = Clock::time_point::max();  // when the timer's wait ends
    HttpServer::Impl& server_;
    HttpWorker& worker_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> header_;
    std::optional<http::request_parser<http::string_body>> stringBody_;
    std::optional<http::request_parser<http::file_body>> fileBody_;
    std::optional<Request> pending_;
    bool keepAlive_ = false;
    bool sayKeepAlive_ = false;  // an HTTP/1.0 client asked to keep the connection
    bool head_ = false;
    bool closing_ = false;
    bool ended_ = false;
    bool drainOnClose_ = false;
    std::vector<char> drained_;
};


void startPlainConnection(HttpServer::Impl& server, HttpWorker& worker, std::string address, tcp::socket&& socket);
void startTlsConnection(HttpServer::Impl& server, HttpWorker& worker, std::string address, tcp::socket&& socket,
                        ssl::context& tls);

}  // namespace http_detail
}  // namespace server
