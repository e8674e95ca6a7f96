/*
 * Drives calls through the router and checks what comes back, what is logged and how often a reply
 * is delivered. A call passes the caller check, then finds its route as a host command or as a
 * group operation under the permission set, and its arguments are bounded and parsed before they
 * are decoded for the handler. Handlers answer through a reply object, at once or later, and many
 * of the tests are about that object delivering one answer and no more. Some tests use run_route
 * directly instead of the bridge helper, so that they can watch the reply callback themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "bridge_test_support.h"
#include "builtins/builtins.h"
#include "captured_log.h"

namespace orvel::command_bridge {
namespace {

using testing_support::CapturedLog;
using testing_support::describe;
using testing_support::HostBridge;
using testing_support::main_window_caller;

TEST(Router, RefusesEveryCallFromOutsideThePackagedDocumentsOfTheMainWindow) {
    const CapturedLog log("warn");
    HostBridge host;
    auto remote = main_window_caller();
    remote.origin = "http://127.0.0.1:4444";
    remote.content = ContentOrigin::remote;
    auto other_window = main_window_caller();
    other_window.window_label = "";
    other_window.web_view_label = "";

    // Two callers making three calls each account for the six log events expected below.
    for (const auto& caller : {remote, other_window}) {
        // Host commands too: they bypass the permission set, not this check.
        EXPECT_EQ(describe(host.call("spawn_agent_terminal", R"({"agentId":"x"})", caller)),
                  "not-allowed:Command spawn_agent_terminal not allowed by ACL");
        EXPECT_EQ(describe(host.call("pty_spawn", "{}", caller)),
                  "not-allowed:Command pty_spawn not allowed by ACL");
        EXPECT_EQ(describe(host.call("window.title", "{}", caller)),
                  "not-allowed:Command window.title not allowed by ACL");
    }
    // The handle counter must still be at 1 after all six calls, so a refused call uses up no
    // handle.
    EXPECT_EQ(host.handles.peek(), 1U);
    const auto events = log.events();
    ASSERT_EQ(events.size(), 6U);
    EXPECT_EQ(events[0],
              " WARN orvel_ai_desktop_lib::bridge: Refused a call of `spawn_agent_terminal` from "
              "origin `http://127.0.0.1:4444` in window `main`: only the packaged documents of the "
              "main window may call the host");
    // The refused calls carried an agentId argument; the log may name the command but not repeat
    // what was passed to it.
    for (const auto& event : events) {
        EXPECT_EQ(event.find("agentId"), std::string::npos) << event;
    }
}

TEST(Router, KeepsControlCharactersOfARefusedNameOutOfTheLog) {
    const CapturedLog log("warn");
    HostBridge host;
    auto remote = main_window_caller();
    remote.content = ContentOrigin::remote;
    // Written out raw, the line break in this name would start a second line that looks like a
    // genuine log record.
    static_cast<void>(host.call("x\n2026-01-01T00:00:00.000000Z ERROR forged: line", "{}", remote));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1U);
    // The first line break found must be the last character, so the record has one break, at its
    // end. A record without a break fails as well, since find would then return npos.
    EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1);
}

TEST(Router, SendsGroupOperationsThroughThePermissionSetAndTheFacilities) {
    HostBridge host;
    host.router.add_operation("window.title",
                              make_operation<NoArguments>(
                                  Affinity::main_thread, "window.title",
                                  [](const NoArguments& /*arguments*/, const Caller& caller) {
                                      return Result<Json>(Json("title for " + caller.window_label));
                                  }));
    // Runs after window.title has its handler, and the first expectation below shows that this
    // handler is kept; granted operations without one answer that they are unsupported.
    builtins::register_unsupported_operations(host.router);

    EXPECT_EQ(describe(host.call("window.title", "{}")), R"(value:"title for main")");
    // Granted, but no facility registered it.
    EXPECT_EQ(describe(host.call("window.is_visible", "{}")),
              "failed:window.is_visible is not supported on this platform");
    EXPECT_EQ(describe(host.call("tray.new", "{}")),
              "failed:tray.new is not supported on this platform");
    EXPECT_EQ(describe(host.call("menu.set_as_help_menu_for_nsapp", "{}")),
              "failed:menu.set_as_help_menu_for_nsapp is not supported on this platform");
    // An operation that is not granted is refused as such and never reported as unsupported, which
    // shows that permission is decided first.
    EXPECT_EQ(describe(host.call("window.set_title", R"({"title":"x"})")),
              "not-allowed:Command window.set_title not allowed by ACL");
    EXPECT_EQ(describe(host.call("store.get", "{}")),
              "not-allowed:Command store.get not allowed by ACL");
}

