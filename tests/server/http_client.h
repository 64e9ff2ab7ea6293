#pragma once
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace vtest {

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;  // case-insensitive; empty when absent
};

// A small blocking HTTP/1.1 client for tests: one connection to 127.0.0.1:port, kept alive
// between requests while the server allows it.
class HttpClient {
public:
    // `source`: the client's own address on the loopback (127.0.0.2, say), to be another client.
    explicit HttpClient(unsigned port, std::string source = {}) : port_(port), source_(std::move(source)) {}
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpReply request(const std::string& method, const std::string& target,
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      const std::string& body = {});
    // Sends raw bytes on a fresh connection and returns whatever the server answers until it
    // closes (or `timeoutMs` passes).
    std::string raw(const std::string& bytes, int timeoutMs = 5000);
    // True when the server closed the current connection.
    bool closedByServer();
    void disconnect();

private:
    void connect();
    unsigned port_;
    std::string source_;
    int fd_ = -1;
    std::string pending_;
};

// A browser as the tests see it: its cookie jar (the session cookie) and its page's token.
struct Browser {
    explicit Browser(unsigned port, std::string source = {}) : http(port, std::move(source)) {}
    HttpClient http;
    std::string cookie;  // value of UNI_GUI_SESSION_ID, empty when none
    std::string token;
    long long seq = 0;

    // GET / like a page load: sends and stores the cookie, reads the token out of the page.
    HttpReply openPage(const std::vector<std::pair<std::string, std::string>>& extraHeaders = {});
    // POST of one event with the next sequence number (or the given one).
    // `valuesJson`: the inputs the user touched, as the page sends them with the event.
    HttpReply event(const std::string& eventJson, long long seqOverride = 0, bool withToken = true,
                    const std::string& valuesJson = "{}");
    HttpReply get(const std::string& target);
    void takeCookie(const HttpReply& r);
};

// A TCP port of 127.0.0.1 free at the moment of asking, for a server started next.
unsigned freePort();

}  // namespace vtest
