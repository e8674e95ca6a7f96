#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/event_dispatch.hpp"
#include "platform/glib_handle.hpp"

namespace orvel::platform {
namespace {

std::vector<bridge::EventDelivery> sample_deliveries() {
    auto payload = std::make_shared<const std::string>(R"({"data":"line </script>\u2028 end"})");
    return {bridge::EventDelivery{.web_view_label = "main",
                                  .handler = 3,
                                  .event_id = 9,
                                  .event = "pty:data:7",
                                  .payload = payload},
            bridge::EventDelivery{.web_view_label = "main",
                                  .handler = 4,
                                  .event_id = 10,
                                  .event = "pty:data:7",
                                  .payload = std::make_shared<const std::string>("null")}};
}

// Runs the delivery script in a bare JavaScript context that plays the page:
// its origin, and a dispatcher that records what it was handed.
std::string run_in_page(const std::string& page_origin, const std::string& script) {
    auto context = adopt(jsc_context_new());
    const std::string page =
        "globalThis.window = globalThis; globalThis.location = { origin: " +
        bridge::dump_json(bridge::Json(page_origin)) +
        " }; window.__ORVEL_HOST_BRIDGE__ = { deliver(batch) { globalThis.received = "
        "JSON.stringify(batch); } };";
    adopt(jsc_context_evaluate(context.get(), page.c_str(), static_cast<gssize>(page.size())));
    adopt(jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())));
    EXPECT_EQ(jsc_context_get_exception(context.get()), nullptr);
    auto received = adopt(jsc_context_get_value(context.get(), "received"));
    if (jsc_value_is_undefined(received.get()) == TRUE) {
        return "nothing";
    }
    const GlibText text(jsc_value_to_string(received.get()));
    return text.get();
}

TEST(EventScript, HandsTheBatchToThePageDispatcher) {
    const auto script = delivery_script(sample_deliveries(), "orvel://localhost");
    const auto received = bridge::Json::parse(run_in_page("orvel://localhost", script));
    EXPECT_EQ(received,
              bridge::Json::parse(R"([[3,9,"pty:data:7",{"data":"line </script>\u2028 end"}],
                                                [4,10,"pty:data:7",null]])"));
}

// Events meant for the app's page must not reach a page of another origin
// that took its place while they were on their way.
TEST(EventScript, DoesNothingInAPageOfAnotherOrigin) {
    const auto script = delivery_script(sample_deliveries(), "orvel://localhost");
    EXPECT_EQ(run_in_page("http://127.0.0.1:4444", script), "nothing");
}

}  // namespace
}  // namespace orvel::platform
