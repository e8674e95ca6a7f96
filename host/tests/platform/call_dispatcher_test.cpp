/*
 * Drives a dispatcher with a real router and a pool of four workers, and checks what each call
 * answers and on which thread its stages ran. The fixture plays the main thread: it owns the
 * default main context, and answers that come by way of a worker arrive when a test runs the main
 * loop. A call that gets past the first checks has its body read on a worker, runs there or on the
 * main thread according to its operation's affinity, and finishes on the main thread. A refused
 * call finishes before dispatch returns. The callbacks record all this in entries that the test
 * reads once they are marked finished.
 */
#include "transport/call_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_context.h"
#include "commands/host_commands.h"
#include "main_loop.h"
#include "permissions/permission_set.h"

namespace orvel::platform {
namespace {

using command_bridge::Affinity;
using testing_support::run_main_loop_until;

// The default caller. The refusal test copies it and changes origin and content to get one that
// the permission check turns away.
Caller main_window() {
    return Caller{.window_label = "main",
                  .web_view_label = "main",
                  .origin = "orvel://localhost",
                  .content = ContentOrigin::local};
}

// What became of one call: its outcome and the threads that handled it.
struct Observed {
    // Stored last by the finish callback. The store is atomic, so a thread that sees true also
    // sees the plain fields written before it.
    std::atomic<bool> finished{false};
    std::thread::id finished_on;
    // Keeps its default value, which equals no running thread's id, for a call whose body was
    // never read.
    std::thread::id body_read_on;
    std::string outcome;
};

// Members are built in declaration order, so the router, context and pool must stay above the
// dispatcher that is built from them. The callbacks refer to the records declared below the pool,
// which are destroyed before it, so a test waits for its calls to finish before it ends.
struct Dispatching : ::testing::Test {
    Dispatching() {
        // Claim the default context for this thread, as the event loop does
        // for the main thread, so hand-offs to it wait for this thread.
        g_main_context_acquire(g_main_context_default());
        router.install_host_commands(commands::host_commands());
    }
    Dispatching(const Dispatching&) = delete;
    Dispatching& operator=(const Dispatching&) = delete;
    Dispatching(Dispatching&&) = delete;
    Dispatching& operator=(Dispatching&&) = delete;
    ~Dispatching() override { g_main_context_release(g_main_context_default()); }

    // Starts a call and returns its record, which may still be unfinished. The record lives in a
    // deque because adding at the end leaves references to earlier elements valid; a vector could
    // move them while callbacks still point there.
    Observed& call(const std::string& name, std::string body, Caller caller = main_window()) {
        auto& observed = this->observed.emplace_back();
        // Taken before the closure below moves the body away.
        const auto size = body.size();
        dispatcher.dispatch(
            IncomingCall{.caller = std::move(caller),
                         .name = name,
                         .body_size = size,
                         .read_body =
                             [&observed, body = std::move(body)] {
                                 observed.body_read_on = std::this_thread::get_id();
                                 // The closure is not mutable, so this returns a copy and keeps
                                 // the captured body.
                                 return body;
                             },
                         .finish =
                             [&observed](const command_bridge::CallOutcome& outcome) {
                                 observed.finished_on = std::this_thread::get_id();
                                 // Success becomes JSON text and failure the bare message, so a
                                 // test compares one string in either case: a spawn gives
                                 // {"id":1}, an unknown command its "not found" sentence.
                                 observed.outcome = outcome.ok() ? dump_json(outcome.value())
                                                                 : outcome.error().message;
                                 observed.finished = true;
                             }});
        return observed;
    }

    // Registers an operation that records the thread it ran on.
    void add_recording_operation(const std::string& name, Affinity affinity) {
        router.add_operation(
            name, command_bridge::Operation{
                      .affinity = affinity,
                      .run = [this, name](const Json& /*arguments*/, const Caller& /*caller*/,
                                          const command_bridge::Reply& reply) {
                          // Operations of both affinities write this map, possibly at the same
                          // moment from a worker and the main thread.
                          const std::lock_guard lock(ran_on_mutex);
                          ran_on[name] = std::this_thread::get_id();
                          reply(Json(name));
                      }});
    }

