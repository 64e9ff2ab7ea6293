/*
 * Turns the rest of a URL path into a file that lies inside a given folder. fileBelow decodes the
 * text, refuses bad segments before it touches the disk, then resolves symbolic links and checks
 * that the result is still below the root. isPlainFileName judges a bare name and needs no disk.
 */
#include "server/paths.h"

#include <system_error>

namespace server {
namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares component by component, not as text, so /data/files2 is not inside /data/files. Both
// paths must be canonical, since ".." would count as an ordinary name.
bool isInside(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (q == p.end() || *r != *q) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Two characters must follow the sign: in "a%4" i is 1 and i + 2 equals the size 3, so
            // the escape is malformed.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

FileLookup fileBelow(const fs::path& root, std::string_view encodedRest) {
    const FileLookup refused{FileLookup::Refused, {}};
    // Decoding comes before the checks, so %2e%2e is judged as "..". It is done once: %252e stays
    // the text "%2e".
    const auto decoded = percentDecode(encodedRest);
    if (!decoded || decoded->empty()) return refused;
    const std::string& rel = *decoded;
    for (unsigned char c : rel)
        if (c < 0x20 || c == 0x7f || c == '\\') return refused;
    std::size_t start = 0;
    // The loop also runs when start equals the size, which makes a trailing slash an empty
    // segment: "a/" is refused, "a" is not.
    while (start <= rel.size()) {
        const std::size_t end = std::min(rel.find('/', start), rel.size());
        const std::string_view segment(rel.data() + start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return refused;
        start = end + 1;
    }
    std::error_code ec;
    const fs::path base = fs::canonical(root, ec);
    if (ec) return {};
    const fs::path candidate = base / fs::path(rel);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return {};
    const fs::path full = fs::canonical(candidate, ec);
    if (ec) return {};
    // canonical has followed every link, so a link that leads out of the root shows its real place
    // only here.
    if (!isInside(base, full)) return refused;
    if (!fs::is_regular_file(full, ec)) return {};
    return {FileLookup::Found, full};
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > 100 || name.front() == '.') return false;
    int dots = 0;
    for (char c : name) {
        if (c == '.') {
            ++dots;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return dots <= 1 && name.back() != '.';
}

}  // namespace server
