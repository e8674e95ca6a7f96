#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::service {

// An IP address in the one spelling the service counts it under: an IPv4
// address that reached an IPv6 socket as ::ffff:a.b.c.d is the IPv4 address,
// so that it cannot count twice under two names.
boost::asio::ip::address canonical_address(const boost::asio::ip::address& address);

// The address written as TEXT, canonical; none unless TEXT is exactly one
// IPv4 or IPv6 address (no port, no brackets, no name).
std::optional<boost::asio::ip::address> parse_address(std::string_view text);

// The load balancers that connect on behalf of other clients. Their
// connections are not capped per address, and the last entry of a request's
// X-Forwarded-For header, which the proxy itself appended, names its client.
// Every other peer is its own client, whatever its headers say: the earlier
// entries of the header, and the whole header from anyone else, are written
// by whoever sends the request.
class TrustedProxies {
  public:
    TrustedProxies() = default;
    explicit TrustedProxies(const std::vector<boost::asio::ip::address>& proxies);

    [[nodiscard]] bool contains(const boost::asio::ip::address& peer) const;
    // The client a request from `peer` speaks for: the rightmost address of
    // `forwarded_for` (the X-Forwarded-For value, or none) when `peer` is a
    // trusted proxy and that entry is a well-formed address, else `peer`.
    [[nodiscard]] std::string client_of(const boost::asio::ip::address& peer,
                                        std::optional<std::string_view> forwarded_for) const;

  private:
    std::vector<boost::asio::ip::address> m_proxies;
};

}  // namespace orvel::service
