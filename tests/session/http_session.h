#pragma once
// A browser session over HTTP without a browser: the page model of the replies (forms and
// controls by name, messages and questions), and the events a person's clicks and typing send.
// It drives a real server, in this process or another one.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/testing/page_model.h"
#include "tests/server/http_client.h"

namespace vtest {

class HttpSession {
public:
    // `source`: the client's own loopback address (127.0.0.5, say), to be another client.
    explicit HttpSession(unsigned port, std::string source = {}) : browser_(port, std::move(source)) {}

    // Loads the page (ending the session its cookie names, as a reload does) and sends "ready".
    void open();
    void signIn(const std::string& login, const std::string& password);

    void type(const std::string& name, const std::string& text);
    void click(const std::string& name);
    // The focus leaves the control, after what was typed into it.
    void leave(const std::string& name);
    void selectKey(const std::string& lookup, const nlohmann::json& key);
    // Answers the open question: 6 Yes, 7 No.
    void answer(int result);
    // One request that only says the page is still there.
    void keepAlive();

    std::string topForm() const;
    bool showing(const std::string& form) const;
    std::string caption(const std::string& name) const;
    std::vector<std::string> messages() const { return messages_; }
    std::string lastMessage() const { return messages_.empty() ? std::string() : messages_.back(); }
    void clearMessages() { messages_.clear(); }
    bool questionOpen() const { return !questions_.empty(); }
    // The page left the application (end or error page).
    bool ended() const { return ended_; }

private:
    void send(const nlohmann::json& event);
    void apply(const nlohmann::json& ops);
    const std::string& idOf(const std::string& name) const;

    Browser browser_;
    ui::testing::PageModel page_;
    nlohmann::json values_ = nlohmann::json::object();
    std::vector<std::string> messages_;
    std::vector<std::string> questions_;
    bool ended_ = false;
};

}  // namespace vtest
