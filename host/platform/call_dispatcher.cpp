#include "platform/call_dispatcher.hpp"

#include <malloc.h>

#include <memory>

#include "bridge/argument_limits.hpp"
#include "platform/main_thread.hpp"

namespace orvel::platform {

namespace {

struct AcceptedCall {
    IncomingCall call;
    bridge::Route route;
};

// The reply hands the finish function, and whatever it owns (the web
// engine's request), over to the main thread, so none of it is ever
// released on a worker.
bridge::Reply reply_on_main_thread(const std::shared_ptr<AcceptedCall>& accepted) {
    return [accepted](bridge::CallOutcome outcome) {
        run_on_main_thread([finish = std::move(accepted->call.finish),
                            outcome = std::move(outcome)] { finish(outcome); });
    };
}

void run_accepted(bridge::CommandContext& context, const std::shared_ptr<AcceptedCall>& accepted) {
    const auto reply = reply_on_main_thread(accepted);
    auto arguments = bridge::parse_arguments(accepted->call.read_body(), accepted->call.name);
    if (const auto* refused = std::get_if<bridge::CallError>(&arguments)) {
        reply(*refused);
        return;
    }
    // A host command that answers later starts on the main thread, like the
    // operations that touch the toolkit: it must not block, and its work
    // (a key test's keychain read and request) then runs on the main loop
    // without holding a worker.
    const auto* operation = std::get_if<bridge::OperationRoute>(&accepted->route);
    const auto* command = std::get_if<bridge::HostCommandRoute>(&accepted->route);
    const bool on_main_thread =
        (operation != nullptr && operation->operation->affinity == bridge::Affinity::MainThread) ||
        (command != nullptr && command->command->start != nullptr);
    if (on_main_thread) {
        run_on_main_thread(
            [&context, accepted, reply, parsed = std::move(std::get<bridge::Json>(arguments))] {
                bridge::run_route(accepted->route, accepted->call.name, parsed,
                                  accepted->call.caller, context, reply);
            });
        return;
    }
    bridge::run_route(accepted->route, accepted->call.name, std::get<bridge::Json>(arguments),
                      accepted->call.caller, context, reply);
}

}  // namespace

CallDispatcher::CallDispatcher(bridge::Router& router, bridge::CommandContext& context,
                               WorkerPool& workers)
    : m_router(router), m_context(context), m_workers(workers) {}

void CallDispatcher::dispatch(IncomingCall call) {
    auto route = m_router.route(call.caller, call.name);
    if (const auto* refused = std::get_if<bridge::CallError>(&route)) {
        call.finish(*refused);
        return;
    }
    if (auto oversized = bridge::refuse_oversized_arguments(call.name, call.body_size)) {
        call.finish(*oversized);
        return;
    }
    const bool large = call.body_size >= bridge::large_arguments;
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