// Builds arguments nested exactly `depth` levels: the outer object is one and the arrays supply
// the rest, so depth 3 gives a payload of [[]]. Depth must be at least 2, because 1 leaves the
// payload without a value and 0 wraps around in the subtraction.
std::string nested_payload(std::size_t depth) {
    return R"({"event":"e","payload":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
}

// A payload nested 50,000 levels deep once overflowed a worker's stack while
// the parsed arguments were copied, and the host crashed.
TEST(Router, RefusesArgumentsNestedDeeperThanTheBoundBeforeParsingThem) {
    // The bound itself is still accepted: 256 levels parse, 257 do not.
    EXPECT_TRUE(std::holds_alternative<Json>(
        parse_arguments(nested_payload(most_argument_depth), "event.emit")));
    for (const std::size_t depth : {most_argument_depth + 1, std::size_t{50000}}) {
        const auto refused = parse_arguments(nested_payload(depth), "event.emit");
        ASSERT_TRUE(std::holds_alternative<CallError>(refused)) << depth;
        EXPECT_EQ(std::get<CallError>(refused).message,
                  "invalid args for command `event.emit`: the arguments nest deeper than 256 "
                  "levels");
    }
    // Brackets inside strings, escaped quotes among them, are text, not nesting.
    const std::string text_of_brackets =
        R"({"event":"e","payload":")" + std::string(1000, '[') + R"(\"{{"})";
    // The text holds 1000 opening brackets, well over the bound, so it parses only if the depth
    // count skips strings and does not take the escaped quote for the end of one.
    EXPECT_TRUE(std::holds_alternative<Json>(parse_arguments(text_of_brackets, "event.emit")));
}

TEST(Router, AThrowingOperationRepliesWithAFailureInsteadOfEscaping) {
    HostBridge host;
    host.router.add_operation(
        "window.title",
        Operation{.affinity = Affinity::worker,
                  .run = [](const Json& /*arguments*/, const Caller& /*caller*/,
                            const Reply& /*reply*/) { throw std::runtime_error("boom"); }});
    // The operation threw without replying, so the answer has to come from the code that ran it,
    // with the exception's text inside.
    EXPECT_EQ(describe(host.call("window.title", "{}")), "failed:internal error: boom");
}

TEST(Router, AnOperationThatRepliesTwiceDeliversOnlyTheFirstReply) {
    HostBridge host;
    host.router.add_operation(
        "window.title", Operation{.affinity = Affinity::worker,
                                  .run = [](const Json& /*arguments*/, const Caller& /*caller*/,
                                            const Reply& reply) {
                                      reply(Json("first"));
                                      reply(Json("second"));
                                  }});
    int replies = 0;
    commands::HandleCounter handles;
    CommandContext context{.handles = handles, .events = nullptr};
    const auto route = host.router.route(main_window_caller(), "window.title");
    // Calls run_route directly because the callback has to count deliveries; a helper returning a
    // single outcome could not show a second one.
    run_route(route, "window.title", Json::object(), main_window_caller(), context,
              [&replies](const CallOutcome& outcome) {
                  ++replies;
                  EXPECT_EQ(outcome.value(), "first");
              });
    EXPECT_EQ(replies, 1);
}

