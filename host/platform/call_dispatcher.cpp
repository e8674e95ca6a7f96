#include "platform/call_dispatcher.hpp"

#include <memory>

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
    auto accepted = std::make_shared<AcceptedCall>(
        AcceptedCall{.call = std::move(call), .route = std::move(route)});
    m_workers.run([this, accepted] {
        const auto reply = reply_on_main_thread(accepted);
        auto arguments = bridge::parse_arguments(accepted->call.read_body(), accepted->call.name);
        if (const auto* refused = std::get_if<bridge::CallError>(&arguments)) {
            reply(*refused);
            return;
        }
        const auto* operation = std::get_if<bridge::OperationRoute>(&accepted->route);
        if (operation != nullptr &&
            operation->operation->affinity == bridge::Affinity::MainThread) {
            run_on_main_thread(
                [this, accepted, reply, parsed = std::move(std::get<bridge::Json>(arguments))] {
                    bridge::run_route(accepted->route, accepted->call.name, parsed,
                                      accepted->call.caller, m_context, reply);
                });
            return;
        }
        bridge::run_route(accepted->route, accepted->call.name, std::get<bridge::Json>(arguments),
                          accepted->call.caller, m_context, reply);
    });
}

}  // namespace orvel::platform
