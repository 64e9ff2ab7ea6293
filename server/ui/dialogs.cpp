/*
 * Turns dialog, clipboard and window requests into small JSON operations, each with an "op" name,
 * and hands them to the current UiState. Operations that need no answer go through emit, while
 * questions go through ask, which either returns the chosen result or passes it to a callback.
 * Script text is never forwarded: RunScript recognises a window.open call, decodes its address and
 * passes it to OpenWindow. File and folder requests go to the current server session instead, so
 * they need one to exist.
 */
#include "server/ui/dialogs.h"

#include <optional>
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

// Any button set other than mbYesNo yields a single "ok" button, and an empty title leaves the
// "title" key out.
Json messageOp(const std::string& title, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    Json op{{"op", "message"}, {"text", text}, {"icon", iconOf(type)}};
    if (!title.empty()) op["title"] = title;
    op["buttons"] = buttons == mbYesNo ? Json::array({"yes", "no"}) : Json::array({"ok"});
    return op;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Three bytes are the longest form needed, because the escapes decoded here carry at most four hex
// digits (0xFFFF). For example, 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text of the JavaScript string literal that starts at `at` (its escapes undone), when the
// literal ends the script's first argument; nothing when it is not such a literal.
std::optional<std::string> stringLiteral(const std::string& s, std::size_t at) {
    const char quote = s[at];
    if (quote != '"' && quote != '\'') return std::nullopt;
    std::string out;
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == quote) {
            const char after = i + 1 < s.size() ? s[i + 1] : '\0';
            // Only a closing parenthesis or a comma may follow directly, so an expression such as
            // "a" + b is refused rather than cut down to its first piece.
            if (after != ')' && after != ',') return std::nullopt;
            return out;
        }
        if (c == '\n' || c == '\r') return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) return std::nullopt;
        const char e = s[i];
        int digits = e == 'x' ? 2 : e == 'u' ? 4 : 0;
        if (digits) {
            // The last digit sits at i + digits, so this check keeps the loop below inside the
            // string.
            if (i + digits >= s.size()) return std::nullopt;
            unsigned cp = 0;
            for (int k = 1; k <= digits; ++k) {
                const int h = hexDigit(s[i + k]);
                if (h < 0) return std::nullopt;
                cp = cp * 16 + static_cast<unsigned>(h);
            }
            appendUtf8(out, cp);
            // Stops on the last digit; the loop's own increment then moves past it.
            i += digits;
            continue;
        }
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        default: out += e;  // \" \' \\ \/ and the rest stand for themselves
        }
    }
    return std::nullopt;
}

// `what` names the calling function in the exception thrown when no session is current.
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

void CopyToClipboard(const std::string& text) { UiState::current().emit({{"op", "copy"}, {"text", text}}); }

void RunScript(const std::string& script) {
    // window.open("address") or window.open('address'), with an optional second argument.
    const std::string prefix = "window.open(";
    // Trimming works on a copy, so the exception below still quotes the script as it was given.
    std::string s = script;
    while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
    // The length test leaves room for two quotes and the closing parenthesis, so stringLiteral can
    // read its first character.
    if (s.rfind(prefix, 0) == 0 && s.size() > prefix.size() + 2 && s.back() == ')') {
        if (auto url = stringLiteral(s, prefix.size())) return OpenWindow(*url);
    }
    throw std::invalid_argument("Script não suportado pelo navegador desta aplicação: " + script);
}

std::string jsString(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a negative char from UTF-8 text would pass for a control character and
        // give a negative index into `hex`.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>') {
            // Control characters, quotes, and what could close a script element.
            out += "\\x";
            // High half first, then low: '<' is 0x3C and comes out as \x3C.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            // U+2028 and U+2029 end a line inside older scripts' string literals.
            out += (static_cast<unsigned char>(text[i + 2]) == 0xA8) ? "\\u2028" : "\\u2029";
            // Skips the two remaining bytes of the three-byte sequence.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

void SendFile(const std::filesystem::path& path, const std::string& name) {
    UiState::current().flush();
    session("SendFile").sendFile(path, name);
}

CacheFile NewCacheFile(const std::string& extension) {
    // Copies path and url into the ui namespace's own CacheFile, a separate type from the
    // server's.
    const server::CacheFile f = session("NewCacheFile").newCacheFile(extension);
    return CacheFile{f.path, f.url};
}

std::filesystem::path AppFolder() { return session("AppFolder").appFolder(); }

}  // namespace ui
