/*
 * Turns a user's actions into JSON events posted to the server, and feeds the ops of each reply
 * into page_, messages_ and questions_. Typed values gather in values_ until the next event takes
 * them along. open() has to come first, since the token of the requests and the ids that names
 * resolve to come from the loaded page and its replies.
 */
#include "tests/session/http_session.h"

#include <stdexcept>

namespace vtest {

using Json = nlohmann::json;

void HttpSession::open() {
    page_.clear();
    questions_.clear();
    ended_ = false;
    browser_.openPage();
    if (browser_.token.empty()) throw std::runtime_error("a página não trouxe o token da sessão");
    send(Json{{"type", "ready"}});
}

void HttpSession::signIn(const std::string& login, const std::string& password) {
    type("usuario", login);
    type("senha", password);
    click("UniBitBtn1");
}

void HttpSession::send(const Json& event) {
    const long long seq = ++browser_.seq;
    std::vector<std::pair<std::string, std::string>> h{{"Content-Type", "application/json"},
                                                       {"X-Vialuna-Token", browser_.token}};
    if (!browser_.cookie.empty()) h.emplace_back("Cookie", "UNI_GUI_SESSION_ID=" + browser_.cookie);
    // The exchange empties values_ while the body is built, so a value travels with one event only
    // and is gone even if the request then fails.
    const Json body{{"seq", seq}, {"values", std::exchange(values_, Json::object())}, {"event", event}};
    const HttpReply r = browser_.http.request("POST", "/session/event", h, body.dump());
    // Done before the status check, so the cookie of an error reply is looked at too.
    browser_.takeCookie(r);
    if (r.status != 200) throw std::runtime_error("o servidor respondeu " + std::to_string(r.status) + ": " + r.body);
    apply(Json::parse(r.body).value("ops", Json::array()));
}

void HttpSession::keepAlive() {
    std::vector<std::pair<std::string, std::string>> h{{"X-Vialuna-Token", browser_.token}};
    if (!browser_.cookie.empty()) h.emplace_back("Cookie", "UNI_GUI_SESSION_ID=" + browser_.cookie);
    browser_.http.request("POST", "/session/keepalive", h);
}

void HttpSession::apply(const Json& ops) {
    for (const auto& op : ops) {
        if (page_.apply(op)) continue;
        const std::string kind = op.value("op", std::string());
        if (kind == "message" || kind == "alert") {
            messages_.push_back(op.value("text", std::string()));
            // An id marks a message that waits for an answer; without one only the text is kept.
            if (const std::string id = op.value("id", std::string()); !id.empty()) questions_.push_back(id);
        } else if (kind == "leave") {
            ended_ = true;
        }
    }
}

const std::string& HttpSession::idOf(const std::string& name) const {
    if (const ui::testing::ControlView* c = page_.find(name)) return c->id;
    throw std::runtime_error("nenhum controle \"" + name + "\" na página (topo: " + topForm() + ")");
}

void HttpSession::type(const std::string& name, const std::string& text) { values_[idOf(name)] = text; }

void HttpSession::click(const std::string& name) { send(Json{{"type", "click"}, {"id", idOf(name)}}); }

void HttpSession::leave(const std::string& name) { send(Json{{"type", "exit"}, {"id", idOf(name)}}); }

void HttpSession::selectKey(const std::string& lookup, const Json& key) {
    // This refers into page_, which the reply may change, so it is used only up to building the
    // event, and send() comes last.
    const std::string& id = idOf(lookup);
    values_[id] = key;
    send(Json{{"type", "change"}, {"id", id}});
}

void HttpSession::answer(int result) {
    if (questions_.empty()) throw std::runtime_error("nenhuma pergunta aberta");
    const std::string id = questions_.back();
    // Removed before sending, because the reply may push a new question, which a later pop_back
    // would take instead.
    questions_.pop_back();
    send(Json{{"type", "answer"}, {"dialog", id}, {"result", result}});
}

std::string HttpSession::topForm() const { return page_.topForm(); }

bool HttpSession::showing(const std::string& form) const { return page_.showing(form); }

std::string HttpSession::caption(const std::string& name) const {
    return page_.controls.at(idOf(name)).props.value("caption", std::string());
}

}  // namespace vtest
