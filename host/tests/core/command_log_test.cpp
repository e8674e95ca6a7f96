/*
 * Checks which log lines the host commands write under a given filter, and what those lines may
 * contain. Each test installs a capturing logger, makes calls through a fresh host and then
 * compares the captured lines. The filter tests share one fixed session of calls and a few
 * expected lists, the narrower of which are picked by index from the fuller ones. The last two
 * tests look at the content instead: secrets must stay out, and control characters from the page
 * must be escaped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "captured_log.h"

namespace orvel {
namespace {

using testing_support::CapturedLog;
using testing_support::HostBridge;

// One call of every logging command, as a session would make them.
void call_every_logging_command(HostBridge& host) {
    // Outcomes are dropped throughout because only the log matters here. The order of the calls is
    // the order of the expected lists, so moving one means changing those lists too.
    static_cast<void>(host.call("uninstall_pack", R"({"packId":"hello-world"})"));
    static_cast<void>(host.call("spawn_agent_terminal", R"({"agentId":"agent-hello"})"));
    // A fresh host counts handles from 1, so the two spawns log handles 1 and 2; the input, resize
    // and kill calls then use handle 1.
    static_cast<void>(host.call("spawn_agent_terminal", R"({"agentId":"agent-hello"})"));
    // Three two-byte characters: six bytes.
    static_cast<void>(host.call("send_pty_input", R"({"handleId":1,"data":"äöü"})"));
    static_cast<void>(host.call("resize_pty", R"({"handleId":1,"cols":120,"rows":40})"));
    static_cast<void>(host.call("kill_pty", R"({"handleId":1})"));
    static_cast<void>(host.call("store_api_key", R"({"provider":"","key":"sk-1"})"));
    // Refused for its empty key, so it adds no event, unlike the call above with the empty
    // provider.
    static_cast<void>(host.call("store_api_key", R"({"provider":"anthropic","key":""})"));
    static_cast<void>(host.call("delete_api_key", R"({"provider":"openai"})"));
    static_cast<void>(host.call("restart_runtime", "{}"));
}

// The other lists and tests refer to these by index, so an event added in the middle shifts them.
// The leading blank belongs to the level, which is padded to five characters to line up with
// DEBUG.
const std::vector<std::string> info_events = {
    " INFO orvel_ai_desktop_lib::commands::packs: Uninstall stub called for pack: hello-world",
    " INFO orvel_ai_desktop_lib::commands::pty: Spawn PTY stub for agent: agent-hello, handle: 1",
    " INFO orvel_ai_desktop_lib::commands::pty: Spawn PTY stub for agent: agent-hello, handle: 2",
    " INFO orvel_ai_desktop_lib::commands::pty: Kill PTY stub handle=1",
    // An empty provider leaves nothing after the colon and blank; the
    // refused store (empty key) writes no event at all.
    " INFO orvel_ai_desktop_lib::commands::vault: Store API key stub for provider: ",
    " INFO orvel_ai_desktop_lib::commands::vault: Delete API key stub for provider: openai",
    " INFO orvel_ai_desktop_lib::commands::runtime: Restart runtime stub called",
};

// The two debug events fall between the second spawn and the kill, as in the session. This copies
// from the list above while globals are initialised, which works because globals in one source
// file are initialised in order of definition.
const std::vector<std::string> debug_and_info_events = {
    info_events[0],
    info_events[1],
    info_events[2],
    "DEBUG orvel_ai_desktop_lib::commands::pty: PTY input stub handle=1 len=6",
    "DEBUG orvel_ai_desktop_lib::commands::pty: Resize PTY stub handle=1 120x40",
    info_events[3],
    info_events[4],
    info_events[5],
    info_events[6],
};

struct FilterCase {
    std::string_view filter;
    // Points at one of the namespace-level lists, which live as long as the program, so the
    // parameter owns nothing.
    const std::vector<std::string>* expected;
};

class CommandLogEvents : public ::testing::TestWithParam<FilterCase> {};

TEST_P(CommandLogEvents, FollowTheLogFilter) {
    // Must exist before the first call, since the logger is installed by its constructor and
    // removed by its destructor.
    const CapturedLog log(GetParam().filter);
    HostBridge host;
    call_every_logging_command(host);
    // Comparing whole lists checks the order of events and the absence of extra ones, as well as
    // their text.
    EXPECT_EQ(log.events(), *GetParam().expected);
}

const std::vector<std::string> no_events;
// Indexes 1 to 5 are the two spawns, the input, the resize and the kill: everything the pty target
// writes at debug and info.
const std::vector<std::string> pty_events = {debug_and_info_events[1], debug_and_info_events[2],
                                             debug_and_info_events[3], debug_and_info_events[4],
                                             debug_and_info_events[5]};

// The empty filter, "error", "off" and "0" all silence the session, which writes nothing above
// info. Level names ignore case, and "3" means info. In "info,,nonsense=loud" the empty and the
// unreadable directive are skipped and info still holds. A target directive also covers the
// modules below it, so the bare library name gives the same events as "debug".
INSTANTIATE_TEST_SUITE_P(
    Filters, CommandLogEvents,
    ::testing::Values(FilterCase{"", &no_events}, FilterCase{"error", &no_events},
                      FilterCase{"off", &no_events}, FilterCase{"0", &no_events},
                      FilterCase{"info", &info_events}, FilterCase{"INFO", &info_events},
                      FilterCase{"3", &info_events},
                      FilterCase{"info,,nonsense=loud", &info_events},
                      FilterCase{"debug", &debug_and_info_events},
                      FilterCase{"orvel_ai_desktop_lib=debug", &debug_and_info_events},
                      FilterCase{"orvel_ai_desktop_lib::commands::pty=debug", &pty_events}));

TEST(CommandLogEvents, TargetDirectivesSelectOneModule) {
    // The general level, warn, would drop all of these info events; the longer directive lets
    // through the vault's two, the store and the delete.
    const CapturedLog log("warn,orvel_ai_desktop_lib::commands::vault=info");
    HostBridge host;
    call_every_logging_command(host);
    EXPECT_EQ(log.events(), (std::vector<std::string>{info_events[4], info_events[5]}));
}

// The key and the terminal input are secrets: no log line may carry them,
// whatever the filter and whether the call succeeds or is refused.
TEST(CommandLogEvents, NeverCarryTheKeyOrTheTerminalInput) {
    // The most talkative level, so a leak at any level would show.
    const CapturedLog log("trace");
    HostBridge host;
    const std::string key = "sk-live-SECRET-KEY-0451";
    const std::string data = "hunter2-SECRET-INPUT";
    static_cast<void>(
        host.call("store_api_key", R"({"provider":"anthropic","key":")" + key + "\"}"));
    // The same key in a call whose provider has the wrong type: the message about bad arguments
    // must not quote the rest of the body.
    static_cast<void>(host.call("store_api_key", R"({"provider":7,"key":")" + key + "\"}"));
    static_cast<void>(host.call("send_pty_input", R"({"handleId":3,"data":")" + data + "\"}"));
    // A negative handle is refused while the arguments are read, the second way the input could
    // end up in an error text.
    static_cast<void>(host.call("send_pty_input", R"({"handleId":-3,"data":")" + data + "\"}"));
    // A foreign caller's refusal is logged, but without its arguments.
    auto foreign = testing_support::main_window_caller();
    // The window labels stay "main"; only the origin and the kind of content mark this caller as
    // foreign.
    foreign.origin = "http://127.0.0.1:4444";
    foreign.content = ContentOrigin::remote;
    static_cast<void>(
        host.call("store_api_key", R"({"provider":"a","key":")" + key + "\"}", foreign));
    const auto lines = log.lines();
    // With no lines at all the loop below would pass without checking anything.
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(key), std::string::npos) << line;
        EXPECT_EQ(line.find(data), std::string::npos) << line;
    }
}

// A pack id with a line break once wrote a second log line of the page's
// own making, and an ESC sequence reached the terminal showing the log.
TEST(CommandLogEvents, ValuesFromThePageStayOnTheirOneLine) {
    const CapturedLog log("info");
    HostBridge host;
    static_cast<void>(
        host.call("uninstall_pack",
                  R"({"packId":"p\n2026-04-19T10:00:00.000000Z  INFO orvel: forged\r\u001b[2J"})"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1U);
    // Only the end is compared because the time stamp varies. Each control character must come out
    // as visible text, a backslash and "n" for example, and the one real line break is the one
    // that ends the line.
    EXPECT_TRUE(lines[0].ends_with(
        "Uninstall stub called for pack: p\\n2026-04-19T10:00:00.000000Z  INFO orvel: "
        "forged\\r\\x1b[2J\n"))
        << lines[0];
}

}  // namespace
}  // namespace orvel
