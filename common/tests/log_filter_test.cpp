#include "orvel/log_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::logging {
namespace {

constexpr const char* library = "orvel_ai_desktop_lib";
constexpr const char* pty = "orvel_ai_desktop_lib::commands::pty";
constexpr const char* other = "webkit::network";

struct Expectation {
    Level level;
    const char* target;
    bool passes;
};

struct FilterCase {
    const char* name;
    const char* filter_text;
    std::vector<Expectation> expectations;
};

class LogFilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LogFilterTable, AdmitsExactlyTheExpectedEvents) {
    const auto& filter_case = GetParam();
    const auto filter = LogFilter::parse(filter_case.filter_text);
    for (const auto& expectation : filter_case.expectations) {
        EXPECT_EQ(filter.enabled(expectation.level, expectation.target), expectation.passes)
            << "filter \"" << filter_case.filter_text << "\", level "
            << level_label(expectation.level) << ", target " << expectation.target;
    }
}

const std::vector<Expectation> errors_only = {
    {Level::Error, pty, true}, {Level::Warn, pty, false}, {Level::Info, pty, false}};
const std::vector<Expectation> info_and_above = {{Level::Error, pty, true},
                                                 {Level::Warn, pty, true},
                                                 {Level::Info, pty, true},
                                                 {Level::Debug, pty, false},
                                                 {Level::Info, other, true}};
const std::vector<Expectation> nothing = {
    {Level::Error, pty, false}, {Level::Error, other, false}, {Level::Trace, pty, false}};

INSTANTIATE_TEST_SUITE_P(
    Specifications, LogFilterTable,
    ::testing::Values(
        FilterCase{"unset_reads_as_empty", "", errors_only},
        FilterCase{"info", "info", info_and_above},
        FilterCase{
            "debug",
            "debug",
            {{Level::Debug, pty, true}, {Level::Trace, pty, false}, {Level::Debug, other, true}}},
        FilterCase{"library_target_at_debug",
                   "orvel_ai_desktop_lib=debug",
                   {{Level::Debug, pty, true},
                    {Level::Debug, library, true},
                    {Level::Trace, pty, false},
                    // Directives that name a target leave the others silent.
                    {Level::Error, other, false}}},
        FilterCase{"empty_and_invalid_pieces_dropped", "info,,orvel=loud", info_and_above},
        FilterCase{"digit_three_is_info", "3", info_and_above},
        FilterCase{"level_names_ignore_case", "INFO", info_and_above},
        FilterCase{"digit_zero_is_off", "0", nothing}, FilterCase{"off", "off", nothing},
        FilterCase{"only_invalid_pieces_fall_back_to_error", "verbose,=info,a=b", errors_only},
        FilterCase{"empty_level_after_target_is_error",
                   "orvel_ai_desktop_lib=",
                   {{Level::Error, pty, true}, {Level::Warn, pty, false}}},
        FilterCase{"digits_map_to_every_level",
                   "5",
                   {{Level::Trace, pty, true}, {Level::Trace, other, true}}},
        FilterCase{"most_specific_target_wins",
                   "warn,orvel_ai_desktop_lib=info,orvel_ai_desktop_lib::commands::pty=off",
                   {{Level::Error, pty, false},
                    {Level::Info, "orvel_ai_desktop_lib::commands::vault", true},
                    {Level::Info, other, false},
                    {Level::Warn, other, true}}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(LogFilter, KeepsOnlyTheDirectivesThatParse) {
    const auto filter = LogFilter::parse("info,,nonsense,orvel_ai_desktop_lib=DEBUG,x=y");
    ASSERT_EQ(filter.directives().size(), 2U);
    EXPECT_EQ(filter.directives()[1].target, "orvel_ai_desktop_lib");
    EXPECT_EQ(filter.directives()[1].level, Level::Debug);
}

}  // namespace
}  // namespace orvel::logging
