/*
 * Speaks just enough HTTP/1.1 over a blocking loopback socket for server tests, and puts a
 * page-like session on top of it. HttpClient sends a request and cuts the reply out of pending_,
 * which holds bytes received but not yet used; whatever follows one reply stays there for the
 * next. Browser goes through request(): openPage() picks up cookie and token, event() sends them
 * back with a running sequence number, and takeCookie() keeps the jar as the server last set it.
 */
#include "tests/server/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vtest {

// The first match wins, so a repeated header gives its earliest value.
std::string HttpReply::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (::strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

HttpClient::~HttpClient() { disconnect(); }

// May be called repeatedly: an fd_ of -1 means no connection, which request() tests before
// connecting. The leftover bytes must go with the socket, or they would be read as the start of
// the next connection's reply.
void HttpClient::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

void HttpClient::connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The local address has to be bound before connecting. The port stays 0, so the system picks
    // one.
    if (!source_.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source_.c_str(), &from.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            disconnect();
            throw std::runtime_error("bind failed");
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        disconnect();
        throw std::runtime_error("connect failed");
    }
}

namespace {

// Waits for one batch of bytes and appends it. False covers a timeout, an error and the peer's
// close alike. The timeout starts anew with each call, so it limits silence and not the length of
// a whole reply.
bool readMore(int fd, std::string& buf, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
}

void sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send() may take only part of the data, so the loop goes on from `sent`. MSG_NOSIGNAL
        // makes a write to a closed connection return an error instead of raising SIGPIPE, which
        // would end the test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

HttpReply HttpClient::request(const std::string& method, const std::string& target,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::string& body) {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    // An empty POST still announces a length of 0, so the server knows that no body follows.
    if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    // The second attempt always runs on a new connection, because each path back here has called
    // disconnect(). Once a header has arrived nothing is sent again: a failure in the body throws.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fd_ < 0) connect();
        try {
            sendAll(fd_, req);
        } catch (const std::exception&) {
            disconnect();
            continue;
        }
        std::string& buf = pending_;
        std::size_t headerEnd;
        while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(fd_, buf, 30000)) break;
        if (headerEnd == std::string::npos) {
            disconnect();
            if (attempt == 0) continue;  // a kept-alive connection the server had closed
            throw std::runtime_error("no reply");
        }
        HttpReply reply;
        const std::string head = buf.substr(0, headerEnd);
        buf.erase(0, headerEnd + 4);
        // `head` stops before the blank line, so its last header line has no CRLF after it; `next`
        // is then npos, the line takes the rest, and the loop ends.
        std::size_t lineEnd = head.find("\r\n");
        const std::string statusLine = head.substr(0, lineEnd);
        // "HTTP/1.1 " is 9 characters long, so in "HTTP/1.1 404 Not Found" the three from index 9
        // are 404.
        reply.status = std::stoi(statusLine.substr(9, 3));
        while (lineEnd != std::string::npos) {
            const std::size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                reply.headers.emplace_back(line.substr(0, colon), value);
            }
            lineEnd = next;
        }
        // These replies have no body even when they announce a length; waiting for one would block
        // until the timeout.
        const bool bodiless = method == "HEAD" || reply.status == 204 || reply.status == 304;
        if (!bodiless && ::strcasecmp(reply.header("Transfer-Encoding").c_str(), "chunked") == 0) {
            // Chunks: a hexadecimal size line, the bytes, CRLF; a zero size ends them.
            for (;;) {
                std::size_t eol;
                while ((eol = buf.find("\r\n")) == std::string::npos)
                    if (!readMore(fd_, buf, 30000)) throw std::runtime_error("short chunk");
                const std::size_t size = std::stoul(buf.substr(0, eol), nullptr, 16);
                buf.erase(0, eol + 2);
                // The two extra bytes are the CRLF after the data. For the zero chunk they are the
                // closing blank line, which must be used up too, or it would stand before the next
                // reply's status line.
                while (buf.size() < size + 2)
                    if (!readMore(fd_, buf, 30000)) throw std::runtime_error("short chunk");
                reply.body += buf.substr(0, size);
                buf.erase(0, size + 2);
                if (size == 0) break;
            }
            if (::strcasecmp(reply.header("Connection").c_str(), "close") == 0) disconnect();
            return reply;
        }
        std::size_t length = 0;
        if (!reply.header("Content-Length").empty()) length = std::stoul(reply.header("Content-Length"));
        if (bodiless) length = 0;
        while (buf.size() < length)
            if (!readMore(fd_, buf, 30000)) throw std::runtime_error("short body");
        reply.body = buf.substr(0, length);
        buf.erase(0, length);
        // Only after the body has been copied out, since disconnect() empties the buffer that
        // `buf` refers to.
        if (::strcasecmp(reply.header("Connection").c_str(), "close") == 0) disconnect();
        return reply;
    }
    throw std::runtime_error("no reply");
}

