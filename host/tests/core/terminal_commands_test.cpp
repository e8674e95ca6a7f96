#include "commands/terminal_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/event_hub.hpp"
#include "bridge_test_support.hpp"
#include "captured_log.hpp"

namespace orvel::commands {
namespace {

using namespace std::chrono_literals;
using testing_support::describe;
using testing_support::main_window_caller;

// The page's side of one terminal: the real command table, an event hub
// whose deliveries are kept, and the session registry the host builds.
class PageTerminal : public ::testing::Test {
  protected:
    bridge::CallOutcome call(std::string_view name, const bridge::Json& arguments) {
        bridge::CommandContext context{
            .handles = handles, .events = &hub, .key_vault = nullptr, .terminals = &registry};
        return bridge::dispatch_now(router, context, main_window_caller(), name,
                                    bridge::dump_json(arguments));
    }

    // The events of `name`, their payloads in order, once `done` holds.
    template <typename Done>
    std::vector<bridge::Json> wait_for(Done done) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return done(delivered); });
        return delivered;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bridge::Json> delivered;  // {event, payload}
    bridge::EventHub hub{[this](const std::vector<bridge::EventDelivery>& deliveries) {
        const std::lock_guard lock(mutex);
        for (const auto& delivery : deliveries) {
            delivered.push_back(bridge::Json{{"event", delivery.event},
                                             {"payload", bridge::Json::parse(*delivery.payload)}});
        }
        changed.notify_all();
    }};
    HandleCounter handles;
    terminal::SessionRegistry registry{terminal_session_events(hub)};
    bridge::Router router{permissions::ui_permission_set(), host_commands()};
};

TEST_F(PageTerminal, PublishesOutputAndTheEndUnderTheSessionsEventNames) {
    const testing_support::CapturedLog log("info");
    const auto spawned = call("pty_spawn", {{"command", "/bin/sh"},
                                            {"args", {"-c", "printf 'h\\303\\251'; exit 4"}},
                                            {"cwd", "/"},
                                            {"env", bridge::Json::object()}});
    ASSERT_TRUE(spawned.ok()) << describe(spawned);
    ASSERT_TRUE(spawned.value().is_number_unsigned());
    const auto id = spawned.value().get<std::uint64_t>();
    const auto suffix = std::to_string(id);
    ASSERT_EQ(hub.listen("main", "pty:data:" + suffix, 1).ok(), true);
    ASSERT_EQ(hub.listen("main", "pty:exit:" + suffix, 2).ok(), true);
    ASSERT_EQ(describe(call("pty_ack", {{"sessionId", id}, {"bytes", 0}})), "value:null");

    const auto events = wait_for([](const auto& seen) {
        return !seen.empty() &&
               seen.back()["event"].template get<std::string>().starts_with("pty:exit:");
    });
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(bridge::dump_json(events[0]),
              R"({"event":"pty:data:)" + suffix + R"(","payload":{"data":"hé","bytes":3}})");
    EXPECT_EQ(bridge::dump_json(events[1]),
              R"({"event":"pty:exit:)" + suffix + R"(","payload":{"code":4,"signal":null}})");
    // The command is logged; nothing of its arguments or its output is.
    const auto lines = log.events();
    ASSERT_EQ(lines.size(), 2U);
    const std::string prefix = " INFO orvel_ai_desktop_lib::commands::pty: ";
    EXPECT_EQ(lines[0], prefix + "Terminal session " + suffix + " started: /bin/sh");
    EXPECT_EQ(lines[1], prefix + "Terminal session " + suffix + " ended with code 4");
}

TEST_F(PageTerminal, AnswersFailuresWithTheirText) {
    struct Case {
        std::string_view name;
        bridge::Json arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"pty_spawn",
         {{"command", "/bin/nonexistent"}},
         "failed:No such file or directory: /bin/nonexistent"},
        {"pty_spawn",
         {{"command", "/bin/sh"}, {"cwd", "~/no-such-directory-here"}},
         "failed:No such file or directory: "},
        {"pty_spawn",
         {{"command", "/bin/sh"}, {"env", {{"A", 1}}}},
         "invalid-arguments:invalid args `env` for command `pty_spawn`: in entry `A`: invalid "
         "type: integer `1`, expected a string"},
        {"pty_write", {{"sessionId", 9}, {"data", "x"}}, "failed:unknown terminal session 9"},
        {"pty_resize",
         {{"sessionId", 9}, {"rows", 24}, {"cols", 80}},
         "failed:unknown terminal session 9"},
        {"pty_kill", {{"sessionId", 9}}, "failed:unknown terminal session 9"},
        {"pty_ack", {{"sessionId", 9}, {"bytes", 10}}, "failed:unknown terminal session 9"},
    };
    for (const auto& each : cases) {
        // Starts with: a missing directory's text ends in the user's home.
        EXPECT_TRUE(describe(call(each.name, each.arguments)).starts_with(each.expected))
            << each.name << " " << bridge::dump_json(each.arguments) << " gave "
            << describe(call(each.name, each.arguments));
    }
    EXPECT_EQ(registry.live_count(), 0U);
}

}  // namespace
}  // namespace orvel::commands
