// Bridge enrolment, registration, presence and revocation, with a scripted
// bridge speaking the protocol.
#include <gtest/gtest.h>

#include "protocol_bridge.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

// Follows a bridge from enrolment to revocation over the service's HTTP interface, once per
// backend. A signed-in user obtains a token, a bridge trades it for an id and a secret, and from
// then on the secret alone identifies the bridge. The tests act on one side and look from the
// other: they connect, drop or revoke a bridge and then read its record in the user's list.
// Changes that follow a dropped or cut connection are polled for, since they need not be visible
// at once.
constexpr const char* email = "bea@example.org";
constexpr const char* password = "bridge-owner-password";

// Gives each test a fresh service with one user already signed in. Both members are initialised
// before the constructor body runs, so the service is up when the user is added.
class BridgeApiTest : public ::testing::TestWithParam<Backend> {
  protected:
    BridgeApiTest() {
        service.add_user(email, password);
        user.sign_in(email, password);
    }

    // Fetches the list anew on each call, so a polling caller sees current state. An unlisted id
    // gives null, and a field looked up in that is null as well, so a comparison with a status
    // fails instead of throwing.
    json bridge_record(const std::string& bridge_id) {
        for (const auto& bridge : user.get("/v1/bridges").body) {
            if (bridge["id"] == bridge_id) {
                return bridge;
            }
        }
        return nullptr;
    }

    // Must stay declared before the client, which is built from its URL; members are initialised
    // in declaration order.
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    UserClient user{service.url()};
};

TEST_P(BridgeApiTest, AnEnrolmentTokenRegistersOneBridgeOnce) {
    const auto enrolment = user.post("/v1/bridges/enroll");
    ASSERT_EQ(enrolment.status, 201);
    const std::string token = enrolment.body["token"];
    EXPECT_GE(token.size(), 32U);

    httplib::Client client(service.url());
    // The same body is posted twice, so the only difference at the second attempt is that the
    // token has been used.
    const json body{{"token", token}, {"hostname", "laptop"}};
    const auto first =
        to_reply(client.Post("/v1/bridge/register", body.dump(), "application/json"));
    ASSERT_EQ(first.status, 201);
    EXPECT_TRUE(first.body["bridge_id"].is_string());
    EXPECT_TRUE(first.body["secret"].is_string());

    const auto second =
        to_reply(client.Post("/v1/bridge/register", body.dump(), "application/json"));
    EXPECT_EQ(second.status, 401);
    const auto made_up = to_reply(
        client.Post("/v1/bridge/register",
                    json{{"token", "made-up"}, {"hostname", "laptop"}}.dump(), "application/json"));
    EXPECT_EQ(made_up.status, 401);

    // One entry after three attempts: the two refused registrations left no record behind.
    const auto bridges = user.get("/v1/bridges");
    ASSERT_EQ(bridges.body.size(), 1U);
    EXPECT_EQ(bridges.body[0]["id"], first.body["bridge_id"]);
    EXPECT_EQ(bridges.body[0]["hostname"], "laptop");
}

TEST_P(BridgeApiTest, ABridgeIsOnlineWhileConnectedAndOfflineAfterItsConnectionDrops) {
    // Registered but not yet connected, hence "connecting" and no last_seen_at.
    ProtocolBridge bridge(service, email, "workstation");
    EXPECT_EQ(bridge_record(bridge.id())["status"], "connecting");
    EXPECT_TRUE(bridge_record(bridge.id())["last_seen_at"].is_null());

    ASSERT_TRUE(bridge.connect());
    EXPECT_EQ(bridge_record(bridge.id())["status"], "online");

    bridge.disconnect();
    EXPECT_TRUE(wait_until([&] { return bridge_record(bridge.id())["status"] == "offline"; }));
    EXPECT_TRUE(bridge_record(bridge.id())["last_seen_at"].is_string());
}

TEST_P(BridgeApiTest, ARevokedBridgeIsCutOffAndCannotReconnect) {
    ProtocolBridge bridge(service, email);
    ASSERT_TRUE(bridge.connect());

    const auto revoked = user.remove("/v1/bridges/" + bridge.id());
    ASSERT_EQ(revoked.status, 200);
    EXPECT_EQ(revoked.body["status"], "revoked");
    EXPECT_TRUE(wait_until([&] { return !bridge.is_connected(); }));

    // The old secret no longer opens a connection or answers for the bridge, yet the owner still
    // finds the record in the list, marked as revoked.
    EXPECT_FALSE(bridge.connect());
    httplib::Client client(service.url());
    const auto self = client.Get("/v1/bridge/self",
                                 httplib::Headers{{"Authorization", "Bearer " + bridge.secret()}});
    EXPECT_EQ(self->status, 401);
    EXPECT_EQ(bridge_record(bridge.id())["status"], "revoked");
}

TEST_P(BridgeApiTest, AMachineEnrolledAgainAfterARevocationListsItsNewBridgeFirst) {
    // The list was oldest first, and the UI takes the first bridge with its
    // machine's hostname as that machine's own: after a revocation and a new
    // enrolment it showed "Revoked" for a machine whose new bridge was online.
    ProtocolBridge revoked(service, email, "laptop");
    ASSERT_EQ(user.remove("/v1/bridges/" + revoked.id()).status, 200);
    ProtocolBridge enrolled_again(service, email, "laptop");
    ASSERT_TRUE(enrolled_again.connect());

    const auto bridges = user.get("/v1/bridges").body;
    ASSERT_EQ(bridges.size(), 2U);
    EXPECT_EQ(bridges[0]["id"], enrolled_again.id());
    EXPECT_EQ(bridges[0]["status"], "online");
    EXPECT_EQ(bridges[1]["id"], revoked.id());
    EXPECT_EQ(bridges[1]["status"], "revoked");
}

TEST_P(BridgeApiTest, UsersSeeAndRevokeOnlyTheirOwnBridges) {
    service.add_user("other@example.org", "other-password");
    ProtocolBridge theirs(service, "other@example.org");
    ASSERT_TRUE(theirs.connect());

    EXPECT_TRUE(user.get("/v1/bridges").body.empty());
    // The answer is 404, as for a bridge that is not there, and the other user's connection must
    // survive the attempt.
    EXPECT_EQ(user.remove("/v1/bridges/" + theirs.id()).status, 404);
    EXPECT_TRUE(theirs.is_connected());
}

TEST_P(BridgeApiTest, BridgeRequestsNeedAValidSecret) {
    httplib::Client client(service.url());
    for (const httplib::Headers& headers :
         {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer not-a-secret"}}}) {
        EXPECT_EQ(client.Get("/v1/bridge/connect", headers)->status, 401);
        // No run x was ever started, so 401 shows that the secret is judged before the run is
        // looked up.
        EXPECT_EQ(client.Post("/v1/bridge/runs/x/lines", headers, "{}", "application/json")->status,
                  401);
    }
}

TEST_P(BridgeApiTest, RegistrationChecksTheHostname) {
    httplib::Client client(service.url());
    for (const json& hostname :
         {json(""), json(std::string(300, 'h')), json("bad\nname"), json(7)}) {
        // Each attempt gets its own unused token. A spent one would be answered with 401 and hide
        // the hostname check, which has to give 400 for an empty, overlong, multi-line or
        // non-string value.
        const json body{{"token", service.enrollment_token(email)}, {"hostname", hostname}};
        EXPECT_EQ(client.Post("/v1/bridge/register", body.dump(), "application/json")->status, 400)
            << hostname.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, BridgeApiTest, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
