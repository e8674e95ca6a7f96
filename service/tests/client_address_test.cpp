// Which client a request speaks for, given its peer and the X-Forwarded-For
// header it carries.
#include "client_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace orvel::service {
namespace {

boost::asio::ip::address address(std::string_view text) {
    return boost::asio::ip::make_address(std::string(text));
}

TEST(TrustedProxies, OnlyTheEntryATrustedProxyAppendedNamesTheClient) {
    const TrustedProxies proxies({address("10.0.0.2"), address("2001:db8::2")});
    struct Case {
        const char* peer;
        std::optional<std::string_view> forwarded_for;
        const char* client;
    };
    const Case cases[] = {
        // The proxy appends the address it saw; everything before it came
        // from the client and may be made up.
        {"10.0.0.2", "198.51.100.1, 203.0.113.7", "203.0.113.7"},
        {"10.0.0.2", " 203.0.113.7\t", "203.0.113.7"},
        {"2001:db8::2", "2001:DB8::7", "2001:db8::7"},
        // An IPv4 client reported in IPv6 form is the same client, and so is
        // a proxy that reaches an IPv6 socket in that form.
        {"10.0.0.2", "::ffff:203.0.113.7", "203.0.113.7"},
        {"::ffff:10.0.0.2", "203.0.113.7", "203.0.113.7"},
        // Without a well-formed last entry the request counts for the proxy.
        {"10.0.0.2", std::nullopt, "10.0.0.2"},
        {"10.0.0.2", "", "10.0.0.2"},
        {"10.0.0.2", "203.0.113.7, ", "10.0.0.2"},
        {"10.0.0.2", "203.0.113.7, unknown", "10.0.0.2"},
        {"10.0.0.2", "203.0.113.7:4711", "10.0.0.2"},
        {"10.0.0.2", "[2001:db8::7]", "10.0.0.2"},
        {"10.0.0.2", "203.0.113.300", "10.0.0.2"},
        // Anyone else is its own client, whatever it claims.
        {"10.0.0.3", "203.0.113.7", "10.0.0.3"},
        {"127.0.0.1", "203.0.113.7", "127.0.0.1"},
        {"::ffff:10.0.0.3", "203.0.113.7", "10.0.0.3"},
    };
    for (const auto& [peer, forwarded_for, client] : cases) {
        EXPECT_EQ(proxies.client_of(address(peer), forwarded_for), client)
            << peer << " with " << forwarded_for.value_or("no header");
    }
}

TEST(TrustedProxies, NobodyIsTrustedByDefaultNotEvenLoopback) {
    const TrustedProxies none;
    for (const char* peer : {"127.0.0.1", "::1", "10.0.0.2"}) {
        EXPECT_FALSE(none.contains(address(peer))) << peer;
        EXPECT_EQ(none.client_of(address(peer), "203.0.113.7"), address(peer).to_string());
    }
}

}  // namespace
}  // namespace orvel::service
