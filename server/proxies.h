#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The proxies (a load balancer's addresses) allowed to name the client of a request in its
// X-Forwarded-For header. Anyone else's header is ignored: a client cannot choose the address its
// requests count for.
class TrustedProxies {
public:
    TrustedProxies() = default;
    // Addresses ("10.0.0.5", "::1") and networks ("10.0.0.0/8", "fd00::/8"); throws
    // std::runtime_error naming VIALUNA_TRUSTED_PROXIES for one that is neither.
    explicit TrustedProxies(const std::vector<std::string>& list);

    bool empty() const { return networks_.empty(); }
    bool trusts(std::string_view address) const;
    // The client a request from `peer` speaks for: with `peer` trusted, the right-most address
    // of X-Forwarded-For that is not itself a trusted proxy (each proxy appends the address it
    // saw); else, or when the header names nothing valid, `peer`.
    std::string client(const std::string& peer, std::string_view forwardedFor) const;

private:
    struct Network {
        std::array<unsigned char, 16> bytes{};
        unsigned prefix = 128;
    };
    std::vector<Network> networks_;
};

}  // namespace server
