/*
 * Drives the shell commands through the command router as the app's main window would, and
 * compares each answer as one line of text. The fixture registers the commands on its own router;
 * its call helper routes a request, runs it and turns the main loop until the answer arrives. The
 * accepted program runs for real, while opened targets end up in a log written by the desktop
 * sandbox's recording browser. The sandbox therefore has to be in place before the first test
 * runs.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "command_bridge/router.h"
#include "commands/command_context.h"
#include "desktop_sandbox.h"
#include "facilities/facilities.h"
#include "main_loop.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

Caller main_window() {
    return Caller{.window_label = "main",
                  .web_view_label = "main",
                  .origin = "orvel://localhost",
                  .content = ContentOrigin::local};
}

struct ShellFacility : ::testing::Test {
    ShellFacility() { register_shell_facility(router, permissions::ui_permission_set()); }

    // Runs the call on this thread and waits, on this thread's main loop,
    // for an answer that comes later (the default handler's launch).
    std::string call(std::string_view name, std::string_view body) {
        // Empty until the callback runs, which is how the wait below knows that no answer has come
        // yet. The callback holds it by reference.
        std::optional<std::string> seen;
        commands::HandleCounter handles;
        command_bridge::CommandContext context{.handles = handles, .events = nullptr};
        const auto route = router.route(main_window(), name);
        command_bridge::run_route(
            route, name, Json::parse(body), main_window(), context,
            [&seen](const command_bridge::CallOutcome& outcome) {
                // Success and failure share one text form: a null result reads `value:null`, a
                // refusal `not-allowed:Command shell.execute not allowed by ACL`. A single
                // comparison then covers the outcome, the error kind and the message.
                seen = outcome.ok()
                           ? "value:" + dump_json(outcome.value())
                           : std::string(command_bridge::error_kind_name(outcome.error().kind)) +
                                 ":" + outcome.error().message;
            });
        // An answer given before run_route returns ends the loop at its first check. A timeout is
        // recorded as a failure, and the caller then gets `no answer`.
        EXPECT_TRUE(testing_support::run_main_loop_until([&seen] { return seen.has_value(); }));
        return seen.value_or("no answer");
    }

    // Members are built before the constructor's body runs, so the router is ready for the
    // registration there. Google Test makes a new fixture for each test, so no registration
    // carries over.
    command_bridge::Router router{permissions::ui_permission_set()};
};

std::string hostname_output() {
    gchar* output = nullptr;
    EXPECT_TRUE(g_spawn_command_line_sync("hostname", &output, nullptr, nullptr, nullptr));
    // Takes over the buffer GLib allocated and frees it on return; the text is copied out first.
    const GlibText owned(output);
    return owned ? owned.get() : "";
}

// An empty standard error once reached the text conversion as a null pointer
// and failed the whole run; hostname writes nothing there.
TEST_F(ShellFacility, RunsHostnameAndReturnsItsOutputUnchanged) {
    const auto expected = hostname_output();
    // Without a newline at the end, the comparison below could not show that the output is left
    // untrimmed.
    ASSERT_TRUE(expected.ends_with('\n'));
    EXPECT_EQ(
        call("shell.execute", R"({"program":"hostname"})"),
        "value:" + dump_json(Json{
                       {"code", 0}, {"signal", nullptr}, {"stdout", expected}, {"stderr", ""}}));
    // An empty argument list has to count the same as none given.
    EXPECT_EQ(call("shell.execute", R"({"program":"hostname","args":[]})"),
              call("shell.execute", R"({"program":"hostname"})"));
}

TEST_F(ShellFacility, RefusesEveryOtherProgramOrArgumentList) {
    // The cases cover extra arguments to the accepted program, its full path instead of its bare
    // name, and other programs altogether.
    for (const auto* body :
         {R"({"program":"hostname","args":["-f"]})", R"({"program":"hostname","args":["evil"]})",
          R"({"program":"/usr/bin/hostname"})", R"({"program":"sh","args":["-c","hostname"]})",
          R"({"program":"open","args":["-a","Terminal"]})",
          R"({"program":"rm","args":["-rf","/"]})"}) {
        EXPECT_EQ(call("shell.execute", body),
                  "not-allowed:Command shell.execute not allowed by ACL")
            << body;
    }
}

TEST_F(ShellFacility, OpensOnlyTargetsTheRuleAcceptsWithTheDefaultHandler) {
    const auto& log_path = testing_support::desktop_sandbox().opened_log;
    EXPECT_EQ(call("shell.open", R"({"target":"https://hub.orvel.ai/packs"})"), "value:null");
    for (const auto* target : {"file:///etc/passwd", "/etc/passwd", "https://a"}) {
        const auto answer = call("shell.open", Json{{"target", target}}.dump());
        EXPECT_TRUE(answer.starts_with("failed:validation error: the target `")) << answer;
    }
    // The handler runs on its own; wait until it has written its line.
    const auto opened = [&log_path] {
        std::ifstream log(log_path);
        std::stringstream text;
        text << log.rdbuf();
        return text.str();
    };
    // A missing or empty log reads as empty text and keeps the loop going; the closing newline
    // shows that the line is complete.
    ASSERT_TRUE(testing_support::run_main_loop_until([&] { return opened().ends_with('\n'); }));
    // The whole log is compared, so an extra line from a refused target or a second launch would
    // show up here.
    EXPECT_EQ(opened(), "https://hub.orvel.ai/packs\n");
}

TEST_F(ShellFacility, AFailedLaunchIsAnErrorNotACrash) {
    // The sandbox registers no mail program.
    const auto answer = call("shell.open", R"({"target":"mailto:support@orvel.ai"})");
    // The prefix differs from the `validation error` one, so the target was accepted and it was
    // the launch that failed.
    EXPECT_TRUE(answer.starts_with("failed:failed to open the target: ")) << answer;
}

}  // namespace
}  // namespace orvel::platform
