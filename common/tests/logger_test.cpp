/*
 * Covers a log line's way from its settings to its sink: the text layout, the colour and filter
 * choice read from the environment, and the single logger that the free log function writes to.
 * The environment variables and the installed logger belong to the whole process, so the tests
 * that change them clear them again before they end.
 */
#include "orvel/logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace orvel::logging {
namespace {

// 2026-04-19T10:00:00.000042Z
constexpr auto sample_time = std::chrono::sys_days{std::chrono::year{2026} / 4 / 19} +
                             std::chrono::hours{10} + std::chrono::microseconds{42};

// Two spaces precede INFO: one separates the fields, the other pads the four-letter label to five.
// The 42 microseconds print as .000042, so leading zeros must be kept.
TEST(LogLine, PlainLineHasTimeLevelTargetAndMessage) {
    const auto line = format_log_line(LogEvent{.level = Level::info,
                                               .target = "orvel_ai_desktop_lib::commands::vault",
                                               .message = "Delete API key stub for provider: x",
                                               .time = sample_time},
                                      Colours::off);
    EXPECT_EQ(line,
              "2026-04-19T10:00:00.000042Z  INFO orvel_ai_desktop_lib::commands::vault: "
              "Delete API key stub for provider: x\n");
}

TEST(LogLine, LevelsAreFiveCharactersWide) {
    for (const auto level : {Level::trace, Level::debug, Level::info, Level::warn, Level::error}) {
        EXPECT_EQ(level_label(level).size(), 5U);
    }
    EXPECT_EQ(level_label(Level::warn), " WARN");
}

TEST(LogLine, ColouredLineCarriesTheSameTextInsideEscapes) {
    const auto line = format_log_line(
        LogEvent{.level = Level::error, .target = "t", .message = "m", .time = sample_time},
        Colours::on);
    // Without this check the comparison below would also pass for a line that had no colours at
    // all.
    EXPECT_NE(line.find('\x1b'), std::string::npos);
    // Removes only escape sequences that end in "m", the ones that set colour and style; any other
    // sequence would stay and fail the comparison.
    const auto plain = std::regex_replace(line, std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_EQ(plain, "2026-04-19T10:00:00.000042Z ERROR t: m\n");
}

// A null pointer stands for an unset variable. The value's meaning is not read, so "false" turns
// colours off just as "1" does.
TEST(NoColor, OnlyANonEmptyValueTurnsColoursOff) {
    EXPECT_EQ(colours_from_no_color(nullptr), Colours::on);
    EXPECT_EQ(colours_from_no_color(""), Colours::on);
    EXPECT_EQ(colours_from_no_color("1"), Colours::off);
    EXPECT_EQ(colours_from_no_color("false"), Colours::off);
}

// Each program reads ORVEL_LOG and NO_COLOR the same way; only the filter
// used when ORVEL_LOG is not set is its own.
TEST(LogSettings, OrvelLogOverridesTheProgramsDefaultAndNoColorTurnsColoursOff) {
    // Clears whatever the test runner's own environment holds, or the defaults could not be
    // observed.
    ASSERT_EQ(::unsetenv("ORVEL_LOG"), 0);
    ASSERT_EQ(::unsetenv("NO_COLOR"), 0);
    const auto defaults = log_settings_from_environment("info");
    EXPECT_TRUE(defaults.filter.enabled(Level::info, "orvel_service::http"));
    EXPECT_FALSE(defaults.filter.enabled(Level::debug, "orvel_service::http"));
    EXPECT_EQ(defaults.colours, Colours::on);

    ASSERT_EQ(::setenv("ORVEL_LOG", "warn,orvel_bridge::daemon=debug", 1), 0);
    ASSERT_EQ(::setenv("NO_COLOR", "1", 1), 0);
    // The default passed in is "info", yet info is refused for orvel_service::http: the variable
    // replaces the default and is not merged with it.
    const auto configured = log_settings_from_environment("info");
    EXPECT_FALSE(configured.filter.enabled(Level::info, "orvel_service::http"));
    EXPECT_TRUE(configured.filter.enabled(Level::debug, "orvel_bridge::daemon"));
    EXPECT_EQ(configured.colours, Colours::off);

    // Set but empty is a filter of its own (errors only), not the default.
    ASSERT_EQ(::setenv("ORVEL_LOG", "", 1), 0);
    const auto empty = log_settings_from_environment("info");
    EXPECT_FALSE(empty.filter.enabled(Level::warn, "orvel_service::http"));
    EXPECT_TRUE(empty.filter.enabled(Level::error, "orvel_service::http"));

    // Later tests in the same process would otherwise inherit the empty filter.
    ASSERT_EQ(::unsetenv("ORVEL_LOG"), 0);
    ASSERT_EQ(::unsetenv("NO_COLOR"), 0);
}

TEST(GlobalLogger, SecondInstallationFailsAndKeepsTheFirst) {
    std::vector<std::string> first_lines;
    std::vector<std::string> second_lines;
    // The sinks write into the vectors by reference, so the vectors are declared first and outlive
    // both loggers.
    Logger first(LogFilter::parse("info"), Colours::off,
                 [&](std::string_view line) { first_lines.emplace_back(line); });
    Logger second(LogFilter::parse("info"), Colours::off,
                  [&](std::string_view line) { second_lines.emplace_back(line); });
    ASSERT_TRUE(install_global_logger(first).ok());
    const auto again = install_global_logger(second);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "Unable to install global subscriber");
    // The free function names no logger, so the sink that receives the line shows which one is
    // installed.
    log(Level::info, "orvel_ai_desktop_lib", "hello");
    log(Level::debug, "orvel_ai_desktop_lib", "filtered out");
    // Frees the process-wide slot while both loggers still exist; the checks below need only the
    // collected lines.
    testing::uninstall_global_logger();
    ASSERT_EQ(first_lines.size(), 1U);
    EXPECT_TRUE(first_lines[0].ends_with(" INFO orvel_ai_desktop_lib: hello\n"));
    EXPECT_TRUE(second_lines.empty());
}

}  // namespace
}  // namespace orvel::logging
