// The real bridge daemon against a real service: enrolment, the demo packs'
// outcomes, cancel, a killed daemon, revocation and a service restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>

#include "bridge_daemon.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

constexpr const char* email = "jo@example.org";
constexpr const char* password = "daemon-test-password";

// An empty `stream` takes the lines of both streams. The closing event has another name and is
// left out.
std::vector<std::string> output_lines(const std::vector<StreamEvent>& events,
                                      const std::string& stream = "") {
    std::vector<std::string> lines;
    for (const auto& event : events) {
        if (event.name == "output" && (stream.empty() || event.data["stream"] == stream)) {
            lines.push_back(event.data["line"]);
        }
    }
    return lines;
}

// Starts a service, a signed-in user and an enrolled, running daemon for each test. The order of
// the members matters: `user` needs the service's address, and destruction runs backwards, so the
// daemon is stopped while the service is still there to take its last reports.
class DaemonTest : public ::testing::Test {
  protected:
    // `path`: the daemon's PATH, the default one when none.
    explicit DaemonTest(std::optional<std::string> path = std::nullopt) : daemon(std::move(path)) {
        service.add_user(email, password);
        user.sign_in(email, password);
        daemon.enroll(service, email);
        daemon.start();
        // The result is dropped, so a daemon that never comes online shows up in the test's own
        // checks. ASSERT_ macros cannot be used in a constructor.
        wait_until([&] { return bridge_status() == "online"; });
    }

    std::string bridge_status() {
        for (const auto& bridge : user.get("/v1/bridges").body) {
            if (bridge["id"] == daemon.bridge_id()) {
                return bridge["status"];
            }
        }
        // A bridge that is not listed gives an empty text, which equals none of the statuses the
        // tests wait for.
        return "";
    }

    // Runs a pack to its end and gives the events its stream delivered.
    std::pair<std::string, std::vector<StreamEvent>> run(const std::string& pack_id,
                                                         const std::optional<json>& params = {}) {
        const auto started = user.start_run(pack_id, daemon.bridge_id(), params);
        // EXPECT_ rather than ASSERT_, which would return without a value and so does not compile
        // here.
        EXPECT_EQ(started.status, 201) << started.text;
        const std::string run_id = started.body.value("run_id", "");
        StreamReader stream(service.url(), user.cookie(), run_id);
        EXPECT_TRUE(stream.wait());
        return {run_id, stream.events()};
    }

    ServiceProcess service;
    UserClient user{service.url()};
    BridgeDaemon daemon;
};

TEST_F(DaemonTest, EnrolmentStoresCredentialsAndTheBridgeComesOnline) {
    ASSERT_EQ(bridge_status(), "online");
    // One byte more than the longest name, zeroed, and the call is given one less than the size:
    // the name stays terminated even if it is cut short.
    char hostname[HOST_NAME_MAX + 1] = {};
    ::gethostname(hostname, sizeof hostname - 1);
    EXPECT_EQ(user.get("/v1/bridges").body[0]["hostname"], hostname);
    const auto status = daemon.command({"status"});
    EXPECT_EQ(status.exit_code, 0);
    EXPECT_NE(status.output.find("Connected."), std::string::npos);
    // The daemon's log must not contain the bridge's secret.
    EXPECT_EQ(daemon.log().find(
                  json::parse(read_file(daemon.credentials_file()))["secret"].get<std::string>()),
              std::string::npos);

    // A token works once; --force takes the second attempt past the local
    // refusal to the service, which refuses the spent token.
    BridgeDaemon second;
    const auto token = service.enrollment_token(email);
    EXPECT_EQ(second.command({"enroll", token, "--api", service.url()}).exit_code, 0);
    const auto again = second.command({"enroll", token, "--api", service.url(), "--force"});
    EXPECT_NE(again.exit_code, 0);
    EXPECT_NE(again.error.find("registration failed"), std::string::npos) << again.error;
    // The second daemon was never started, so its status cannot be a connected one.
    EXPECT_NE(second.command({"status"}).output.find("Not connected"), std::string::npos);
}