// The exactly-once wrapper around a reply once referred to locals of the
// function that ran the operation, so an operation that answered later (a
// dialog, a launch of the default handler) crashed the host.
TEST(Router, AnOperationMayKeepItsReplyAndAnswerLater) {
    HostBridge host;
    Reply kept;
    // The operation only copies its reply and returns. The copy must therefore carry the
    // answered-once state with it, since both later calls go through the copy.
    host.router.add_operation(
        "dialog.message",
        Operation{.affinity = Affinity::main_thread,
                  .run = [&kept](const Json& /*arguments*/, const Caller& /*caller*/,
                                 const Reply& reply) { kept = reply; }});
    std::vector<std::string> answers;
    commands::HandleCounter handles;
    CommandContext context{.handles = handles, .events = nullptr};
    run_route(host.router.route(main_window_caller(), "dialog.message"), "dialog.message",
              Json::object(), main_window_caller(), context,
              [&answers](const CallOutcome& outcome) { answers.push_back(describe(outcome)); });
    ASSERT_TRUE(kept);
    // No answer may be made up when an operation returns while its reply is still held.
    EXPECT_TRUE(answers.empty());
    kept(Json("Ok"));
    kept(Json("again"));
    EXPECT_EQ(answers, std::vector<std::string>{R"(value:"Ok")"});
}

// A host command that answers later: it keeps its reply, or drops it.
struct HoldArguments {
    bool keep = false;
    // Ties the JSON key to the member that receives it, which is how the decoder can name `keep`
    // in its error text.
    static constexpr auto fields() { return std::tuple{field("keep", &HoldArguments::keep)}; }
};

// Lives at namespace scope because hold_reply is passed as a template argument and so cannot
// capture anything. A test that fills it must empty it again, as a later one expects it to be
// empty.
std::optional<CommandReply> held_reply;

// Takes the reply by value, so when `keep` is false the reply is destroyed as the handler returns,
// and that destruction is what produces the failure answer.
void hold_reply(const HoldArguments& arguments, CommandContext& /*context*/, CommandReply reply) {
    if (arguments.keep) {
        held_reply.emplace(std::move(reply));
    }
}

constexpr std::array deferred_table = {deferred_command<HoldArguments, hold_reply>("hold")};

struct DeferredRun {
    std::vector<std::string> answers;
    bool answered_before_return = false;
};

DeferredRun run_deferred(std::string_view body) {
    HostBridge host;
    host.router.install_host_commands(deferred_table);
    DeferredRun run;
    CommandContext context{.handles = host.handles, .events = nullptr};
    // std::get throws if the body is refused at this stage, so bodies must be well-formed JSON. A
    // value of the wrong type still passes here and fails only when it is decoded into
    // HoldArguments.
    const auto arguments = std::get<Json>(parse_arguments(body, "hold"));
    run_route(host.router.route(main_window_caller(), "hold"), "hold", arguments,
              main_window_caller(), context,
              [&run](const CallOutcome& outcome) { run.answers.push_back(describe(outcome)); });
    // Recorded before returning, to tell an answer given during run_route from one that comes
    // afterwards.
    run.answered_before_return = !run.answers.empty();
    return run;
}

TEST(Router, ADeferredCommandAnswersOnceThroughItsReplyAfterItsHandlerReturned) {
    auto kept = run_deferred(R"({"keep":true})");
    EXPECT_FALSE(kept.answered_before_return);
    ASSERT_TRUE(held_reply.has_value());
    // Moving the reply moves the duty to answer: the moved-from one is silent.
    auto moved = std::move(*held_reply);
    // Destroying an unanswered reply normally reports a failure, so this also checks that the
    // moved-from one no longer does.
    held_reply.reset();
    std::move(moved)(Json("later"));
    EXPECT_EQ(kept.answers, std::vector<std::string>{R"(value:"later")"});
}

// A deferred handler that lets go of its reply without answering would leave
// the page's call waiting forever; the reply answers for it instead.
TEST(Router, ADeferredCommandThatDropsItsReplyOrCannotDecodeItsArgumentsStillAnswers) {
    struct Case {
        std::string_view body;
        std::string answer;
    };
    for (const auto& [body, answer] : {
             Case{R"({"keep":false})", "failed:internal error: `hold` ended without replying"},
             Case{R"({"keep":"yes"})",
                  "invalid-arguments:invalid args `keep` for command `hold`: invalid type: "
                  "string \"yes\", expected a boolean"},
         }) {
        const auto run = run_deferred(body);
        EXPECT_TRUE(run.answered_before_return) << body;
        EXPECT_EQ(run.answers, std::vector<std::string>{answer}) << body;
    }
    // Neither case may leave a reply behind: the first lets it go, and the second fails to decode
    // before the handler could store it.
    EXPECT_FALSE(held_reply.has_value());
}

}  // namespace
}  // namespace orvel::command_bridge
