// The run routes name each run's pack and bridge host beside their ids, and
// keep the parameters and bridge the run was started with: run history shows
// the names, and "run again" starts the same pack the same way.
#include <gtest/gtest.h>

#include "protocol_bridge.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

class RunNamesTest : public ::testing::Test {
  protected:
    RunNamesTest() {
        service.add_user("gil@example.org", "names-password");
        user.sign_in("gil@example.org", "names-password");
        first_bridge = std::make_unique<ProtocolBridge>(service, "gil@example.org", "first-host");
        second_bridge = std::make_unique<ProtocolBridge>(service, "gil@example.org", "second-host");
        first_bridge->connect();
        second_bridge->connect();
    }

    // The pack's name as the user's licences list it.
    std::string pack_name(const std::string& pack_id) {
        for (const auto& license : user.get("/v1/licenses").body) {
            if (license["pack"]["id"] == pack_id) {
                return license["pack"]["name"];
            }
        }
        return {};
    }

    ServiceProcess service;
    UserClient user{service.url()};
    std::unique_ptr<ProtocolBridge> first_bridge;
    std::unique_ptr<ProtocolBridge> second_bridge;
};

// Each run must carry its own bridge's host, not the first bridge the user
// has, and a run without parameters must not borrow another run's.
TEST_F(RunNamesTest, EveryRunRouteNamesThePackAndTheRunsOwnBridgeAndKeepsItsParameters) {
    const std::string name = pack_name("demo-echo");
    ASSERT_FALSE(name.empty());
    const json params{{"greeting", "hi"}, {"times", 2}};
    const auto with_params = user.start_run("demo-echo", second_bridge->id(), params);
    const auto without_params = user.start_run("demo-echo", first_bridge->id());
    ASSERT_EQ(with_params.status, 201) << with_params.text;
    ASSERT_EQ(without_params.status, 201) << without_params.text;
    const std::string with_id = with_params.body["run_id"];
    const std::string without_id = without_params.body["run_id"];

    const auto check = [&](const json& run, const std::string& route) {
        const bool has_params = run["id"] == with_id;
        EXPECT_EQ(run["pack_id"], "demo-echo") << route;
        EXPECT_EQ(run["pack_name"], name) << route;
        EXPECT_EQ(run["bridge_instance_id"], has_params ? second_bridge->id() : first_bridge->id())
            << route;
        EXPECT_EQ(run["bridge_hostname"], has_params ? "second-host" : "first-host") << route;
        EXPECT_EQ(run["params"], has_params ? params : json(nullptr)) << route;
        // The fields the record had before keep their place.
        EXPECT_TRUE(run["license_id"].is_string()) << route;
        EXPECT_TRUE(run["created_at"].is_string()) << route;
        EXPECT_TRUE(run["usage"].is_object()) << route;
    };

    const auto page = user.get("/v1/pack-runs");
    ASSERT_EQ(page.status, 200);
    ASSERT_EQ(page.body["items"].size(), 2U);
    EXPECT_EQ(page.body["items"][0]["id"], without_id);
    for (const auto& run : page.body["items"]) {
        check(run, "list");
    }
    const auto single = user.get("/v1/pack-runs/" + with_id);
    ASSERT_EQ(single.status, 200);
    check(single.body, "record");
    // Not yet running, so the service ends it itself and answers 200.
    const auto cancelled = user.post("/v1/pack-runs/" + without_id + "/cancel");
    ASSERT_EQ(cancelled.status, 200) << cancelled.text;
    EXPECT_EQ(cancelled.body["status"], "cancelled");
    check(cancelled.body, "cancel");
}

// A bridge the user revoked still names the runs it ran: the history keeps
// its rows as they were.
TEST_F(RunNamesTest, ARevokedBridgeStillNamesItsRuns) {
    const auto started = user.start_run("demo-hello", first_bridge->id());
    ASSERT_EQ(started.status, 201) << started.text;
    const std::string run_id = started.body["run_id"];
    const auto revoked = user.remove("/v1/bridges/" + first_bridge->id());
    ASSERT_LT(revoked.status, 300) << revoked.text;
    const auto record = user.get("/v1/pack-runs/" + run_id);
    ASSERT_EQ(record.status, 200);
    EXPECT_EQ(record.body["bridge_hostname"], "first-host");
    EXPECT_EQ(record.body["pack_name"], pack_name("demo-hello"));
}

}  // namespace
}  // namespace orvel::testing
