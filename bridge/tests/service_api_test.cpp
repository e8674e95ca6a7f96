// How the bridge takes the service's answers to its reports.
#include "service_api.h"

#include <gtest/gtest.h>

#include <thread>

#include "log.h"

namespace orvel::bridge {
namespace {

// A full disk on the service's side held every run's output back while the
// bridge retried without a word; the retries are logged with the reason.
TEST(ServiceApi, AReportTheServiceCannotStoreIsRetriedAndTheReasonLogged) {
    httplib::Server service;
    service.Post(".*", [](const httplib::Request& /*request*/, httplib::Response& response) {
        response.status = 507;
        response.set_content(R"({"detail":"The service's disk is full"})", "application/json");
    });
    const int port = service.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { service.listen_after_bind(); });

    logging::Logger logger(logging::LogFilter::parse("info"), logging::Colours::off,
                           logging::standard_error_writer());
    ASSERT_TRUE(logging::install_global_logger(logger).ok());
    ::testing::internal::CaptureStderr();
    Delivery delivery = Delivery::accepted;
    {
        ServiceApi api("http://127.0.0.1:" + std::to_string(port), "secret");
        delivery = api.post("/v1/bridge/runs/r1/lines", R"({"lines":[]})");
    }
    const std::string written = ::testing::internal::GetCapturedStderr();
    logging::testing::uninstall_global_logger();
    service.stop();
    serving.join();

    EXPECT_EQ(delivery, Delivery::retry);
    EXPECT_NE(written.find("  WARN orvel_bridge::daemon: the service did not take "
                           "/v1/bridge/runs/r1/lines: The service's disk is full (HTTP 507); "
                           "trying again\n"),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("secret"), std::string::npos) << written;
}

}  // namespace
}  // namespace orvel::bridge
