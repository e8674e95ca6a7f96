/*
 * Parses filter texts and asks each resulting filter whether given pairs of level and target pass.
 * A row of the table holds one filter text with its expected answers, and the parameterized test
 * runs once per row. Three shared lists of answers let differently spelled filters be held to the
 * same behaviour. A separate test looks at the parsed directives themselves, because a dropped
 * piece cannot be told from a harmless one by the answers alone.
 */
#include "orvel/log_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::logging {
namespace {

constexpr const char* library = "orvel_ai_desktop_lib";
// Lies below the library in the "::" path, so a directive that names only the library must cover
// it too.
constexpr const char* pty = "orvel_ai_desktop_lib::commands::pty";
constexpr const char* other = "webkit::network";

struct Expectation {
    Level level;
    const char* target;
    bool passes;
};

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// hold only letters, digits and underscores.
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

// Expected both for an empty text and for one whose pieces are all invalid: neither may silence
// errors.
const std::vector<Expectation> errors_only = {
    {Level::error, pty, true}, {Level::warn, pty, false}, {Level::info, pty, false}};
const std::vector<Expectation> info_and_above = {{Level::error, pty, true},
                                                 {Level::warn, pty, true},
                                                 {Level::info, pty, true},
                                                 {Level::debug, pty, false},
                                                 {Level::info, other, true}};
// Even errors are refused here, which sets "off" and "0" apart from the errors-only fallback.
const std::vector<Expectation> nothing = {
    {Level::error, pty, false}, {Level::error, other, false}, {Level::trace, pty, false}};

// In the last row three directives compete. For pty the longest match is "off", so even an error
// is refused; vault matches only the library's "info" and passes at info; webkit::network matches
// no target, so the bare "warn" refuses info and admits warn.
INSTANTIATE_TEST_SUITE_P(
    Specifications, LogFilterTable,
    ::testing::Values(
        FilterCase{"unset_reads_as_empty", "", errors_only},
        FilterCase{"info", "info", info_and_above},
        FilterCase{
            "debug",
            "debug",
            {{Level::debug, pty, true}, {Level::trace, pty, false}, {Level::debug, other, true}}},
        FilterCase{"library_target_at_debug",
                   "orvel_ai_desktop_lib=debug",
                   {{Level::debug, pty, true},
                    {Level::debug, library, true},
                    {Level::trace, pty, false},
                    // Directives that name a target leave the others silent.
                    {Level::error, other, false}}},
        FilterCase{"empty_and_invalid_pieces_dropped", "info,,orvel=loud", info_and_above},
        FilterCase{"digit_three_is_info", "3", info_and_above},
        FilterCase{"level_names_ignore_case", "INFO", info_and_above},
        FilterCase{"digit_zero_is_off", "0", nothing}, FilterCase{"off", "off", nothing},
        FilterCase{"only_invalid_pieces_fall_back_to_error", "verbose,=info,a=b", errors_only},
        FilterCase{"empty_level_after_target_is_error",
                   "orvel_ai_desktop_lib=",
                   {{Level::error, pty, true}, {Level::warn, pty, false}}},
        FilterCase{"digits_map_to_every_level",
                   "5",
                   {{Level::trace, pty, true}, {Level::trace, other, true}}},
        FilterCase{"most_specific_target_wins",
                   "warn,orvel_ai_desktop_lib=info,orvel_ai_desktop_lib::commands::pty=off",
                   {{Level::error, pty, false},
                    {Level::info, "orvel_ai_desktop_lib::commands::vault", true},
                    {Level::info, other, false},
                    {Level::warn, other, true}}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// Of the five pieces, the empty one, "nonsense" and "x=y" are dropped. A bare word that is no
// level is not taken as a target name.
TEST(LogFilter, KeepsOnlyTheDirectivesThatParse) {
    const auto filter = LogFilter::parse("info,,nonsense,orvel_ai_desktop_lib=DEBUG,x=y");
    // Stops the test on a wrong count, since the lines below index the second element.
    ASSERT_EQ(filter.directives().size(), 2U);
    EXPECT_EQ(filter.directives()[1].target, "orvel_ai_desktop_lib");
    EXPECT_EQ(filter.directives()[1].level, Level::debug);
}

}  // namespace
}  // namespace orvel::logging
