#include "commands/terminal_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "captured_log.h"
#include "command_bridge/event_hub.h"

namespace orvel::commands {
namespace {

using namespace std::chrono_literals;
using testing_support::describe;
using testing_support::main_window_caller;

// The page's side of one terminal: the real command table, an event hub
// whose deliveries are kept, and the session registry the host builds.
class PageTerminal : public ::testing::Test {
  protected:
    command_bridge::CallOutcome call(std::string_view name, const Json& arguments) {
        command_bridge::CommandContext context{
            .handles = handles, .events = &hub, .key_vault = nullptr, .terminals = &registry};
        return command_bridge::dispatch_now(router, context, main_window_caller(), name,
                                            dump_json(arguments));
    }

    // The events of `name`, their payloads in order, once `done` holds.
    template <typename Done>
    std::vector<Json> wait_for(Done done) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return done(delivered); });
        return delivered;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Json> delivered;  // {event, payload}
    command_bridge::EventHub hub{[this](
                                     const std::vector<command_bridge::EventDelivery>& deliveries) {
        const std::lock_guard lock(mutex);
        for (const auto& delivery : deliveries) {
            // Output's payload is bytes; this output is valid UTF-8, so it
            // can be shown as text here.
            delivered.push_back(
                delivery.bytes
                    ? Json{{"event", delivery.event}, {"bytes", *delivery.payload}}
                    : Json{{"event", delivery.event}, {"payload", Json::parse(*delivery.payload)}});
        }
        changed.notify_all();
    }};
    HandleCounter handles;
    terminal::SessionRegistry registry{terminal_session_events(hub)};
    command_bridge::Router router{permissions::ui_permission_set(), host_commands()};
};

TEST_F(PageTerminal, PublishesOutputAndTheEndUnderTheSessionsEventNames) {
    const testing_support::CapturedLog log("info");
    const auto spawned = call("pty_spawn", {{"command", "/bin/sh"},
                                            {"args", {"-c", "printf 'h\\303\\251'; exit 4"}},
                                            {"cwd", "/"},
                                            {"env", Json::object()}});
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
    EXPECT_EQ(dump_json(events[0]), R"({"event":"pty:data:)" + suffix + R"(","bytes":"hé"})");
    EXPECT_EQ(dump_json(events[1]),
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
        Json arguments;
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
            << each.name << " " << dump_json(each.arguments) << " gave "
            << describe(call(each.name, each.arguments));
    }
    EXPECT_EQ(registry.live_count(), 0U);
}

// A spawn with 200,000 long arguments used to run for seconds and leave the
// host gigabytes larger before it failed. Arguments over a terminal command's
// limit are refused from their size, with the sizes in the text; arguments
// just under it go on to the command.
TEST_F(PageTerminal, RefusesArgumentsOverTheCommandsLimitBeforeReadingThem) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20U;
    const auto too_large = [](std::string_view command, const Json& arguments) {
        return "invalid-arguments:invalid args for command `" + std::string(command) +
               "`: the arguments are " + std::to_string(dump_json(arguments).size()) +
               " bytes, more than the ";
    };
    struct Case {
        std::string_view name;
        Json arguments;
        std::string expected;  // Its start.
    };
    const std::vector<std::string> many_arguments(2000, std::string(1000, 'a'));
    const Json large_environment = {{"BIG", std::string(mebibyte, 'e')}};
    const Json many_spawn = {{"command", "/bin/true"}, {"args", many_arguments}};
    const Json environment_spawn = {{"command", "/bin/true"}, {"env", large_environment}};
    const Json large_write = {{"sessionId", 9}, {"data", std::string(2 * mebibyte, 'x')}};
    const Json padded_ack = {{"sessionId", 9}, {"bytes", 1}, {"pad", std::string(5000, ' ')}};
    const Json fitting_write = {{"sessionId", 9}, {"data", std::string(mebibyte - 100, 'x')}};
    const std::vector<Case> cases = {
        {"pty_spawn", many_spawn, too_large("pty_spawn", many_spawn) + "1 MiB this command takes"},
        {"pty_spawn", environment_spawn,
         too_large("pty_spawn", environment_spawn) + "1 MiB this command takes"},
        {"pty_write", large_write,
         too_large("pty_write", large_write) + "1 MiB this command takes"},
        {"pty_ack", padded_ack, too_large("pty_ack", padded_ack) + "4 KiB this command takes"},
        {"pty_write", fitting_write, "failed:unknown terminal session 9"},
    };
    for (const auto& each : cases) {
        const auto described = describe(call(each.name, each.arguments));
        EXPECT_TRUE(described.starts_with(each.expected))
            << each.name << " gave " << described.substr(0, 200);
    }
    EXPECT_EQ(registry.live_count(), 0U);
}

// A write used to be refused as "not reading its input" whatever the cause.
// One larger than a terminal takes at once can never succeed, and says so; one
// that finds earlier input still unread says that, in words the page knows.
TEST_F(PageTerminal, ARefusedWriteNamesItsCause) {
    const auto spawned =
        call("pty_spawn",
             {{"command", "/bin/sh"}, {"args", {"-c", "stty raw -echo; sleep 300"}}, {"cwd", "/"}});
    ASSERT_TRUE(spawned.ok()) << describe(spawned);
    const auto id = spawned.value().get<std::uint64_t>();
    const auto write = [&](std::size_t size) {
        return describe(call("pty_write", {{"sessionId", id}, {"data", std::string(size, 'x')}}));
    };
    // A terminal in canonical mode throws away input past a full line, so on a
    // busy machine it could take every piece; in raw mode it stops taking input
    // once its buffer is full. The kernel's buffer takes some input first; the
    // queue behind it fills within a few pieces, as `sleep` reads nothing.
    constexpr std::size_t piece = std::size_t{600} << 10U;
    std::string answer = write(piece);
    EXPECT_EQ(answer, "value:null");
    for (int tries = 0; tries < 64 && answer == "value:null"; ++tries) {
        answer = write(piece);
    }
    EXPECT_TRUE(answer.starts_with("failed:the terminal's input is full: ")) << answer;
    // The bridge refuses such arguments first; the session says it too.
    const auto whole = registry.write(id, std::string(std::size_t{2} << 20U, 'x'));
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().message,
              "the input of 2097152 bytes is more than a terminal takes in one write (1048576 "
              "bytes); send it in pieces");
    EXPECT_TRUE(call("pty_kill", {{"sessionId", id}}).ok());
}

}  // namespace
}  // namespace orvel::commands
