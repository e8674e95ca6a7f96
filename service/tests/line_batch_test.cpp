// The streaming reader of a bridge's batches of output lines.
#include "line_batch.h"

#include <gtest/gtest.h>

#include <limits>

#include "orvel/compact_lines.h"

namespace orvel::service {
namespace {

// Extra members stand in three places here: before "lines", inside a line and after the array. One
// of them nests objects and arrays, so the reader has to skip whole values and not just single
// tokens. The second line gives its members in another order than the first, so a line can be
// judged only once its object has closed.
TEST(LineBatch, ReadsEveryLineAndIgnoresMembersItDoesNotUse) {
    const auto batch = parse_line_batch(
        R"({"run": {"nested": [1, {"a": null}]}, "lines": [)"
        R"({"seq": 1, "stream": "stdout", "line": "one", "extra": [true]},)"
        R"({"line": "two \"quoted\"", "stream": "stderr", "seq": 2}], "count": 2})");
    ASSERT_TRUE(batch.ok()) << batch.error().detail;
    ASSERT_EQ(batch->size(), 2U);
    EXPECT_EQ(batch.value()[0].seq, 1);
    EXPECT_EQ(batch.value()[0].stream, OutputStream::standard_output);
    EXPECT_EQ(batch.value()[0].line, "one");
    EXPECT_EQ(batch.value()[1].seq, 2);
    EXPECT_EQ(batch.value()[1].stream, OutputStream::standard_error);
    EXPECT_EQ(batch.value()[1].line, "two \"quoted\"");
    // An empty "lines" array is a valid batch of nothing, while a body without "lines" at all is
    // refused in the next test.
    EXPECT_TRUE(parse_line_batch(R"({"lines": []})").value().empty());
}

TEST(LineBatch, RejectsWhatIsNotABatch) {
    // The bodies go wrong from the outside in: no complete JSON, the wrong top-level type, "lines"
    // missing or of the wrong type, then faults within one line. The seq must be a whole number
    // from 1 to the signed 64-bit maximum, so 0, 1.5, "1" and 18446744073709551615 all fail. A
    // second "lines" is refused even when both are empty.
    const char* const bodies[] = {
        "",
        "{\"lines\": [",
        "[]",
        "5",
        "{}",
        R"({"lines": 5})",
        R"({"lines": {}})",
        R"({"lines": [1]})",
        R"({"lines": [[]]})",
        R"({"lines": [{"seq": "1", "stream": "stdout", "line": "x"}]})",
        R"({"lines": [{"seq": 1.5, "stream": "stdout", "line": "x"}]})",
        R"({"lines": [{"seq": 0, "stream": "stdout", "line": "x"}]})",
        R"({"lines": [{"seq": 18446744073709551615, "stream": "stdout", "line": "x"}]})",
        R"({"lines": [{"seq": 1, "stream": "stdin", "line": "x"}]})",
        R"({"lines": [{"seq": 1, "stream": "stdout"}]})",
        R"({"lines": [{"seq": 1, "stream": "stdout", "line": null}]})",
        R"({"lines": [], "lines": []})",
        "{\"lines\": [{\"seq\": 1, \"stream\": \"stdout\", \"line\": \"\xFF\"}]}",
    };
    for (const char* body : bodies) {
        const auto batch = parse_line_batch(body);
        // This has to be an assertion that ends the test, since the lines after it read an error
        // that exists only when parsing failed.
        ASSERT_FALSE(batch.ok()) << body;
        EXPECT_EQ(batch.error().status, 400) << body;
        EXPECT_FALSE(batch.error().detail.empty()) << body;
    }
}

