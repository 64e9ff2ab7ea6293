// The only translation unit that sees Boost.Beast and Asio.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "server/http.h"

namespace server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct HttpServer::Impl {
    Handler handler;
    HttpLimits limits;
    unsigned threadCount;
    net::io_context ioc;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    tcp::acceptor acceptor{ioc};
    std::vector<std::thread> threads;
    std::atomic<std::size_t> connections{0};
    std::atomic<bool> stopping{false};

    Impl(Handler h, HttpLimits l, unsigned n) : handler(std::move(h)), limits(std::move(l)), threadCount(n) {}
    void accept();
};

namespace {

// One client connection: reads a request, hands it to the handler, writes the answer, repeats
// while the client keeps the connection alive.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket&& socket, HttpServer::Impl& server) : stream_(std::move(socket)), server_(server) {
        ++server_.connections;
    }
    ~Connection() { --server_.connections; }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

private:
    void readHeader() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.headerBytes));
        // The header is checked against the largest body; onHeader narrows it by path.
        parser_->body_limit(std::max(server_.limits.bodyBytes, server_.limits.uploadBytes));
        stream_.expires_after(server_.limits.idle);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->onHeader(ec);
                                });
    }

    void onHeader(beast::error_code ec) {
        if (ec == http::error::header_limit) return fail(431, "Cabeçalho grande demais.");
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted)
            return close();
        if (ec == http::error::body_limit) return fail(413, "O conteúdo enviado é grande demais.");
        if (ec) return fail(400, "Requisição malformada.");
        const auto& req = parser_->get();
        std::string_view path(req.target().data(), req.target().size());
        path = path.substr(0, path.find('?'));
        const bool upload = path == server_.limits.uploadPath;
        const std::size_t limit = upload ? server_.limits.uploadBytes : server_.limits.bodyBytes;
        const auto length = parser_->content_length();
        if (length && *length > limit) return fail(413, "O conteúdo enviado é grande demais.");
        parser_->body_limit(limit);
        stream_.expires_after(upload ? server_.limits.uploadBody : server_.limits.body);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRequest(ec); });
    }

    void onRequest(beast::error_code ec) {
        if (ec == http::error::body_limit) return fail(413, "O conteúdo enviado é grande demais.");
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted)
            return close();
        if (ec) return fail(400, "Requisição malformada.");
        auto msg = parser_->release();
        parser_.reset();
        keepAlive_ = msg.keep_alive();
        head_ = msg.method() == http::verb::head;
        Request req;
        req.method = std::string(msg.method_string());
        req.target = std::string(msg.target());
        for (const auto& field : msg) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        req.body = std::move(msg.body());
        // The handler may answer later from another thread (a session's reply); no deadline
        // runs meanwhile, since a handler may legitimately take long.
        stream_.expires_never();
        auto self = shared_from_this();
        server_.handler(std::move(req), [self](Response res) {
            net::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
        });
    }

    template <class Body>
    void fillHeaders(http::response<Body>& res, Response& r) {
        res.result(r.status);
        res.set(http::field::server, "Vialuna");
        for (auto& [k, v] : r.headers) res.insert(k, v);
        res.keep_alive(keepAlive_);
    }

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
            if (head_) {
                auto res = std::make_shared<http::response<http::empty_body>>();
                fillHeaders(*res, r);
                res->content_length(size);
                return send(res);
            }
            auto res = std::make_shared<http::response<http::file_body>>();
            fillHeaders(*res, r);
            res->body() = std::move(file);
            res->prepare_payload();
            return send(res);
        }
        if (head_) {
            auto res = std::make_shared<http::response<http::empty_body>>();
            fillHeaders(*res, r);
            res->content_length(r.body.size());
            return send(res);
        }
        auto res = std::make_shared<http::response<http::string_body>>();
        fillHeaders(*res, r);
        res->body() = std::move(r.body);
        res->prepare_payload();
        send(res);
    }

    template <class Message>
    void send(std::shared_ptr<Message> res) {
        stream_.expires_after(server_.limits.write);
        const bool again = keepAlive_ && !server_.stopping;
        http::async_write(stream_, *res, [self = shared_from_this(), res, again](beast::error_code ec, std::size_t) {
            if (ec || !again) return self->close();
            self->readHeader();
        });
    }

    // Answers a request that cannot be read, then closes the connection.
    void fail(unsigned status, const char* text) {
        keepAlive_ = false;
        head_ = false;
        parser_.reset();
        Response r = Response::text(status, text);
        r.set("Connection", "close");
        write(std::move(r));
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool keepAlive_ = false;
    bool head_ = false;
};

}  // namespace

void HttpServer::Impl::accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted || stopping) return;
            // Out of descriptors, for instance: keep accepting once the pressure is gone.
            accept();
            return;
        }
        if (connections >= limits.maxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<Connection>(std::move(socket), *this)->start();
        }
        accept();
    });
}

HttpServer::HttpServer(Handler handler, HttpLimits limits, unsigned threads)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(limits), threads ? threads : 1)) {}

HttpServer::~HttpServer() { stop(); }

unsigned HttpServer::listen(const std::string& address, unsigned port) {
    beast::error_code ec;
    const auto addr = net::ip::make_address(address, ec);
    if (ec) throw std::runtime_error("Endereço inválido: " + address);
    const tcp::endpoint endpoint(addr, static_cast<unsigned short>(port));
    auto& a = impl_->acceptor;
    a.open(endpoint.protocol(), ec);
    if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(endpoint, ec);
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        a.close(ignored);
        throw std::runtime_error("Não foi possível abrir a porta " + std::to_string(port) + ": " + ec.message());
    }
    return a.local_endpoint().port();
}

void HttpServer::start() {
    impl_->work.emplace(impl_->ioc.get_executor());
    impl_->accept();
    for (unsigned i = 0; i < impl_->threadCount; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

void HttpServer::stop() {
    if (!impl_ || impl_->stopping.exchange(true)) return;
    net::post(impl_->ioc, [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    impl_->work.reset();
    impl_->ioc.stop();
    for (auto& t : impl_->threads)
        if (t.joinable()) t.join();
    impl_->threads.clear();
}

std::size_t HttpServer::connections() const { return impl_->connections; }

}  // namespace server
