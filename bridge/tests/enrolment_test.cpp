// Enrolling a machine that is enrolled already, and unenrolling it, with the
// real `orvel` command against a real service: a second enrolment never
// leaves the first registration alive behind it.
#include <gtest/gtest.h>

#include "bridge_daemon.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

constexpr const char* email = "max@example.org";
constexpr const char* password = "enrolment-test-password";

class EnrolmentTest : public ::testing::Test {
  protected:
    EnrolmentTest() {
        service.add_user(email, password);
        user.sign_in(email, password);
        daemon.enroll(service, email);
    }

    std::string bridge_status(const std::string& bridge_id) {
        for (const auto& bridge : user.get("/v1/bridges").body) {
            if (bridge["id"] == bridge_id) {
                return bridge["status"];
            }
        }
        return "";
    }

    Completed enroll_again(const std::string& token, bool force) {
        std::vector<std::string> arguments = {"enroll", token, "--api", service.url()};
        if (force) {
            arguments.emplace_back("--force");
        }
        return daemon.command(arguments);
    }

    ServiceProcess service;
    UserClient user{service.url()};
    BridgeDaemon daemon;
};

TEST_F(EnrolmentTest, EnrollingAgainIsRefusedBeforeTheTokenIsSpent) {
    const std::string credentials = read_file(daemon.credentials_file());
    const auto token = service.enrollment_token(email);

    const auto refused = enroll_again(token, false);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.error.find("enrolled already"), std::string::npos) << refused.error;
    EXPECT_NE(refused.error.find("--force"), std::string::npos) << refused.error;
    EXPECT_EQ(read_file(daemon.credentials_file()), credentials);
    EXPECT_EQ(user.get("/v1/bridges").body.size(), 1U);

    // The refusal spent nothing: the same token still enrols.
    EXPECT_EQ(enroll_again(token, true).exit_code, 0);
}

// Revoking the bridge in the app and running the enrol command it shows used
// to be refused as "enrolled already": the revoked registration counted.
TEST_F(EnrolmentTest, ARegistrationRevokedOnTheServiceIsReplacedWithoutForce) {
    const std::string former = daemon.bridge_id();
    ASSERT_EQ(user.remove("/v1/bridges/" + former).status, 200);

    const auto enrolled = enroll_again(service.enrollment_token(email), false);
    ASSERT_EQ(enrolled.exit_code, 0) << enrolled.error;
    EXPECT_NE(daemon.bridge_id(), former);
    EXPECT_EQ(bridge_status(former), "revoked");
}

TEST_F(EnrolmentTest, ForceReplacesTheRegistrationAndRevokesTheFormerOne) {
    const std::string former = daemon.bridge_id();
    daemon.start();
    ASSERT_TRUE(wait_until([&] { return bridge_status(former) == "online"; }));

    const auto replaced = enroll_again(service.enrollment_token(email), true);
    ASSERT_EQ(replaced.exit_code, 0) << replaced.error;
    EXPECT_NE(replaced.output.find("Revoked the former bridge " + former), std::string::npos)
        << replaced.output;
    const std::string current = daemon.bridge_id();
    EXPECT_NE(current, former);
    EXPECT_EQ(bridge_status(former), "revoked");
    // The daemon that ran as the former bridge was cut off and stopped as a
    // revoked bridge does; started again, it comes up as the new one.
    EXPECT_EQ(daemon.wait_for_exit(std::chrono::seconds(20)), 3);
    daemon.start();
    EXPECT_TRUE(wait_until([&] { return bridge_status(current) == "online"; }));
}

TEST_F(EnrolmentTest, UnenrollRevokesAndForgets) {
    const std::string bridge_id = daemon.bridge_id();
    const auto unenrolled = daemon.command({"unenroll"});
    ASSERT_EQ(unenrolled.exit_code, 0) << unenrolled.error;
    EXPECT_EQ(bridge_status(bridge_id), "revoked");
    EXPECT_FALSE(std::filesystem::exists(daemon.credentials_file()));
    EXPECT_NE(daemon.command({"status"}).output.find("Not enrolled."), std::string::npos);

    const auto again = daemon.command({"unenroll"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.output.find("Not enrolled."), std::string::npos);
    // Enrolling is possible again without --force.
    EXPECT_EQ(enroll_again(service.enrollment_token(email), false).exit_code, 0);
}

TEST_F(EnrolmentTest, UnenrollKeepsCredentialsTheServiceStillAcceptsUnlessForced) {
    const std::string bridge_id = daemon.bridge_id();
    ASSERT_TRUE(service.stop().has_value());

    const auto refused = daemon.command({"unenroll"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.error.find("cannot be reached"), std::string::npos) << refused.error;
    EXPECT_TRUE(std::filesystem::exists(daemon.credentials_file()));

    const auto forced = daemon.command({"unenroll", "--force"});
    EXPECT_EQ(forced.exit_code, 0) << forced.error;
    EXPECT_NE(forced.error.find("is not revoked"), std::string::npos) << forced.error;
    EXPECT_FALSE(std::filesystem::exists(daemon.credentials_file()));

    // The service never heard of it, so the bridge is still listed as it was.
    service.start();
    const std::string status = bridge_status(bridge_id);
    EXPECT_FALSE(status.empty());
    EXPECT_NE(status, "revoked");
}

TEST(BridgeUsage, HelpGoesToStandardOutputAndMistakesToStandardError) {
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        bool on_standard_output;
    } cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"bridge", "--help"}, 0, true},
        {{}, 2, false},
        {{"bridge", "explode"}, 2, false},
        {{"bridge", "unenroll", "--now"}, 2, false},
        {{"bridge", "enroll"}, 2, false},
    };
    for (const auto& each : cases) {
        std::vector<std::string> arguments = each.arguments;
        arguments.insert(arguments.begin(), ORVEL_BRIDGE_BINARY);
        const auto completed = run_program(arguments);
        const std::string joined = arguments.size() > 1 ? arguments[1] : "(none)";
        EXPECT_EQ(completed.exit_code, each.exit_code) << joined;
        const std::string& usage = each.on_standard_output ? completed.output : completed.error;
        const std::string& other = each.on_standard_output ? completed.error : completed.output;
        EXPECT_EQ(usage.rfind("usage: orvel bridge enroll", 0), 0U) << joined << ": " << usage;
        EXPECT_EQ(other, "") << joined;
    }
}

}  // namespace
}  // namespace orvel::testing
