/*
 * Turns textual addresses into one 16-byte form, so that IPv4 and IPv6 share a single bitwise
 * prefix comparison. The constructor builds the network list, trusts() looks an address up in it,
 * and client() walks a forwarded list from its right end, asking trusts() about each address until
 * one is not covered.
 */
#include "server/proxies.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>
#include <stdexcept>

namespace server {
namespace {

// An address as 16 bytes, IPv4 as IPv4-mapped IPv6.
std::optional<std::array<unsigned char, 16>> parse(std::string_view text) {
    // inet_pton needs a terminated string, which a view does not promise; brackets, as in "[::1]",
    // are dropped first.
    std::string s(text);
    if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    std::array<unsigned char, 16> out{};
    in_addr v4{};
    if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        out[10] = out[11] = 0xff;
        std::memcpy(out.data() + 12, &v4, 4);
        return out;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::memcpy(out.data(), &v6, 16);
        return out;
    }
    return std::nullopt;
}

bool isV4(const std::array<unsigned char, 16>& a) {
    for (int i = 0; i < 10; ++i)
        if (a[static_cast<std::size_t>(i)]) return false;
    return a[10] == 0xff && a[11] == 0xff;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

TrustedProxies::TrustedProxies(const std::vector<std::string>& list) {
    for (const std::string& item : list) {
        const std::size_t slash = item.find('/');
        const auto address = parse(item.substr(0, slash));
        const auto bad = [&] { return std::runtime_error("VIALUNA_TRUSTED_PROXIES: endereço inválido: " + item); };
        if (!address) throw bad();
        Network n;
        n.bytes = *address;
        const unsigned width = isV4(*address) ? 32 : 128;
        unsigned prefix = width;
        if (slash != std::string::npos) {
            const std::string digits = item.substr(slash + 1);
            // Checked before std::stoul, which would accept a sign or leading spaces; three digits
            // at most cannot overflow.
            if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) throw bad();
            prefix = static_cast<unsigned>(std::stoul(digits));
            if (prefix > width) throw bad();
        }
        n.prefix = prefix + (128 - width);
        networks_.push_back(n);
    }
}

bool TrustedProxies::trusts(std::string_view address) const {
    const auto a = parse(trimmed(address));
    if (!a) return false;
    for (const Network& n : networks_) {
        bool same = true;
        for (unsigned bit = 0; bit < n.prefix && same; ++bit) {
            const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
            same = ((*a)[bit / 8] & mask) == (n.bytes[bit / 8] & mask);
        }
        if (same) return true;
    }
    return false;
}

std::string TrustedProxies::client(const std::string& peer, std::string_view forwardedFor) const {
    if (forwardedFor.empty() || !trusts(peer)) return peer;
    std::string found;
    while (!forwardedFor.empty()) {
        const std::size_t comma = forwardedFor.rfind(',');
        const std::string_view item =
            trimmed(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
        forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
        const auto a = parse(item);
        if (!a) break;  // a header that is not a list of addresses names no one
        char text[INET6_ADDRSTRLEN] = {};
        if (isV4(*a)) ::inet_ntop(AF_INET, a->data() + 12, text, sizeof text);
        else ::inet_ntop(AF_INET6, a->data(), text, sizeof text);
        found = text;
        if (!trusts(found)) return found;
    }
    // Reached when the addresses read were all trusted, or at an invalid item: the last one read
    // wins, or the peer if there was none.
    return found.empty() ? peer : found;
}

}  // namespace server
