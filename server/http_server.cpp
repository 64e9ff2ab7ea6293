#include "server/http_connection.h"

#include <sys/resource.h>

#include <sstream>

namespace server {

std::shared_ptr<const PreparedAnswer> prepareAnswer(const Response& r) {
    http::response<http::span_body<const char>> res;
    res.result(r.status);
    res.set(http::field::server, "Vialuna");
    for (const auto& [k, v] : r.headers) res.insert(k, v);
    const std::string& body = r.shared ? *r.shared : r.body;
    res.body() = http::span_body<const char>::value_type(body.data(), body.size());
    res.prepare_payload();
    std::ostringstream out;
    out << res.base();
    auto answer = std::make_shared<PreparedAnswer>();
    answer->bytes = out.str();
    // The header as written ends with its blank line.
    answer->head = answer->bytes.size() - 2;
    answer->bytes += body;
    return answer;
}

void HttpServer::Impl::accept() {
    // The new connection belongs to a worker from its first byte; only this hand-over crosses
    // threads.
    HttpWorker& worker = leastBusy();
    acceptor.async_accept(worker.ioc, [this, &worker](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted || stopping) return;
            // Out of descriptors, for instance: keep accepting once the pressure is gone.
            accept();
            return;
        }
        std::string address = http_detail::addressText(socket);
        if (!admit(address)) {
            // Every connection of its address (or of the process) is busy with a request: no
            // room is made by closing one that works.
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            beast::error_code ignored;
            // Replies go out as soon as they are written: no Nagle delay on small last segments.
            socket.set_option(tcp::no_delay(true), ignored);
            if (tls)
                http_detail::startTlsConnection(*this, worker, std::move(address), std::move(socket), *tls);
            else
                http_detail::startPlainConnection(*this, worker, std::move(address), std::move(socket));
        }
        accept();
    });
}

// Zero threads becomes one: with none, start would launch nothing to run the context.
HttpServer::HttpServer(Handler handler, HttpLimits limits, unsigned threads)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(limits), threads ? threads : 1)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::setHeaderCheck(HeaderCheck check) { impl_->headerCheck = std::move(check); }

void HttpServer::setPreparedAnswers(PreparedAnswers answers) { impl_->prepared = std::move(answers); }

// Builds the context in a local and moves it into Impl only after certificate and key have loaded,
// so a failure throws and leaves impl_->tls as it was.
void HttpServer::useTls(const TlsFiles& files) {
    ssl::context ctx(ssl::context::tls_server);
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // TLS 1.2 with forward secrecy and authenticated encryption only (Mozilla's "intermediate"
    // list without the DHE suites), and TLS 1.3 with its own suites.
    SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(ctx.native_handle(),
                                "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") != 1)
        throw std::runtime_error("Não foi possível escolher as cifras TLS.");
    beast::error_code ec;
    ctx.use_certificate_chain_file(files.certificate.string(), ec);
    if (ec)
        throw std::runtime_error("Não foi possível ler o certificado TLS " + files.certificate.string() + ": " +
                                 ec.message());
    ctx.use_private_key_file(files.key.string(), ssl::context::pem, ec);
    if (ec) throw std::runtime_error("Não foi possível ler a chave TLS " + files.key.string() + ": " + ec.message());
    impl_->tls.emplace(std::move(ctx));
}

// Each step runs only while ec is clear, so the message tells the first failure, and the acceptor
// is closed before the throw. With port 0 the system picks a free port, which is why the result is
// read back from the acceptor.
unsigned HttpServer::listen(const std::string& address, unsigned port) {
    beast::error_code ec;
    const auto addr = net::ip::make_address(address, ec);
    if (ec) throw std::runtime_error("Endereço inválido: " + address);
    const tcp::endpoint endpoint(addr, static_cast<unsigned short>(port));
    auto& a = impl_->acceptor;
    a.open(endpoint.protocol(), ec);
    // Must come before bind: it lets a restarted server take the port while old connections linger
    // in TIME_WAIT.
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
    // Room for the database, files and the like besides the connections.
    impl_->connectionLimit = impl_->limits.maxConnections;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const std::size_t cur = static_cast<std::size_t>(files.rlim_cur);
        impl_->connectionLimit = std::min(impl_->connectionLimit, cur > 1024 ? cur - 512 : cur / 2);
    }
    for (auto& w : impl_->workers) w->work.emplace(w->ioc.get_executor());
    impl_->accept();
    for (auto& w : impl_->workers) w->thread = std::thread([&ioc = w->ioc] { ioc.run(); });
}

void HttpServer::stop() {
    if (!impl_ || impl_->stopping.exchange(true)) return;
    net::post(impl_->acceptor.get_executor(), [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    for (auto& w : impl_->workers) {
        w->work.reset();
        w->ioc.stop();
    }
    for (auto& w : impl_->workers)
        if (w->thread.joinable()) w->thread.join();
}

std::size_t HttpServer::connections() const { return impl_->connections; }

}  // namespace server
