#include "db/text.h"

#include <glib.h>

#include <array>
#include <memory>

namespace db {
namespace {

using GText = std::unique_ptr<gchar, decltype(&g_free)>;

bool validUtf8(std::string_view text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// The plain ASCII letters alone, for a text GLib cannot read.
std::string asciiCase(std::string_view text, bool upper) {
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

template <gchar* (*convert)(const gchar*, gssize)>
std::string converted(std::string_view text, bool upper) {
    if (text.empty()) return {};
    if (!validUtf8(text)) return asciiCase(text, upper);
    GText out(convert(text.data(), static_cast<gssize>(text.size())), g_free);
    return out ? std::string(out.get()) : std::string();
}

// The weight of one character in utf8mb4_general_ci. Its tables fold the accents of Latin, Greek
// and Cyrillic letters (but not the Russian "й", a letter of its own), so those take the first
// character of their canonical decomposition; every letter then weighs as its capital.
char32_t weightOf(gunichar c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
    if (c > 0xFFFF) return 0xFFFD;
    if (c == 0xDF) return 'S';  // ß
    gunichar base = c;
    const bool folded = c < 0x530 || (c >= 0x1E00 && c < 0x2000);
    if (folded && c != 0x419 && c != 0x439 && g_unichar_isalpha(c)) {
        gunichar parts[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
        if (g_unichar_fully_decompose(c, FALSE, parts, G_UNICHAR_MAX_DECOMPOSITION_LENGTH) > 0) base = parts[0];
    }
    return g_unichar_toupper(base);
}

// The Latin letters, nearly all a name holds, looked up in a table made once from the above.
constexpr gunichar kTabelados = 0x250;

char32_t weight(gunichar c) {
    static const std::array<char32_t, kTabelados> tabela = [] {
        std::array<char32_t, kTabelados> t{};
        for (gunichar i = 0; i < kTabelados; ++i) t[i] = weightOf(i);
        return t;
    }();
    return c < kTabelados ? tabela[c] : weightOf(c);
}

}  // namespace

std::string upperCase(std::string_view text) { return converted<g_utf8_strup>(text, true); }

std::string lowerCase(std::string_view text) { return converted<g_utf8_strdown>(text, false); }

std::string caseFolded(std::string_view text) { return converted<g_utf8_casefold>(text, false); }

std::u32string collationWeights(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    // The database holds valid UTF-8 only: a stray byte is the replacement character it would be.
    GText valid(nullptr, g_free);
    if (!validUtf8(text)) {
        valid.reset(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        text = valid.get();
    }
    // Valid UTF-8 now: each character read in place.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        gunichar cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        out += weight(cp);
    }
    return out;
}

std::u32string collationKey(std::string_view text) {
    std::u32string key = collationWeights(text);
    while (!key.empty() && key.back() == U' ') key.pop_back();
    return key;
}

std::string collationText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t w : collationWeights(text)) {
        if (w < 0x80) {
            out += static_cast<char>(w);
            continue;
        }
        char bytes[6];
        out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(w, bytes)));
    }
    return out;
}

}  // namespace db
