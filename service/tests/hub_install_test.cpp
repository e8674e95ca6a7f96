// Installing a pack from the marketplace hub: the signed-in user's grant of
// the pack, against a real orvel-service on a loopback port.
#include <gtest/gtest.h>

#include "service_fixture.h"

namespace orvel::testing {
namespace {

constexpr const char* email = "hub@example.org";
constexpr const char* password = "a hub user's password";

// A user who holds no pack: adduser alone, without the fixture's grants.
class HubInstallTest : public ::testing::TestWithParam<Backend> {
  protected:
    HubInstallTest() {
        const auto added =
            service.admin({"adduser", email, "--password-stdin"}, std::string(password) + "\n");
        EXPECT_EQ(added.exit_code, 0) << added.error;
    }

    std::vector<std::string> held_packs() {
        std::vector<std::string> packs;
        for (const auto& license : user.get("/v1/licenses").body) {
            packs.push_back(license["pack"]["id"]);
        }
        return packs;
    }

    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    UserClient user{service.url()};
};

TEST_P(HubInstallTest, InstallGrantsThePackOnceAndAgainChangesNothing) {
    ASSERT_EQ(user.sign_in(email, password).status, 204);
    ASSERT_TRUE(held_packs().empty());

    const auto first = user.post("/v1/hub/packs/demo-echo/install");
    ASSERT_EQ(first.status, 201) << first.text;
    EXPECT_EQ(first.body["already_installed"], false);
    EXPECT_EQ(first.body["pack"]["id"], "demo-echo");
    EXPECT_EQ(first.body["pack"]["name"], "Demo: Echo");
    EXPECT_EQ(held_packs(), std::vector<std::string>{"demo-echo"});
    EXPECT_EQ(user.license_for("demo-echo"), first.body["license_id"]);

    const auto again = user.post("/v1/hub/packs/demo-echo/install");
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.body["already_installed"], true);
    EXPECT_EQ(again.body["license_id"], first.body["license_id"]);
    EXPECT_EQ(held_packs(), std::vector<std::string>{"demo-echo"});
}

// The grant operation changes the tier of a licence it finds, so reusing it
// blindly would have turned an administrator's better tier into the hub's.
TEST_P(HubInstallTest, AnInstallKeepsTheTierOfAPackTheUserHoldsAlready) {
    const auto granted = service.admin({"grant", email, "demo-hello", "--tier", "pro"});
    ASSERT_EQ(granted.exit_code, 0) << granted.error;
    ASSERT_EQ(user.sign_in(email, password).status, 204);

    const auto install = user.post("/v1/hub/packs/demo-hello/install");
    ASSERT_EQ(install.status, 200) << install.text;
    EXPECT_EQ(install.body["tier"], "pro");
    EXPECT_EQ(user.get("/v1/licenses").body.at(0)["tier"], "pro");
}

TEST_P(HubInstallTest, RefusalsLeaveTheUsersPacksAsTheyWere) {
    struct Case {
        const char* what;
        const char* path;
        httplib::Headers headers;
        int status;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"an address the hub does not offer",
         "/v1/hub/packs/no-such-pack/install",
         {},
         404,
         "The hub has no pack at this address"},
        {"a pack id where the hub names slugs in another case",
         "/v1/hub/packs/DEMO-HELLO/install",
         {},
         404,
         "The hub has no pack at this address"},
        // The hub page shares the service's address but is remote content:
        // it may ask the app to install, never install by itself with the
        // user's cookie.
        {"a request from the hub page's own origin",
         "/v1/hub/packs/demo-hello/install",
         {{"Origin", service.url()}},
         403,
         "Origin not allowed"},
    };
    ASSERT_EQ(user.sign_in(email, password).status, 204);
    for (const auto& refused : cases) {
        const auto reply = user.post(refused.path, std::nullopt, refused.headers);
        EXPECT_EQ(reply.status, refused.status) << refused.what;
        EXPECT_EQ(reply.body.value("detail", ""), refused.detail) << refused.what;
    }
    EXPECT_TRUE(held_packs().empty());

    UserClient stranger(service.url());
    const auto unsigned_in = stranger.post("/v1/hub/packs/demo-hello/install");
    EXPECT_EQ(unsigned_in.status, 401);
    EXPECT_TRUE(held_packs().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, HubInstallTest, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