    const std::thread::id main_thread = std::this_thread::get_id();
    commands::HandleCounter handles;
    command_bridge::Router router{permissions::ui_permission_set()};
    command_bridge::CommandContext context{.handles = handles, .events = nullptr};
    WorkerPool workers{4};
    CallDispatcher dispatcher{router, context, workers};
    std::deque<Observed> observed;
    std::mutex ran_on_mutex;
    std::map<std::string, std::thread::id> ran_on;
};

TEST_F(Dispatching, RunsCommandsOnWorkersAndAnswersOnTheMainThread) {
    add_recording_operation("window.title", Affinity::main_thread);
    add_recording_operation("path.basename", Affinity::worker);
    auto& command = call("spawn_agent_terminal", R"({"agentId":"a"})");
    auto& toolkit = call("window.title", "{}");
    auto& worker = call("path.basename", "{}");
    // The answers are delivered on this thread, so it has to run the loop while it waits; simply
    // blocking here would keep them from arriving.
    ASSERT_TRUE(run_main_loop_until(
        [&] { return command.finished && toolkit.finished && worker.finished; }));

    // The first handle that a fresh counter gives out is 1.
    EXPECT_EQ(command.outcome, R"({"id":1})");
    EXPECT_EQ(toolkit.outcome, R"("window.title")");
    // Read without the lock, since the wait above saw all three calls finish and no operation
    // writes the map any more.
    EXPECT_EQ(ran_on["window.title"], main_thread);
    EXPECT_NE(ran_on["path.basename"], main_thread);
    for (const auto* each : {&command, &toolkit, &worker}) {
        EXPECT_EQ(each->finished_on, main_thread);
        // Holds for the toolkit call too: its body is read on a worker before the operation moves
        // to the main thread.
        EXPECT_NE(each->body_read_on, main_thread);
    }
}

TEST_F(Dispatching, AnswersRefusalsAtOnceWithoutReadingTheBody) {
    auto foreign = main_window();
    foreign.origin = "http://127.0.0.1:9";
    foreign.content = ContentOrigin::remote;
    auto& refused = call("spawn_agent_terminal", R"({"agentId":"a"})", foreign);
    auto& unknown = call("no_such_command", "{}");
    // Too large for its command: refused from its size, never copied to a worker.
    auto& oversized = call("pty_spawn", std::string(std::size_t{2} << 20U, ' '));
    // No main loop has run since the calls were made, so these three were answered inside dispatch
    // itself.
    EXPECT_TRUE(refused.finished);
    EXPECT_TRUE(unknown.finished);
    EXPECT_TRUE(oversized.finished);
    EXPECT_EQ(refused.outcome, "Command spawn_agent_terminal not allowed by ACL");
    EXPECT_EQ(unknown.outcome, "Command no_such_command not found");
    EXPECT_EQ(oversized.outcome,
              "invalid args for command `pty_spawn`: the arguments are 2097152 bytes, more than "
              "the 1 MiB this command takes");
    EXPECT_EQ(refused.body_read_on, std::thread::id());
    EXPECT_EQ(oversized.body_read_on, std::thread::id());
    // Still the first id, so the refused spawn used up no handle.
    EXPECT_EQ(handles.peek(), 1U);
}

TEST_F(Dispatching, RefusesABodyThatIsNotJson) {
    auto& broken = call("kill_pty", "{handleId: 1}");
    // load() yields a plain bool; returning the atomic itself would need a copy, which atomics
    // forbid. The loop is needed because this refusal comes after the body was read.
    ASSERT_TRUE(run_main_loop_until([&] { return broken.finished.load(); }));
    EXPECT_EQ(broken.outcome,
              "invalid args for command `kill_pty`: the arguments are not valid JSON");
}

TEST_F(Dispatching, CallsOverlapAndASlowOneHoldsUpNeitherOthersNorTheMainThread) {
    std::promise<void> release;
    // Shared because two operations wait for the same signal.
    auto released = release.get_future().share();
    std::atomic<int> waiting{0};
    router.add_operation(
        "path.join",
        command_bridge::Operation{.affinity = Affinity::worker,
                                  .run = [&](const Json& /*arguments*/, const Caller& /*caller*/,
                                             const command_bridge::Reply& reply) {
                                      // Counted before blocking, so a value of 2 means that both
                                      // operations have been entered and neither has replied.
                                      ++waiting;
                                      released.wait();
                                      reply(Json("slow"));
                                  }});
    add_recording_operation("window.title", Affinity::main_thread);
    auto& first_slow = call("path.join", "{}");
    auto& second_slow = call("path.join", "{}");
    auto& quick = call("get_runtime_status", "{}");
    auto& toolkit = call("window.title", "{}");
    // Both slow calls are inside their operation at once, and meanwhile a
    // command and a toolkit operation complete.
    ASSERT_TRUE(
        run_main_loop_until([&] { return waiting == 2 && quick.finished && toolkit.finished; }));
    EXPECT_FALSE(first_slow.finished);
    EXPECT_FALSE(second_slow.finished);
    // One signal lets both waiting operations go on to reply.
    release.set_value();
    ASSERT_TRUE(run_main_loop_until([&] { return first_slow.finished && second_slow.finished; }));
    EXPECT_EQ(first_slow.outcome, R"("slow")");
}

}  // namespace
}  // namespace orvel::platform
