#include "server/ui/dialogs.h"

#include <stdexcept>

#include "server/session.h"
#include "server/ui/form.h"

namespace ui {

namespace {

const char* iconOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return "warning";
    case mtError: return "error";
    case mtConfirmation: return "question";
    default: return "info";
    }
}

Json messageOp(const std::string& title, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    Json op{{"op", "message"}, {"text", text}, {"icon", iconOf(type)}};
    if (!title.empty()) op["title"] = title;
    op["buttons"] = buttons == mbYesNo ? Json::array({"yes", "no"}) : Json::array({"ok"});
    return op;
}

server::Session& session(const char* what) {
    server::Session* s = server::Session::currentOrNull();
    if (!s) throw std::logic_error(std::string(what) + " fora de uma sessão");
    return *s;
}

}  // namespace

void ShowMessage(const std::string& text) { UiState::current().emit(messageOp("", text, mtInformation, mbOK)); }

int MessageDlgTitle(const std::string& title, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    return UiState::current().ask(messageOp(title, text, type, buttons));
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    return MessageDlgTitle("", text, type, buttons);
}

void MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, std::function<void(int)> callback) {
    UiState::current().ask(messageOp("", text, type, buttons), std::move(callback));
}

void OpenWindow(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        throw std::invalid_argument("Endereço inválido para abrir: " + url);
    UiState::current().emit({{"op", "open"}, {"url", url}});
}

void RunScript(const std::string& script) {
    // window.open("address") or window.open('address'), with an optional second argument.
    const std::string prefix = "window.open(";
    std::string s = script;
    while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
    if (s.rfind(prefix, 0) == 0 && s.size() > prefix.size() + 2 && s.back() == ')') {
        const char quote = s[prefix.size()];
        if (quote == '"' || quote == '\'') {
            const auto end = s.find(quote, prefix.size() + 1);
            if (end != std::string::npos) return OpenWindow(s.substr(prefix.size() + 1, end - prefix.size() - 1));
        }
    }
    throw std::invalid_argument("Script não suportado pelo navegador desta aplicação: " + script);
}

void SendFile(const std::filesystem::path& path, const std::string& name) {
    UiState::current().flush();
    session("SendFile").sendFile(path, name);
}

CacheFile NewCacheFile(const std::string& extension) {
    const server::CacheFile f = session("NewCacheFile").newCacheFile(extension);
    return CacheFile{f.path, f.url};
}

}  // namespace ui
