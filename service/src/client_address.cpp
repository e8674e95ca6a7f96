/*
 * Decides which client address a request counts for. Configured proxies and connecting peers both
 * pass through canonical_address, so plain equality is enough to match them, and client_of returns
 * text in that same form.
 */
#include "client_address.h"

#include <algorithm>

namespace orvel::service {

namespace ip = boost::asio::ip;

namespace {

// Text of blanks alone gives an empty view, which parse_address then refuses.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

ip::address canonical_address(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

std::optional<ip::address> parse_address(std::string_view text) {
    boost::system::error_code error;
    // With an error code, malformed text gives none instead of an exception.
    const auto address = ip::make_address(std::string(text), error);
    if (error) {
        return std::nullopt;
    }
    return canonical_address(address);
}

TrustedProxies::TrustedProxies(const std::vector<ip::address>& proxies) {
    m_proxies.reserve(proxies.size());
    for (const auto& proxy : proxies) {
        m_proxies.push_back(canonical_address(proxy));
    }
}

bool TrustedProxies::contains(const ip::address& peer) const {
    return std::find(m_proxies.begin(), m_proxies.end(), canonical_address(peer)) !=
           m_proxies.end();
}

std::string TrustedProxies::client_of(const ip::address& peer,
                                      std::optional<std::string_view> forwarded_for) const {
    const auto own = canonical_address(peer);
    // The header is not even looked at unless the peer is a listed proxy.
    if (!forwarded_for || !contains(own)) {
        return own.to_string();
    }
    // Only the entry after the last comma was written by the proxy; a
    // malformed one leaves the request counted against the proxy itself,
    // which is the safe side of a misconfigured balancer.
    const auto comma = forwarded_for->rfind(',');
    const auto last = trimmed(comma == std::string_view::npos ? *forwarded_for
                                                              : forwarded_for->substr(comma + 1));
    const auto client = parse_address(last);
    return client ? client->to_string() : own.to_string();
}

}  // namespace orvel::service
