// The service's log sink: one line per entry, whatever the values in it.
#include "log.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "service_fixture.h"

namespace orvel::service {
namespace {

TEST(LogLine, EscapesControlCharactersSoEveryEntryStaysOneLine) {
    ::testing::internal::CaptureStderr();
    log_line("bridge x registered for host a\r\n2024-05-01T12:00:00.000Z forged\x1b[2K \\ end");
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_EQ(written.find('\x1b'), std::string::npos);
    const std::string expected =
        R"( bridge x registered for host a\r\n2024-05-01T12:00:00.000Z forged\x1b[2K \\ end)"
        "\n";
    ASSERT_GE(written.size(), expected.size());
    EXPECT_EQ(written.substr(written.size() - expected.size()), expected);
}

TEST(LogLine, ARequestPathCannotWriteALineOfItsOwn) {
    testing::ServiceProcess service;
    httplib::Client client(service.url());
    const auto reply =
        client.Get("/nothing%0D%0A2024-05-01T12:00:00.000Z%20GET%20/forged%20200%1B");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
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
