// A bridge giving up its own registration, as `orvel bridge enroll --force`
// and `orvel bridge unenroll` do: the bridge's secret is the only authority,
// and it reaches that one bridge and no other.
#include <gtest/gtest.h>

#include "protocol_bridge.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

constexpr const char* email = "ned@example.org";
constexpr const char* password = "ned-owner-password";

Reply as_bridge(const ServiceProcess& service, const std::string& method,
                const std::string& secret) {
    httplib::Client client(service.url());
    const httplib::Headers headers{{"Authorization", "Bearer " + secret}};
    return to_reply(method == "DELETE" ? client.Delete("/v1/bridge/self", headers)
                                       : client.Get("/v1/bridge/self", headers));
}

class BridgeSelfRevocation : public ::testing::TestWithParam<Backend> {};

TEST_P(BridgeSelfRevocation, RevokesTheCallerOnlyAndEndsItsRuns) {
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    service.add_user(email, password);
    service.add_user("other@example.org", "other-owner-password");
    UserClient user(service.url());
    ASSERT_EQ(user.sign_in(email, password).status, 204);

    ProtocolBridge leaving(service, email, "old-laptop");
    ProtocolBridge sibling(service, email, "desktop");
    ProtocolBridge stranger(service, "other@example.org", "elsewhere");
    ASSERT_TRUE(leaving.connect());
    const auto started = user.start_run("demo-long", leaving.id());
    ASSERT_EQ(started.status, 201) << started.text;
    const std::string run_id = started.body["run_id"];
    ASSERT_TRUE(leaving.next_message().has_value());
    ASSERT_EQ(leaving.start(run_id), 204);

    const auto revoked = as_bridge(service, "DELETE", leaving.secret());
    ASSERT_EQ(revoked.status, 200) << revoked.text;
    EXPECT_EQ(revoked.body["id"], leaving.id());
    EXPECT_EQ(revoked.body["status"], "revoked");

    // The connection is cut, the secret is dead and the run it held is over.
    EXPECT_TRUE(wait_until([&] { return !leaving.is_connected(); }));
    EXPECT_EQ(as_bridge(service, "GET", leaving.secret()).status, 401);
    const auto run = user.wait_for_end(run_id);
    EXPECT_EQ(run["status"], "error");
    EXPECT_EQ(run["error"], "The bridge running this pack was revoked");

    // The other bridges, the same user's and another user's, are untouched.
    EXPECT_EQ(as_bridge(service, "GET", sibling.secret()).status, 200);
    EXPECT_EQ(as_bridge(service, "GET", stranger.secret()).status, 200);
}

TEST_P(BridgeSelfRevocation, RefusesAMissingUnknownOrRevokedSecret) {
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    service.add_user(email, password);
    ProtocolBridge bridge(service, email);
    ASSERT_EQ(as_bridge(service, "DELETE", bridge.secret()).status, 200);

    for (const std::string& secret :
         {std::string(), std::string("not-a-secret"), bridge.secret()}) {
        EXPECT_EQ(as_bridge(service, "DELETE", secret).status, 401) << "secret: " << secret;
    }
    httplib::Client client(service.url());
    EXPECT_EQ(client.Delete("/v1/bridge/self")->status, 401);
}

INSTANTIATE_TEST_SUITE_P(Backends, BridgeSelfRevocation, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
