#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace server {

// Escapes the five characters that carry meaning in HTML text and attribute values.
std::string htmlEscape(std::string_view text);

// Replaces every occurrence of `what` in `text`.
std::string replaceAll(std::string text, std::string_view what, std::string_view with);

// A page template: lines joined by line breaks, with the placeholders "[###message###]" and
// "[###url###]".
struct PageTemplate {
    std::vector<std::string> lines;

    std::string text() const;
    // Every "[###message###]" becomes the HTML-escaped message, every "[###url###]" the (escaped)
    // start address of the application.
    std::string fill(std::string_view message, std::string_view url) const;
};

}  // namespace server
