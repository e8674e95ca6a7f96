#include "orvel/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::common {
namespace {

struct DepthCase {
    std::string text;
    std::size_t limit;
    bool deeper;
};

class JsonDepth : public testing::TestWithParam<DepthCase> {};

// Brackets inside strings, escaped quotes included, are text and must not
// count, or a harmless value would be refused; closing brackets with nothing
// open must not let a deep document slip under the limit.
TEST_P(JsonDepth, CountsOnlyTheBracketsOutsideStrings) {
    const auto& [text, limit, deeper] = GetParam();
    EXPECT_EQ(nests_deeper_than(text, limit), deeper) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, JsonDepth,
    testing::Values(DepthCase{"{}", 1, false}, DepthCase{"[[]]", 1, true},
                    DepthCase{"[[]]", 2, false}, DepthCase{R"({"a":"[[[[["})", 1, false},
                    DepthCase{R"({"a":"\"[[[["})", 1, false}, DepthCase{R"({"a":"\\"}[[)", 1, true},
                    DepthCase{"]]]][[", 1, true},
                    DepthCase{std::string(100'000, '[') + std::string(100'000, ']'), 64, true},
                    DepthCase{"", 0, false}));

}  // namespace
}  // namespace orvel::common
