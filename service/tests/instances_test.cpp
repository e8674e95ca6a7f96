// Two service instances on one PostgreSQL database, as behind a load
// balancer: a real bridge daemon reaches them through a loopback forwarder
// standing in for the balancer, and users speak to each instance directly.
#include <gtest/gtest.h>
#include <signal.h>

#include "bridge_daemon.h"
#include "loopback_forwarder.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

constexpr const char* email = "jo@example.org";
constexpr const char* password = "instances-test-password";
// Long enough that a stream which missed another instance's wake-up would
// sit out the test's waits instead of finding the lines at its next
// heartbeat; the daemon's own read timeout is 30 s.
constexpr auto heartbeat = std::chrono::seconds(20);
constexpr auto live_wait = std::chrono::seconds(10);

ServiceSettings instance_on(const std::string& database_uri) {
    return ServiceSettings{
        .heartbeat = heartbeat,
        .bridge_grace = std::chrono::milliseconds(1500),
        .backend = Backend::postgresql,
        .database_uri = database_uri,
    };
}

// The output lines' seqs and texts in the order the stream delivered them.
std::vector<std::pair<std::int64_t, std::string>> output_of(const StreamReader& stream) {
    std::vector<std::pair<std::int64_t, std::string>> lines;
    for (const auto& event : stream.events()) {
        if (event.name == "output") {
            lines.emplace_back(event.data["seq"].get<std::int64_t>(), event.data["line"]);
        }
    }
    return lines;
}

std::vector<std::pair<std::int64_t, std::string>> numbered(const std::vector<std::string>& texts) {
    std::vector<std::pair<std::int64_t, std::string>> lines;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        lines.emplace_back(static_cast<std::int64_t>(index + 1), texts[index]);
    }
    return lines;
}

std::vector<std::string> ticks(int seconds) {
    std::vector<std::string> lines;
    for (int second = 1; second <= seconds; ++second) {
        lines.push_back("tick " + std::to_string(second) + " of " + std::to_string(seconds));
    }
    return lines;
}

std::string last_event(const StreamReader& stream) {
    const auto events = stream.events();
    return events.empty() ? "" : events.back().name;
}

class TwoInstancesTest : public ::testing::Test {
  protected:
    TwoInstancesTest() {
        first.add_user(email, password);
        user_on_first.sign_in(email, password);
        user_on_second.sign_in(email, password);
        const auto enrolled =
            daemon.command({"enroll", first.enrollment_token(email), "--api", balancer.url()});
        if (enrolled.exit_code != 0) {
            throw std::runtime_error("enrol failed: " + enrolled.error);
        }
        daemon.start();
        wait_until([&] { return bridge_status(user_on_first) == "online"; });
    }

    std::string bridge_status(UserClient& user) {
        for (const auto& bridge : user.get("/v1/bridges").body) {
            if (bridge["id"] == daemon.bridge_id()) {
                return bridge["status"];
            }
        }
        return "";
    }

    std::string start_through_second(const std::string& pack_id, const json& params) {
        const auto started = user_on_second.start_run(pack_id, daemon.bridge_id(), params);
        EXPECT_EQ(started.status, 201) << started.text;
        return started.body.value("run_id", "");
    }

    std::string database_uri = PostgresqlCluster::shared().create_database();
    ServiceProcess first{instance_on(database_uri)};
    ServiceProcess second{instance_on(database_uri)};
    LoopbackForwarder balancer{first.port()};
    UserClient user_on_first{first.url()};
    UserClient user_on_second{second.url()};
    BridgeDaemon daemon;
};

TEST_F(TwoInstancesTest, ABridgeCountsAsOnlineThroughTheOtherInstanceUntilItsInstanceDies) {
    EXPECT_TRUE(wait_until([&] { return bridge_status(user_on_second) == "online"; }));
    // No instance is left for the balancer to pass the bridge on to, and
    // the dead one must not leave it counted as connected.
    balancer.point_at(0);
    first.kill();
    EXPECT_TRUE(wait_until([&] { return bridge_status(user_on_second) == "offline"; },
                           std::chrono::seconds(5)));
}