// The compact encoding carries bytes as they are, so the service, not JSON
// parsing, has to refuse text that is not UTF-8 and lengths that run past
// the body.
TEST(CompactLineBatch, ReadsWhatTheBridgeWrites) {
    std::string body;
    const std::string long_line(70000, 'x');
    common::append_compact_line(body, 1, false, "one");
    common::append_compact_line(body, 2, true, "");
    // Two-byte and four-byte characters, quotes and a newline must all come back unchanged, since
    // a line ends where its length says and nothing is escaped.
    common::append_compact_line(body, 3, false, "caf\xC3\xA9 \xF0\x9F\x98\x80 \"quoted\"\n");
    // The largest seq that is accepted, with a line of 70000 bytes, which is more than a 16-bit
    // length could state.
    common::append_compact_line(body, std::numeric_limits<std::int64_t>::max(), false, long_line);
    const auto batch = parse_compact_line_batch(body);
    ASSERT_TRUE(batch.ok()) << batch.error().detail;
    ASSERT_EQ(batch->size(), 4U);
    EXPECT_EQ(batch.value()[0].line, "one");
    EXPECT_EQ(batch.value()[0].stream, OutputStream::standard_output);
    EXPECT_EQ(batch.value()[1].seq, 2);
    EXPECT_EQ(batch.value()[1].stream, OutputStream::standard_error);
    EXPECT_EQ(batch.value()[1].line, "");
    EXPECT_EQ(batch.value()[2].line, "caf\xC3\xA9 \xF0\x9F\x98\x80 \"quoted\"\n");
    EXPECT_EQ(batch.value()[3].seq, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(batch.value()[3].line, long_line);
    // No bytes at all make a batch without lines here, whereas the JSON reader refuses an empty
    // body.
    EXPECT_TRUE(parse_compact_line_batch("").value().empty());
}

TEST(CompactLineBatch, RejectsWhatIsNotABatch) {
    const auto line = [](std::int64_t seq, bool is_error, std::string_view text) {
        std::string body;
        common::append_compact_line(body, seq, is_error, text);
        return body;
    };
    std::string bad_stream = line(1, false, "x");
    // Byte 8 follows the eight bytes of seq and tells the stream; 2 is neither of its two values.
    bad_stream[8] = '\2';
    std::string too_long = line(1, false, "x");
    // The length starts at byte 9. With a 2 there it states at least two bytes in either byte
    // order, but only the single "x" follows.
    too_long[9] = '\2';
    // The cuts at 12 and 15 bytes fall on either side of the 13-byte header: the first loses the
    // header's last byte, the second the last byte of "xyz". A seq of -1 has every bit set, so
    // read as unsigned it lies above the signed maximum. Of the UTF-8 cases, C0 AF is a two-byte
    // form of "/", ED A0 80 would be U+D800 and F4 90 80 80 would be U+110000. The last case shows
    // that one bad line refuses the whole batch, good lines included.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"a header cut short", line(1, false, "x").substr(0, 12)},
        {"a line cut short", line(1, false, "xyz").substr(0, 15)},
        {"a length past the body", too_long},
        {"a stream that is neither", bad_stream},
        {"seq zero", line(0, false, "x")},
        {"a seq above the largest signed one", line(-1, false, "x")},
        {"a lone continuation byte", line(1, false, "a\x80")},
        {"a byte that never starts a character", line(1, false, "\xFF")},
        {"an overlong form", line(1, false, "\xC0\xAF")},
        {"a UTF-16 surrogate", line(1, false, "\xED\xA0\x80")},
        {"above U+10FFFF", line(1, false, "\xF4\x90\x80\x80")},
        {"a character cut at the line's end", line(1, false, "abcdefgh\xE2\x82")},
        {"a bad line after a good one", line(1, false, "ok") + line(2, false, "\xFE")},
    };
    for (const auto& [name, body] : cases) {
        const auto batch = parse_compact_line_batch(body);
        ASSERT_FALSE(batch.ok()) << name;
        EXPECT_EQ(batch.error().status, 400) << name;
        EXPECT_FALSE(batch.error().detail.empty()) << name;
    }
}

}  // namespace
}  // namespace orvel::service
