#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "url/url.h"

// Each component the parser hands to callers, beyond what the href shows: whether
// a host or query is absent or empty, and that the default port reads as absent.
namespace orvel::url {
namespace {

struct ComponentsCase {
    std::string_view input;
    Url expected;
};

std::ostream& operator<<(std::ostream& stream, const ComponentsCase& components_case) {
    return stream << '"' << components_case.input << '"';
}

class UrlComponents : public ::testing::TestWithParam<ComponentsCase> {};

TEST_P(UrlComponents, MatchTheStandard) {
    const auto& [input, expected] = GetParam();
    const auto result = parse(input);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const Url& url = result.value();
    EXPECT_EQ(url.scheme, expected.scheme);
    EXPECT_EQ(url.username, expected.username);
    EXPECT_EQ(url.password, expected.password);
    EXPECT_EQ(url.host, expected.host);
    EXPECT_EQ(url.port, expected.port);
    EXPECT_EQ(url.path, expected.path);
    EXPECT_EQ(url.query, expected.query);
    EXPECT_EQ(url.fragment, expected.fragment);
}

Url make_url(std::string scheme, std::optional<std::string> host, std::string path) {
    Url url;
    url.scheme = std::move(scheme);
    url.host = std::move(host);
    url.path = std::move(path);
    return url;
}

Url everything() {
    Url url = make_url("https", "[::1]", "/p");
    url.username = "user";
    url.password = "pa%20ss";
    url.port = 8443;
    url.query = "q";
    url.fragment = "f";
    return url;
}

Url with_port(Url url, std::uint16_t port) {
    url.port = port;
    return url;
}

Url with_empty_query(Url url) {
    url.query = "";
    return url;
}

INSTANTIATE_TEST_SUITE_P(
    Components, UrlComponents,
    ::testing::Values(ComponentsCase{"https://user:pa ss@[::1]:8443/p?q#f", everything()},
                      ComponentsCase{"mailto:x", make_url("mailto", std::nullopt, "x")},
                      ComponentsCase{"sc:", make_url("sc", std::nullopt, "")},
                      ComponentsCase{"file:///tmp", make_url("file", "", "/tmp")},
                      ComponentsCase{"sc://", make_url("sc", "", "")},
                      ComponentsCase{"http://example.com:80", make_url("http", "example.com", "/")},
                      ComponentsCase{"http://example.com:8080",
                                     with_port(make_url("http", "example.com", "/"), 8080)},
                      ComponentsCase{"sc:/.//x", make_url("sc", std::nullopt, "//x")},
                      ComponentsCase{"http://EX.com?",
                                     with_empty_query(make_url("http", "ex.com", "/"))}));

}  // namespace
}  // namespace orvel::url
