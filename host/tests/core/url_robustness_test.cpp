#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "url/url.h"

// The parser reads untrusted text from the bridge, so it must stay within its
// input, never overflow, and finish on anything.
namespace orvel::url {
namespace {

std::string repeated(std::string_view piece, std::size_t count) {
    std::string output;
    output.reserve(piece.size() * count);
    for (std::size_t index = 0; index < count; ++index) {
        output += piece;
    }
    return output;
}

constexpr std::size_t long_run = 100'000;

// A port or IPv4 number of a hundred thousand digits once would have
// overflowed a fixed-width integer and wrapped into range.
TEST(UrlRobustness, RejectsNumbersTooLargeForAnyIntegerType) {
    EXPECT_FALSE(parse("http://a:" + repeated("9", long_run)).ok());
    EXPECT_FALSE(parse("http://a:65536" + repeated("0", long_run)).ok());
    EXPECT_FALSE(parse("http://" + repeated("9", long_run)).ok());
    EXPECT_FALSE(parse("http://0x1" + repeated("0", long_run)).ok());
}

TEST(UrlRobustness, LeadingZerosOfAnyLengthKeepTheirValue) {
    const auto hex = parse("http://0x" + repeated("0", long_run) + "1");
    ASSERT_TRUE(hex.ok()) << hex.error().message;
    EXPECT_EQ(hex.value().host, "0.0.0.1");
    const auto port = parse("http://a:" + repeated("0", long_run) + "8080");
    ASSERT_TRUE(port.ok()) << port.error().message;
    EXPECT_EQ(port.value().port, 8080);
}

TEST(UrlRobustness, LongDomainsAndPathsParse) {
    const std::string domain = repeated("a.", long_run) + "com";
    const auto url = parse("http://" + domain + repeated("/..", long_run) + "/x");
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url.value().href(), "http://" + domain + "/x");
}

// Pieces that steer the parser into every state and host parser, so random
// sequences of them reach the edge cases that random bytes would rarely hit.
constexpr std::array<std::string_view, 44> pieces = {
    "http://",  "https:",     "file:", "sc:",    "//",   "/",        "\\",        "?",
    "#",        "@",          ":",     "[",      "]",    "::",       "%",         "%2e",
    "%41",      "%ff",        "%00",   ".",      "..",   "0x",       "0",         "1",
    "255",      "4294967296", "a",     "B",      "xn--", "\xc3\xb1", "\xc3\x9f",  "\xe3\x80\x82",
    "\xc2\xad", " ",          "\t",    "\x01",   "\xff", "\xe2",     "localhost", "C:",
    "|",        "'",          "65536", "1.2.3.4"};

std::string random_input(std::mt19937& generator) {
    std::uniform_int_distribution<std::size_t> length(1, 12);
    std::uniform_int_distribution<std::size_t> choice(0, pieces.size() - 1);
    std::string input;
    for (std::size_t count = length(generator); count > 0; --count) {
        input += pieces[choice(generator)];
    }
    return input;
}

// The Standard makes serialising and parsing again a fixed point; a broken
// state transition or encode set shows up as an href that changes on re-parse.
TEST(UrlRobustness, HrefOfAnyParsedInputParsesToItself) {
    std::mt19937 generator(20240611);  // Fixed so a failure reproduces.
    int parsed = 0;
    for (int iteration = 0; iteration < 50'000; ++iteration) {
        const std::string input = random_input(generator);
        const auto first = parse(input);
        if (!first.ok()) {
            continue;
        }
        ++parsed;
        const std::string href = first.value().href();
        const auto second = parse(href);
        ASSERT_TRUE(second.ok()) << "input \"" << input << "\" gave \"" << href
                                 << "\", which fails: " << second.error().message;
        ASSERT_EQ(second.value().href(), href) << "input \"" << input << '"';
    }
    // Guards the property against a generator that stopped producing URLs.
    EXPECT_GT(parsed, 5'000);
}

}  // namespace
}  // namespace orvel::url
