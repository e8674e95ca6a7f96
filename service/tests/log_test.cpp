// The service's log sink: one line per entry, whatever the values in it.
#include "log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "service_fixture.h"

namespace orvel::service {
namespace {

TEST(LogLine, EscapesControlCharactersSoEveryEntryStaysOneLine) {
    // Colours are off because a colour code begins with the same escape character that must not
    // appear in the output below.
    logging::Logger logger(logging::LogFilter::parse("info"), logging::Colours::off,
                           logging::standard_error_writer());
    ASSERT_TRUE(logging::install_global_logger(logger).ok());
    ::testing::internal::CaptureStderr();
    logging::log(logging::Level::info, bridges_log_target,
                 "bridge x registered for host a\r\n2024-05-01T12:00:00.000Z forged\x1b[2K \\ end");
    const std::string written = ::testing::internal::GetCapturedStderr();
    // The logger is installed for the whole process, so it is taken out again before another test
    // runs.
    logging::testing::uninstall_global_logger();
    // The one newline allowed is the entry's own ending.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_EQ(written.find('\x1b'), std::string::npos);
    // In this raw string the backslashes are literal: the carriage return, newline and escape
    // character have each become visible text, and the single backslash of the message is doubled,
    // so that a real "\n" in a value can't be mistaken for an escaped newline.
    const std::string expected =
        R"(  INFO orvel_service::bridges: bridge x registered for host a\r\n2024-05-01T12:00:00.000Z forged\x1b[2K \\ end)"
        "\n";
    // Only the end of the output is compared, as a varying timestamp comes first. The size check
    // keeps the unsigned subtraction below from wrapping round.
    ASSERT_GE(written.size(), expected.size());
    EXPECT_EQ(written.substr(written.size() - expected.size()), expected);
}

// The service writes the host's line format and honours ORVEL_LOG and
// NO_COLOR, so one setting filters and colours all three programs alike.
TEST(LogLine, TheServiceWritesTheSharedFormatFilteredByOrvelLog) {
    testing::ServiceProcess service(testing::ServiceSettings{
        .environment = {{"ORVEL_LOG", "info,orvel_service::http=off"}, {"NO_COLOR", "1"}}});
    httplib::Client client(service.url());
    ASSERT_TRUE(client.Get("/nothing"));
    // Stopping comes before reading the log, so that the "stopped" entry is in it.
    service.stop();
    const std::string log = service.log();
    const std::regex listening(
        R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO orvel_service::main: orvel-service listening on http://127\.0\.0\.1:\d+ with data in )");
    EXPECT_TRUE(std::regex_search(log, listening)) << log;
    EXPECT_NE(log.find("  INFO orvel_service::main: orvel-service stopped\n"), std::string::npos)
        << log;
    // The request went to the target turned off; no colour escapes either.
    EXPECT_EQ(log.find("/nothing"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

// The service decodes the path before logging it, so %0D%0A and %1B arrive as a real line break
// and escape character. The log must show them escaped, with the forged "200" still inside the
// path and the true status, 404, after it.
TEST(LogLine, ARequestPathCannotWriteALineOfItsOwn) {
    testing::ServiceProcess service;
    httplib::Client client(service.url());
    const auto reply =
        client.Get("/nothing%0D%0A2024-05-01T12:00:00.000Z%20GET%20/forged%20200%1B");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    // The log entry may be written after the client has its reply, so the test waits for it.
    ASSERT_TRUE(
        testing::wait_until([&] { return service.log().find("/forged") != std::string::npos; }));
    const std::string log = service.log();
    EXPECT_EQ(log.find("\n2024-05-01T12:00:00.000Z GET /forged"), std::string::npos) << log;
    EXPECT_NE(log.find(R"(GET /nothing\r\n2024-05-01T12:00:00.000Z GET /forged 200\x1b 404)"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace orvel::service