TEST_F(TwoInstancesTest, SubscribersOnBothInstancesGetEveryLineOnceAndInOrder) {
    constexpr int line_count = 3000;
    const auto run_id = start_through_second("demo-flood", json{{"lines", line_count}});
    StreamReader on_first(first.url(), user_on_first.cookie(), run_id);
    StreamReader on_second(second.url(), user_on_second.cookie(), run_id);
    ASSERT_TRUE(on_first.wait(live_wait));
    ASSERT_TRUE(on_second.wait(live_wait));

    std::vector<std::string> expected;
    for (int line = 1; line <= line_count; ++line) {
        char text[64];
        std::snprintf(text, sizeof text, "flood line %07d of the demo pack", line);
        expected.emplace_back(text);
    }
    EXPECT_EQ(output_of(on_first), numbered(expected));
    EXPECT_EQ(output_of(on_second), numbered(expected));
    EXPECT_EQ(on_second.events().back().data["status"], "finished");
}

TEST_F(TwoInstancesTest, ACancelThroughTheOtherInstanceStopsThePack) {
    const auto run_id = start_through_second("demo-long", json{{"seconds", 60}});
    StreamReader on_second(second.url(), user_on_second.cookie(), run_id);
    ASSERT_TRUE(wait_until([&] { return run_has_processes(run_id); }));
    ASSERT_TRUE(wait_until(
        [&] { return user_on_second.get("/v1/pack-runs/" + run_id).body["status"] == "running"; }));

    EXPECT_EQ(user_on_second.post("/v1/pack-runs/" + run_id + "/cancel").status, 202);
    ASSERT_TRUE(on_second.wait(live_wait));
    // Only the bridge reports the signal it stopped the pack with; a cancel
    // that never reached it would end the record alone.
    EXPECT_EQ(on_second.events().back().data["status"], "cancelled");
    EXPECT_EQ(on_second.events().back().data["exit_code"], 128 + SIGTERM);
    EXPECT_FALSE(run_has_processes(run_id));
}

TEST_F(TwoInstancesTest, RevokingThroughTheOtherInstanceClosesTheBridgesConnection) {
    ASSERT_EQ(user_on_second.remove("/v1/bridges/" + daemon.bridge_id()).status, 200);
    EXPECT_EQ(daemon.wait_for_exit(live_wait), 3);
}

TEST_F(TwoInstancesTest, WhenTheBridgesInstanceDiesTheBridgeMovesAndItsRunFinishes) {
    constexpr int seconds = 5;
    const auto run_id = start_through_second("demo-long", json{{"seconds", seconds}});
    StreamReader on_second(second.url(), user_on_second.cookie(), run_id);
    ASSERT_TRUE(wait_until([&] { return !output_of(on_second).empty(); }, live_wait));

    first.kill();
    balancer.point_at(second.port());
    ASSERT_TRUE(on_second.wait(std::chrono::seconds(20)));
    EXPECT_EQ(output_of(on_second), numbered(ticks(seconds)));
    EXPECT_EQ(last_event(on_second), "finished");
    EXPECT_EQ(on_second.events().back().data["status"], "finished");
    EXPECT_EQ(bridge_status(user_on_second), "online");
}

// The former instance only wrote to its dead connection at its next
// heartbeat, so a run started through it in the meantime was handed to that
// connection and never began.
TEST_F(TwoInstancesTest, ARunStartedThroughTheBridgesFormerInstanceReachesItOnTheNewOne) {
    balancer.point_at(second.port());
    const std::string connected = "bridge " + daemon.bridge_id() + " connected";
    ASSERT_TRUE(wait_until([&] { return second.log().find(connected) != std::string::npos; }));

    const auto started = user_on_first.start_run("demo-hello", daemon.bridge_id());
    ASSERT_EQ(started.status, 201) << started.text;
    const auto record = user_on_first.wait_for_end(started.body["run_id"], live_wait);
    EXPECT_EQ(record["status"], "finished");
}

TEST_F(TwoInstancesTest, ARunWhoseBridgeCannotComeBackEndsInErrorOnTheSurvivor) {
    const auto run_id = start_through_second("demo-long", json{{"seconds", 60}});
    StreamReader on_second(second.url(), user_on_second.cookie(), run_id);
    ASSERT_TRUE(wait_until([&] { return !output_of(on_second).empty(); }, live_wait));

    // No instance is left for the balancer to pass the bridge on to.
    balancer.point_at(0);
    first.kill();
    ASSERT_TRUE(on_second.wait(std::chrono::seconds(20)));
    const auto finished = on_second.events().back().data;
    EXPECT_EQ(finished["status"], "error");
    EXPECT_EQ(finished["error"], "Lost contact with the bridge running this pack");
}

}  // namespace
}  // namespace orvel::testing
