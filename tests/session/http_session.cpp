#include "tests/session/http_session.h"

#include <algorithm>
#include <stdexcept>

namespace vtest {

using Json = nlohmann::json;

void HttpSession::open() {
    controls_.clear();
    forms_.clear();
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
    const Json body{{"seq", seq}, {"values", std::exchange(values_, Json::object())}, {"event", event}};
    const HttpReply r = browser_.http.request("POST", "/session/event", h, body.dump());
    browser_.takeCookie(r);
    if (r.status != 200) throw std::runtime_error("o servidor respondeu " + std::to_string(r.status) + ": " + r.body);
    apply(Json::parse(r.body).value("ops", Json::array()));
}

void HttpSession::keepAlive() {
    std::vector<std::pair<std::string, std::string>> h{{"X-Vialuna-Token", browser_.token}};
    if (!browser_.cookie.empty()) h.emplace_back("Cookie", "UNI_GUI_SESSION_ID=" + browser_.cookie);
    browser_.http.request("POST", "/session/keepalive", h);
}

void HttpSession::addTree(const Json& spec, const std::string& parent, const std::string& form) {
    const std::string id = spec.value("id", std::string());
    View v{spec.value("name", std::string()), form.empty() ? id : form, parent, spec.value("props", Json::object()), {}};
    for (const auto& child : spec.value("children", Json::array())) {
        v.children.push_back(child.value("id", std::string()));
        addTree(child, id, v.form);
    }
    controls_[id] = std::move(v);
}

void HttpSession::removeTree(const std::string& id) {
    auto it = controls_.find(id);
    if (it == controls_.end()) return;
    for (const auto& c : std::vector<std::string>(it->second.children)) removeTree(c);
    controls_.erase(id);
}

void HttpSession::apply(const Json& ops) {
    for (const auto& op : ops) {
        const std::string kind = op.value("op", std::string());
        const std::string id = op.value("id", std::string());
        if (kind == "form") {
            const std::string fid = op["form"].value("id", std::string());
            removeTree(fid);
            std::erase(forms_, fid);
            addTree(op["form"], "", "");
            forms_.push_back(fid);
        } else if (kind == "close") {
            removeTree(id);
            std::erase(forms_, id);
        } else if (kind == "set") {
            if (auto it = controls_.find(id); it != controls_.end())
                for (const auto& [k, v] : op["props"].items()) it->second.props[k] = v;
        } else if (kind == "add") {
            const std::string parent = op.value("parent", std::string());
            if (auto p = controls_.find(parent); p != controls_.end()) {
                p->second.children.push_back(op["control"].value("id", std::string()));
                addTree(op["control"], parent, p->second.form);
            }
        } else if (kind == "remove") {
            removeTree(id);
        } else if (kind == "message" || kind == "alert") {
            messages_.push_back(op.value("text", std::string()));
            if (!id.empty()) questions_.push_back(id);
        } else if (kind == "leave") {
            ended_ = true;
        }
    }
}

const std::string& HttpSession::idOf(const std::string& name) const {
    for (auto f = forms_.rbegin(); f != forms_.rend(); ++f)
        for (const auto& [id, v] : controls_)
            if (v.form == *f && v.name == name) return id;
    throw std::runtime_error("nenhum controle \"" + name + "\" na página (topo: " + topForm() + ")");
}

void HttpSession::type(const std::string& name, const std::string& text) { values_[idOf(name)] = text; }

void HttpSession::click(const std::string& name) { send(Json{{"type", "click"}, {"id", idOf(name)}}); }

void HttpSession::selectKey(const std::string& lookup, const Json& key) {
    const std::string& id = idOf(lookup);
    values_[id] = key;
    send(Json{{"type", "change"}, {"id", id}});
}

void HttpSession::answer(int result) {
    if (questions_.empty()) throw std::runtime_error("nenhuma pergunta aberta");
    const std::string id = questions_.back();
    questions_.pop_back();
    send(Json{{"type", "answer"}, {"dialog", id}, {"result", result}});
}

std::string HttpSession::topForm() const {
    if (forms_.empty()) return {};
    return controls_.at(forms_.back()).name;
}

bool HttpSession::showing(const std::string& form) const {
    return std::any_of(forms_.begin(), forms_.end(), [&](const std::string& id) { return controls_.at(id).name == form; });
}

std::string HttpSession::caption(const std::string& name) const {
    return controls_.at(idOf(name)).props.value("caption", std::string());
}

}  // namespace vtest
