#include "transport/call_dispatcher.h"

#include <malloc.h>

#include <memory>

#include "command_bridge/argument_limits.h"
#include "system/main_thread.h"

namespace orvel::platform {

namespace {

struct AcceptedCall {
    IncomingCall call;
    command_bridge::Route route;
};

// The reply hands the finish function, and whatever it owns (the web
// engine's request), over to the main thread, so none of it is ever
// released on a worker.
command_bridge::Reply reply_on_main_thread(const std::shared_ptr<AcceptedCall>& accepted) {
    return [accepted](command_bridge::CallOutcome outcome) {
        run_on_main_thread([finish = std::move(accepted->call.finish),
                            outcome = std::move(outcome)] { finish(outcome); });
    };
}

void run_accepted(command_bridge::CommandContext& context,
                  const std::shared_ptr<AcceptedCall>& accepted) {
    const auto reply = reply_on_main_thread(accepted);
    auto arguments =
        command_bridge::parse_arguments(accepted->call.read_body(), accepted->call.name);
    if (const auto* refused = std::get_if<command_bridge::CallError>(&arguments)) {
        reply(*refused);
        return;
    }
    // A host command that answers later starts on the main thread, like the
    // operations that touch the toolkit: it must not block, and its work
    // (a key test's keychain read and request) then runs on the main loop
    // without holding a worker.
    const auto* operation = std::get_if<command_bridge::OperationRoute>(&accepted->route);
    const auto* command = std::get_if<command_bridge::HostCommandRoute>(&accepted->route);
    const bool on_main_thread =
        (operation != nullptr &&
         operation->operation->affinity == command_bridge::Affinity::main_thread) ||
        (command != nullptr && command->command->start != nullptr);
    if (on_main_thread) {
        run_on_main_thread(
            [&context, accepted, reply, parsed = std::move(std::get<Json>(arguments))] {
                command_bridge::run_route(accepted->route, accepted->call.name, parsed,
                                          accepted->call.caller, context, reply);
            });
        return;
    }
    command_bridge::run_route(accepted->route, accepted->call.name, std::get<Json>(arguments),
                              accepted->call.caller, context, reply);
}

}  // namespace

CallDispatcher::CallDispatcher(command_bridge::Router& router,
                               command_bridge::CommandContext& context, WorkerPool& workers)
    : m_router(router), m_context(context), m_workers(workers) {}

void CallDispatcher::dispatch(IncomingCall call) {
    auto route = m_router.route(call.caller, call.name);
    if (const auto* refused = std::get_if<command_bridge::CallError>(&route)) {
        call.finish(*refused);
        return;
    }
    if (auto oversized = command_bridge::refuse_oversized_arguments(call.name, call.body_size)) {
        call.finish(*oversized);
        return;
    }
    const bool large = call.body_size >= command_bridge::large_arguments;
    auto accepted = std::make_shared<AcceptedCall>(
        AcceptedCall{.call = std::move(call), .route = std::move(route)});
    m_workers.run([this, accepted, large] {
        run_accepted(m_context, accepted);
        if (large) {
            // The body, its parsed arguments and the command's own copies are
            // freed by now, but the allocator keeps freed memory for reuse: a
            // single large call would leave the host that much larger.
            ::malloc_trim(0);
        }
    });
}

}  // namespace orvel::platform