std::string HttpClient::raw(const std::string& bytes, int timeoutMs) {
    disconnect();
    connect();
    sendAll(fd_, bytes);
    std::string out;
    while (readMore(fd_, out, timeoutMs)) {
    }
    disconnect();
    return out;
}

// The poll returns at once. A readable socket from which recv() gets 0 bytes has reached its end;
// MSG_PEEK leaves waiting data in place for the next reply.
bool HttpClient::closedByServer() {
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) == 0;
}

HttpReply Browser::openPage(const std::vector<std::pair<std::string, std::string>>& extraHeaders) {
    std::vector<std::pair<std::string, std::string>> h = extraHeaders;
    if (!cookie.empty()) h.emplace_back("Cookie", "UNI_GUI_SESSION_ID=" + cookie);
    HttpReply r = http.request("GET", "/", h);
    takeCookie(r);
    const std::string marker = "\"token\":\"";
    const auto at = r.body.find(marker);
    token = at == std::string::npos ? std::string() : r.body.substr(at + marker.size(), 32);
    // The new page counts from the start: its first event goes out as 1.
    seq = 0;
    return r;
}

void Browser::takeCookie(const HttpReply& r) {
    const std::string set = r.header("Set-Cookie");
    const std::string prefix = "UNI_GUI_SESSION_ID=";
    if (set.rfind(prefix, 0) != 0) return;
    // "UNI_GUI_SESSION_ID=abc; Path=/" gives "abc". Without a semicolon the count stays huge and
    // the rest of the text is taken.
    const std::string value = set.substr(prefix.size(), set.find(';') - prefix.size());
    const bool expired = set.find("Max-Age=0") != std::string::npos;
    cookie = expired ? std::string() : value;
}

HttpReply Browser::event(const std::string& eventJson, long long seqOverride, bool withToken,
                         const std::string& valuesJson) {
    // An override of 0 means none. A given number leaves seq as it was, so after event(e, 1) the
    // next plain call sends 1 as well.
    const long long s = seqOverride ? seqOverride : ++seq;
    std::vector<std::pair<std::string, std::string>> h{{"Content-Type", "application/json"}};
    if (!cookie.empty()) h.emplace_back("Cookie", "UNI_GUI_SESSION_ID=" + cookie);
    if (withToken) h.emplace_back("X-Vialuna-Token", token);
    HttpReply r = http.request("POST", "/session/event", h,
                               "{\"seq\":" + std::to_string(s) + ",\"values\":" + valuesJson + ",\"event\":" +
                                   eventJson + "}");
    takeCookie(r);
    return r;
}

HttpReply Browser::get(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> h;
    if (!cookie.empty()) h.emplace_back("Cookie", "UNI_GUI_SESSION_ID=" + cookie);
    HttpReply r = http.request("GET", target, h);
    takeCookie(r);
    return r;
}

// Binding to port 0 lets the system choose; getsockname() reads the choice back in network byte
// order.
unsigned freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace vtest
