/*
 * Feeds byte chunks through a LineSplitter and compares the lines it hands out with the expected
 * ones. One test covers where lines are cut: at line feeds, across chunk borders and at the length
 * limit. The other covers bytes that are not UTF-8, checking to_valid_utf8 alone and then the same
 * input through the splitter.
 */
#include "line_splitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::bridge {
namespace {

// The sink copies each view into a string of its own. finish() must follow the last chunk, since
// it hands out a tail without a line feed, such as "rest" in "a\nrest".
std::vector<std::string> split(const std::vector<std::string>& chunks, std::size_t limit = 64) {
    LineSplitter splitter(limit);
    std::vector<std::string> lines;
    const auto sink = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto& chunk : chunks) {
        splitter.feed(chunk, sink);
    }
    splitter.finish(sink);
    return lines;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::size_t limit;
    std::vector<std::string> lines;
};

TEST(LineSplitter, CutsAByteStreamIntoLines) {
    const SplitCase cases[] = {
        {"plain lines", {"a\nb\n"}, 64, {"a", "b"}},
        {"carriage returns", {"a\r\nb\r\n"}, 64, {"a", "b"}},
        {"only one carriage return goes", {"a\r\r\n"}, 64, {"a\r"}},
        {"lines across chunks", {"he", "llo\nwor", "ld\n"}, 64, {"hello", "world"}},
        {"empty lines", {"\n\n"}, 64, {"", ""}},
        {"unterminated last line", {"a\nrest"}, 64, {"a", "rest"}},
        {"long line in pieces", {"abcdefghij\n"}, 4, {"abcd", "efgh", "ij"}},
        {"long line across chunks", {"abc", "defgh", "ij\n"}, 4, {"abcd", "efgh", "ij"}},
        // A line exactly as long as the limit, whose line feed came in the
        // next chunk, once gave an extra empty line.
        {"line feed after a full piece", {"abcd", "\n", "e\n"}, 4, {"abcd", "e"}},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(split(test_case.chunks, test_case.limit), test_case.lines) << test_case.name;
    }
}

TEST(LineSplitter, ReplacesBytesThatAreNotUtf8) {
    // Each byte of a bad sequence becomes its own replacement character (EF BF BD): the two bytes
    // E2 82 give two, and F4 90 80 80 gives four.
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut short \xE2\x82", "cut short \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond the range \xF4\x90\x80\x80",
         "beyond the range \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(to_valid_utf8(input), expected) << input;
        EXPECT_EQ(split({input + "\n"}), std::vector<std::string>{expected}) << input;
    }
}

}  // namespace
}  // namespace orvel::bridge
