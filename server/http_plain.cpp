// The plain connections' code, compiled apart from the other kind (see http_connection.h).
#include "server/http_connection.h"

namespace server::http_detail {

void startPlainConnection(HttpServer::Impl& server, HttpWorker& worker, std::string address, tcp::socket&& socket) {
    std::make_shared<Connection<PlainStream>>(server, worker, std::move(address), std::move(socket))->start();
}

}  // namespace server::http_detail
