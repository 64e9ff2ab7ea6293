/*
 * Looks up headers, query parameters and cookies in a request by scanning its text on each call,
 * and sets headers on a response. The lookups return views into the request's own strings, so a
 * result must not outlive the request or a change to them. An absent name and an empty value both
 * give an empty view.
 */
#include "server/http.h"

#include <strings.h>

namespace server {

std::string_view Request::header(std::string_view name) const {
    // The first match wins; comparing sizes first keeps a mere prefix from matching.
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && ::strncasecmp(k.data(), name.data(), name.size()) == 0) return v;
    return {};
}

std::string_view Request::path() const {
    std::string_view t = target;
    // Without a '?', find gives npos and substr keeps the whole target.
    return t.substr(0, t.find('?'));
}

std::string_view Request::query() const {
    std::string_view t = target;
    const auto q = t.find('?');
    return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
}

std::string_view Request::queryParam(std::string_view name) const {
    std::string_view q = query();
    while (!q.empty()) {
        const auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
        const auto eq = pair.find('=');
        // Names match exactly, case included; in "a=1&b", b has no '=' and gives an empty value.
        if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    }
    return {};
}

std::string_view Request::cookie(std::string_view name) const { return cookieValue(header("Cookie"), name); }

std::string_view cookieValue(std::string_view all, std::string_view name) {
    while (!all.empty()) {
        const auto semi = all.find(';');
        std::string_view item = all.substr(0, semi);
        all = semi == std::string_view::npos ? std::string_view{} : all.substr(semi + 1);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        // Only the first '=' splits, so "t=a=b" gives "a=b" for t.
        const auto eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name) {
            std::string_view value = item.substr(eq + 1);
            while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
            return value;
        }
    }
    return {};
}

void Response::set(std::string name, std::string value) {
    // Replaces the first header of that name in place, whatever its case, so repeated calls do not
    // add duplicates.
    for (auto& h : headers)
        if (::strcasecmp(h.first.c_str(), name.c_str()) == 0) {
            h.second = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

Response Response::text(unsigned status, std::string body, std::string contentType) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.set("Content-Type", std::move(contentType));
    return r;
}

}  // namespace server
