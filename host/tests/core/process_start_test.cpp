#include "startup/process_start.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// The start-up timeline counts from the process's start as the kernel records
// it; these cases are status lines as /proc shows them, program names that
// would mislead a reader splitting on spaces included.
namespace orvel::startup {
namespace {

struct StatCase {
    std::string_view name;
    std::string_view stat_text;
    std::optional<std::uint64_t> start_ticks;  // Absent: the line is refused.
};

std::ostream& operator<<(std::ostream& stream, const StatCase& stat_case) {
    return stream << stat_case.name;
}

class StartTicks : public ::testing::TestWithParam<StatCase> {};

TEST_P(StartTicks, ComeFromTheTwentySecondField) {
    const auto& [name, stat_text, start_ticks] = GetParam();
    const auto result = start_ticks_from_stat(stat_text);
    if (!start_ticks) {
        EXPECT_FALSE(result.ok()) << "read " << result.value();
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), *start_ticks);
}

INSTANTIATE_TEST_SUITE_P(
    StatusLines, StartTicks,
    ::testing::Values(
        StatCase{"plain_name",
                 "29149 (cat) R 29144 29144 24209 0 -1 4194304 99 0 0 0 0 0 0 0 20 0 1 0 "
                 "1265399 3133440 379 18446744073709551615 0 0\n",
                 1265399},
        StatCase{"name_with_spaces_and_parentheses",
                 "7 (a) b (c d) S 1 7 7 0 -1 4194560 5 0 0 0 1 2 0 0 20 0 3 0 4242 1 2 3\n", 4242},
        StatCase{"start_time_last_without_newline",
                 "7 (x) S 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 99", 99},
        StatCase{"no_name", "7 x S 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 99 1\n", std::nullopt},
        StatCase{"cut_short", "7 (x) S 1 7 7 0 -1 0 0 0\n", std::nullopt},
        StatCase{"start_time_not_a_number", "7 (x) S 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 9x9 1\n",
                 std::nullopt}),
    [](const ::testing::TestParamInfo<StatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel::startup
