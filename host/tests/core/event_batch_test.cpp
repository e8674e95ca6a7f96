#include "command_bridge/event_batch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"

namespace orvel::command_bridge {
namespace {

EventDelivery delivery(std::uint32_t handler, std::string event, std::string payload,
                       bool bytes = false) {
    return EventDelivery{.web_view_label = "main",
                         .handler = handler,
                         .event_id = handler + 6,
                         .event = std::move(event),
                         .payload = std::make_shared<const std::string>(std::move(payload)),
                         .bytes = bytes};
}

// The batch is parsed as JSON by the page: every delivery, in order, with
// names quoted once per run of one name and payloads passed through whole.
TEST(EventBatch, CarriesEveryDeliveryInOrderAsJson) {
    const std::vector<EventDelivery> deliveries = {
        delivery(3, "pty:data:7", R"({"data":"line </script>\u2028 end"})"),
        delivery(4, "pty:data:7", "null"), delivery(5, "run:line", "\"\\\"quoted\\\"\""),
        delivery(6, "pty:data:7", "[1,2]")};
    const auto batch = make_event_batch(deliveries);
    EXPECT_EQ(Json::parse(batch.json),
              Json::parse(R"([[3,9,"pty:data:7",{"data":"line </script>\u2028 end"}],
                              [4,10,"pty:data:7",null],[5,11,"run:line","\"quoted\""],
                              [6,12,"pty:data:7",[1,2]]])"));
    EXPECT_TRUE(batch.byte_payloads.empty());
    EXPECT_EQ(make_event_batch({}).json, "[]");
}

// Bytes never pass through the JSON text: a split character, a NUL or a
// quote in them would otherwise break it or be replaced. Each delivery of
// bytes names its place among the byte payloads, in order, between text
// deliveries.
TEST(EventBatch, CarriesBytesBesideTheTextByIndex) {
    const std::string split_character("caf\xC3", 4);
    const std::string with_nul("\"\0]", 3);
    const std::vector<EventDelivery> deliveries = {delivery(3, "pty:data:1", split_character, true),
                                                   delivery(4, "pty:exit:1", "{}"),
                                                   delivery(3, "pty:data:1", with_nul, true)};
    const auto batch = make_event_batch(deliveries);
    EXPECT_EQ(Json::parse(batch.json), Json::parse(R"([[3,9,"pty:data:1",null,0],
                                                       [4,10,"pty:exit:1",{}],
                                                       [3,9,"pty:data:1",null,1]])"));
    ASSERT_EQ(batch.byte_payloads.size(), 2U);
    EXPECT_EQ(*batch.byte_payloads[0], split_character);
    EXPECT_EQ(*batch.byte_payloads[1], with_nul);
}

}  // namespace
}  // namespace orvel::command_bridge
