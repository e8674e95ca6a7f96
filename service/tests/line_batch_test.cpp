// The streaming reader of a bridge's batches of output lines.
#include "line_batch.h"

#include <gtest/gtest.h>

namespace orvel::service {
namespace {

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
    EXPECT_TRUE(parse_line_batch(R"({"lines": []})").value().empty());
}

TEST(LineBatch, RejectsWhatIsNotABatch) {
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
        ASSERT_FALSE(batch.ok()) << body;
        EXPECT_EQ(batch.error().status, 400) << body;
        EXPECT_FALSE(batch.error().detail.empty()) << body;
    }
}

}  // namespace
}  // namespace orvel::service
