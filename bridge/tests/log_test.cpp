// The bridge daemon's log sink: one line per entry, whatever the values in it.
#include "log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvel::bridge {
namespace {

TEST(LogLine, EscapesControlCharactersSoEveryEntryStaysOneLine) {
    logging::Logger logger(logging::LogFilter::parse("info"), logging::Colours::off,
                           logging::standard_error_writer());
    ASSERT_TRUE(logging::install_global_logger(logger).ok());
    ::testing::internal::CaptureStderr();
    // The message carries a carriage return, a line feed, an escape, a bell and one real
    // backslash. The backslash must come out doubled, so that it cannot be mistaken for the start
    // of an escape.
    logging::log(
        logging::Level::info, daemon_log_target,
        "starting run r1 of pack\r\n2024-05-01T12:00:00Z orvel: forged\x1b]0;title\x07 \\ end");
    const std::string written = ::testing::internal::GetCapturedStderr();
    logging::testing::uninstall_global_logger();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_EQ(written.find('\x1b'), std::string::npos);
    const std::string expected =
        R"(  INFO orvel_bridge::daemon: starting run r1 of pack\r\n2024-05-01T12:00:00Z orvel: forged\x1b]0;title\x07 \\ end)"
        "\n";
    // The comparison covers the tail alone, leaving out whatever precedes the level. The size
    // check comes first because the unsigned subtraction below would wrap around on shorter
    // output.
    ASSERT_GE(written.size(), expected.size());
    EXPECT_EQ(written.substr(written.size() - expected.size()), expected);
}

}  // namespace
}  // namespace orvel::bridge
