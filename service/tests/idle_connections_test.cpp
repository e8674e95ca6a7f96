// Long-lived connections wait without a thread. Output streams and bridge
// connections once held one of the service's threads each, so a few hundred
// idle ones left a plain request waiting; and a reader that stops reading
// must still be cut off rather than have its output pile up in the service.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "protocol_bridge.h"
#include "raw_connection.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

constexpr const char* email = "ida@example.org";
constexpr const char* password = "idle-password";

// Together more than the 256 threads the service had, and spread over
// several client addresses, so that none reaches its connection cap.
constexpr int subscriber_count = 150;
constexpr int bridge_count = 150;

// Subscribers come from 127.0.1.*, bridges from 127.0.2.*, a hundred from
// each address.
std::string client_address(int group, int index) {
    return "127.0." + std::to_string(group) + "." + std::to_string(2 + index / 100);
}

bool has_status_200(const RawConnection& connection) {
    return connection.received().starts_with("HTTP/1.1 200 ");
}

class IdleConnectionsTest : public ::testing::TestWithParam<Backend> {
  protected:
    IdleConnectionsTest() {
        service.add_user(email, password);
        user.sign_in(email, password);
        bridge = std::make_unique<ProtocolBridge>(service, email);
        bridge->connect();
        const auto started = user.start_run("demo-hello", bridge->id());
        EXPECT_EQ(started.status, 201) << started.text;
        run_id = started.body["run_id"];
        EXPECT_TRUE(bridge->next_message().has_value());
        EXPECT_EQ(bridge->start(run_id), 204);
    }

    // Opens the run's output stream and waits for the response's head.
    std::unique_ptr<RawConnection> subscribe(
        const std::string& source, std::optional<int> receive_buffer = std::nullopt) const {
        auto connection = std::make_unique<RawConnection>(service.port(), source, receive_buffer);
        EXPECT_TRUE(connection->send("GET /v1/pack-runs/" + run_id +
                                     "/stream HTTP/1.1\r\nCookie: " + user.cookie() + "\r\n\r\n"));
        return connection;
    }

    // Registers a new bridge through the API and opens its connection.
    std::unique_ptr<RawConnection> connect_new_bridge(const std::string& source) {
        const auto token = user.post("/v1/bridges/enroll");
        EXPECT_EQ(token.status, 201) << token.text;
        httplib::Client client(service.url());
        const auto registered = to_reply(
            client.Post("/v1/bridge/register",
                        json{{"token", token.body["token"]}, {"hostname", "idle-host"}}.dump(),
                        "application/json"));
        EXPECT_EQ(registered.status, 201) << registered.text;
        const std::string secret = registered.body.value("secret", "");
        auto connection = std::make_unique<RawConnection>(service.port(), source);
        EXPECT_TRUE(connection->send("GET /v1/bridge/connect HTTP/1.1\r\nAuthorization: Bearer " +
                                     secret + "\r\n\r\n"));
        return connection;
    }

    // Heartbeats at the usual pace: the connections here are meant to idle.
    ServiceProcess service{
        ServiceSettings{.heartbeat = std::chrono::seconds(5), .backend = GetParam()}};
    UserClient user{service.url()};
    std::unique_ptr<ProtocolBridge> bridge;
    std::string run_id;
};

TEST_P(IdleConnectionsTest, ManyIdleStreamsAndBridgesLeaveRequestsServedAndAreWokenByOutput) {
    std::vector<std::unique_ptr<RawConnection>> subscribers;
    for (int index = 0; index < subscriber_count; ++index) {
        subscribers.push_back(subscribe(client_address(1, index)));
        ASSERT_TRUE(subscribers.back()->read_until("\r\n\r\n", std::chrono::seconds(10)))
            << "subscriber " << index << " got no answer";
        ASSERT_TRUE(has_status_200(*subscribers.back())) << subscribers.back()->received();
    }
    std::vector<std::unique_ptr<RawConnection>> bridges;
    for (int index = 0; index < bridge_count; ++index) {
        bridges.push_back(connect_new_bridge(client_address(2, index)));
        ASSERT_TRUE(bridges.back()->read_until("\"hello\"", std::chrono::seconds(10)))
            << "bridge " << index << " got no hello: " << bridges.back()->received();
    }

    const auto listed = user.get("/v1/pack-runs");
    EXPECT_EQ(listed.status, 200);
    const auto online = user.get("/v1/bridges");
    ASSERT_EQ(online.status, 200);
    EXPECT_EQ(std::count_if(online.body.begin(), online.body.end(),
                            [](const json& item) { return item["status"] == "online"; }),
              bridge_count + 1);

    ASSERT_EQ(bridge->send_lines(
                  run_id, {json{{"seq", 1}, {"stream", "stdout"}, {"line", "to every reader"}}}),
              204);
    ASSERT_EQ(bridge->end(run_id, {{"status", "finished"}, {"exit_code", 0}}), 204);
    for (int index = 0; index < subscriber_count; ++index) {
        auto& subscriber = *subscribers[static_cast<std::size_t>(index)];
        ASSERT_TRUE(subscriber.read_until("event: finished", std::chrono::seconds(10)))
            << "subscriber " << index << ": " << subscriber.received();
        EXPECT_NE(subscriber.received().find(R"("line":"to every reader")"), std::string::npos);
    }
}

// The service writes a stream's next piece only once the last one has gone
// out, so what a stalled reader is owed never piles up in its memory; and it
// gives up on a reader that takes nothing for ten seconds, where it once kept
// a thread blocked until the reader came back.
TEST_P(IdleConnectionsTest, AReaderThatNeverReadsIsCutOffBeforeTheEnd) {
    auto stalled = subscribe("127.0.0.1", 4096);
    const std::string long_text(std::size_t{64} * 1024, 'x');
    int seq = 0;
    for (int batch = 0; batch < 10; ++batch) {
        std::vector<json> lines;
        lines.reserve(64);
        for (int line = 0; line < 64; ++line) {
            lines.push_back(json{{"seq", ++seq}, {"stream", "stdout"}, {"line", long_text}});
        }
        ASSERT_EQ(bridge->send_lines(run_id, lines), 204);
    }
    ASSERT_EQ(bridge->end(run_id, {{"status", "finished"}, {"exit_code", 0}}), 204);

    // A reader that reads gets all of it meanwhile.
    StreamReader prompt(service.url(), user.cookie(), run_id);
    ASSERT_TRUE(prompt.wait());
    EXPECT_EQ(prompt.events().size(), static_cast<std::size_t>(seq) + 1);

    std::this_thread::sleep_for(std::chrono::seconds(12));
    const std::string kept = stalled->read_to_end(std::chrono::seconds(5));
    EXPECT_TRUE(kept.starts_with("HTTP/1.1 200 "));
    EXPECT_EQ(kept.find("event: finished"), std::string::npos);
    EXPECT_LT(kept.size(), std::size_t{40} * 1024 * 1024);
    EXPECT_TRUE(stalled->is_closed_by_service());
}

INSTANTIATE_TEST_SUITE_P(Backends, IdleConnectionsTest, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
