/*
 * Fills HTML page templates: the lines are joined with line breaks, then each placeholder is
 * replaced by its escaped value, so markup in a message or address shows as plain text.
 */
#include "server/templates.h"

namespace server {

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
    // An empty pattern matches at each position, so the loop below would never end.
    if (what.empty()) return text;
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        // The search resumes after the inserted text, so replacing "a" with "aa" ends and turns
        // "aba" into "aabaa".
        at += with.size();
    }
    return text;
}

std::string PageTemplate::text() const {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string PageTemplate::fill(std::string_view message, std::string_view url) const {
    // The url goes in first, so that a message holding "[###url###]" stays text.
    std::string page = replaceAll(text(), "[###url###]", htmlEscape(url));
    return replaceAll(std::move(page), "[###message###]", htmlEscape(message));
}

}  // namespace server