TEST_F(DaemonTest, ASucceedingPackStreamsItsLinesAndFinishes) {
    const auto [run_id, events] = run("demo-hello");
    EXPECT_EQ(
        output_lines(events),
        (std::vector<std::string>{"Hello from the Orvel demo pack.", "This run is " + run_id + ".",
                                  "Everything is working.", "Goodbye."}));
    // Stops before the closing event, which is checked on its own. Writing index + 1 on the left
    // avoids size() - 1, which would wrap around for an empty list. Four lines give five events,
    // and indexes 0 to 3 must carry seq 1 to 4.
    for (std::size_t index = 0; index + 1 < events.size(); ++index) {
        EXPECT_EQ(events[index].data["seq"], index + 1);
    }
    EXPECT_EQ(events.back().name, "finished");
    EXPECT_EQ(events.back().data["status"], "finished");
    EXPECT_EQ(events.back().data["exit_code"], 0);
    const auto record = user.get("/v1/pack-runs/" + run_id).body;
    // The usage is read from the run's record; the closing event is not asked for it.
    EXPECT_EQ(record["usage"]["tokens"], 1200);
}

// The daemon as a user starts it: from where it was installed, with that
// directory not on PATH. It finds the demo packs' program beside itself.
class InstalledDaemonTest : public DaemonTest {
  protected:
    InstalledDaemonTest() : DaemonTest("/usr/bin:/bin") {}
};

TEST_F(InstalledDaemonTest, TheDemoPacksRunWithTheBuildDirectoryNotOnPath) {
    // With the program installed in a system directory the run would succeed through PATH and
    // prove nothing about the lookup beside the daemon.
    ASSERT_FALSE(std::filesystem::exists("/usr/bin/orvel-demo-pack"));
    ASSERT_FALSE(std::filesystem::exists("/bin/orvel-demo-pack"));
    const auto [run_id, events] = run("demo-hello");
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "finished");
    EXPECT_EQ(events.back().data["status"], "finished") << events.back().data.dump();
    EXPECT_EQ(events.back().data["exit_code"], 0);
    const auto lines = output_lines(events);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Hello from the Orvel demo pack.");
}

TEST_F(DaemonTest, AFailingPackEndsFailedWithItsErrorOutput) {
    const auto [run_id, events] = run("demo-fail");
    // The filter keeps the two streams apart: the error text must arrive marked as stderr, and the
    // pack's one ordinary line as stdout.
    EXPECT_EQ(output_lines(events, "stderr"),
              std::vector<std::string>{"demo-fail: something went wrong on purpose"});
    EXPECT_EQ(output_lines(events, "stdout").size(), 1U);
    EXPECT_EQ(events.back().data["status"], "failed");
    EXPECT_EQ(events.back().data["exit_code"], 2);
}

