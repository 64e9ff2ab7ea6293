// The TLS connections' code, compiled apart from the other kind (see http_connection.h).
#include "server/http_connection.h"

namespace server::http_detail {

void startTlsConnection(HttpServer::Impl& server, HttpWorker& worker, std::string address, tcp::socket&& socket, ssl::context& tls) {
    std::make_shared<Connection<TlsStream>>(server, worker, std::move(address), std::move(socket), tls)->start();
}

}  // namespace server::http_detail
