#include "bridge/event_batch.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/json.hpp"

namespace orvel::bridge {
namespace {

EventDelivery delivery(std::uint32_t handler, std::string event, std::string payload) {
    return EventDelivery{.web_view_label = "main",
                         .handler = handler,
                         .event_id = handler + 6,
                         .event = std::move(event),
                         .payload = std::make_shared<const std::string>(std::move(payload))};
}

// The batch is parsed as JSON by the page: every delivery, in order, with
// names quoted once per run of one name and payloads passed through whole.
TEST(EventBatch, CarriesEveryDeliveryInOrderAsJson) {
    const std::vector<EventDelivery> deliveries = {
        delivery(3, "pty:data:7", R"({"data":"line </script>\u2028 end"})"),
        delivery(4, "pty:data:7", "null"), delivery(5, "run:line", "\"\\\"quoted\\\"\""),
        delivery(6, "pty:data:7", "[1,2]")};
    EXPECT_EQ(Json::parse(event_batch_json(deliveries)),
              Json::parse(R"([[3,9,"pty:data:7",{"data":"line </script>\u2028 end"}],
                              [4,10,"pty:data:7",null],[5,11,"run:line","\"quoted\""],
                              [6,12,"pty:data:7",[1,2]]])"));
    EXPECT_EQ(event_batch_json({}), "[]");
}

}  // namespace
}  // namespace orvel::bridge