TEST_F(DaemonTest, ParametersReachThePackAsTheyAreWithNoShellBetween) {
    const testing::TempDir scratch;
    const auto marker = scratch.path() / "marker";
    // Both forms of command substitution are tried. A shell anywhere on the way to the pack would
    // run one of them and create the marker file, whose absence is checked at the end.
    const json params{
        {"text", "$(touch " + marker.string() + "); `touch " + marker.string() + "`"}};
    const auto [run_id, events] = run("demo-echo", params);
    // Compares with the compact dump, so the pack has to receive the same JSON text, with quotes,
    // dollar signs and backticks untouched.
    EXPECT_EQ(output_lines(events)[0], "Parameters: " + params.dump());
    EXPECT_EQ(events.back().data["status"], "finished");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(DaemonTest, CancelStopsThePacksWholeProcessGroup) {
    const auto started = user.start_run("demo-long", daemon.bridge_id());
    const std::string run_id = started.body["run_id"];
    StreamReader stream(service.url(), user.cookie(), run_id);
    // Two separate conditions: the process exists on this machine, and the service has recorded
    // the run as running. Cancelling before both hold would test the cancelling of a run that is
    // still starting.
    ASSERT_TRUE(wait_until([&] { return run_has_processes(run_id); }));
    ASSERT_TRUE(wait_until(
        [&] { return user.get("/v1/pack-runs/" + run_id).body["status"] == "running"; }));

    EXPECT_EQ(user.post("/v1/pack-runs/" + run_id + "/cancel").status, 202);
    ASSERT_TRUE(stream.wait());
    const auto events = stream.events();
    EXPECT_EQ(events.back().data["status"], "cancelled");
    // A pack ended by a signal is reported the way shells do it, as 128 plus the signal's number:
    // SIGTERM is 15, so 143. A pack that had to be killed with SIGKILL would give 137 and fail
    // here.
    EXPECT_EQ(events.back().data["exit_code"], 128 + SIGTERM);
    // Checked without waiting: by the time the end of the run is delivered, the pack and whatever
    // it started must be gone.
    EXPECT_FALSE(run_has_processes(run_id));
}

TEST_F(DaemonTest, KillingTheDaemonMidRunEndsTheRunInError) {
    const auto started = user.start_run("demo-long", daemon.bridge_id());
    const std::string run_id = started.body["run_id"];
    StreamReader stream(service.url(), user.cookie(), run_id);
    ASSERT_TRUE(wait_until([&] { return run_has_processes(run_id); }));

    // SIGKILL cannot be caught, so the daemon has no chance to report anything. The end of the run
    // has to come from the service, with an error text that names the bridge.
    daemon.kill(SIGKILL);
    ASSERT_TRUE(stream.wait());
    const auto events = stream.events();
    EXPECT_EQ(events.back().data["status"], "error");
    EXPECT_NE(events.back().data["error"].get<std::string>().find("bridge"), std::string::npos);
    // Its pack dies too, at its next write to the daemon's closed pipe.
    EXPECT_TRUE(wait_until([&] { return !run_has_processes(run_id); }, std::chrono::seconds(5)));
}

TEST_F(DaemonTest, ARevokedBridgeStopsAndStaysOut) {
    ASSERT_EQ(user.remove("/v1/bridges/" + daemon.bridge_id()).status, 200);
    // Exit code 3 is how the daemon tells that it was revoked; an ordinary stop by SIGTERM gives
    // 0.
    EXPECT_EQ(daemon.wait_for_exit(std::chrono::seconds(20)), 3);
    EXPECT_EQ(bridge_status(), "revoked");
    const auto status = daemon.command({"status"});
    EXPECT_NE(status.exit_code, 0);
    EXPECT_NE(status.output.find("Revoked"), std::string::npos);

    // The credentials are still in place, so a new start gets as far as being refused and must end
    // with the same code instead of trying on.
    daemon.start();
    EXPECT_EQ(daemon.wait_for_exit(std::chrono::seconds(20)), 3);
}

TEST_F(DaemonTest, TheDaemonReconnectsAfterAServiceRestart) {
    const auto [first_run, first_events] = run("demo-hello");
    // Stopping must give exit code 0. The user client and the enrolled daemon keep the address
    // they were given, so the service has to come back on the same one.
    ASSERT_EQ(service.stop(), 0);
    service.start();
    // Sessions are stored, so the cookie from before the restart still works.
    ASSERT_EQ(user.get("/v1/users/me").status, 200);
    // The daemon is not restarted here; it has to find its way back by itself, and gets 30 seconds
    // for that.
    ASSERT_TRUE(wait_until([&] { return bridge_status() == "online"; }, std::chrono::seconds(30)));
    const auto [second_run, second_events] = run("demo-hello");
    EXPECT_EQ(second_events.back().data["status"], "finished");
    // The first run's record must have survived the restart as well.
    EXPECT_EQ(user.get("/v1/pack-runs/" + first_run).body["status"], "finished");
}

TEST_F(DaemonTest, StoppingTheDaemonEndsItsRunsAsErrors) {
    const auto started = user.start_run("demo-long", daemon.bridge_id());
    const std::string run_id = started.body["run_id"];
    ASSERT_TRUE(wait_until([&] { return run_has_processes(run_id); }));
    // Unlike SIGKILL, SIGTERM lets the daemon stop its pack and report the run before it exits
    // with 0.
    daemon.kill(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit(std::chrono::seconds(20)), 0);
    const auto record = user.wait_for_end(run_id);
    EXPECT_EQ(record["status"], "error");
    // No waiting here either: the daemon may not exit before its pack's processes are gone.
    EXPECT_FALSE(run_has_processes(run_id));
}

}  // namespace
}  // namespace orvel::testing
