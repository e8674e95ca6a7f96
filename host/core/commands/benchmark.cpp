/*
 * Gives the benchmark build commands that measure the bridge itself: read a clock, flood the page
 * with events, or hold the calling thread. They share no state, and only the event source uses the
 * context.
 */
#include "commands/benchmark.h"

#ifdef ORVEL_BRIDGE_BENCHMARK

#include <chrono>
#include <thread>

#include "command_bridge/event_hub.h"

namespace orvel::commands {

Result<Json> benchmark_now(const command_bridge::NoArguments& /*arguments*/,
                           command_bridge::CommandContext& /*context*/) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return Json(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

Result<Json> benchmark_emit_events(const EmitEventsArguments& arguments,
                                   command_bridge::CommandContext& context) {
    // The hub pointer is optional in the context and null by default.
    if (context.events == nullptr) {
        return make_error("no event hub");
    }
    for (std::uint32_t index = 0; index < arguments.count; ++index) {
        // The first failed emit ends the call with its error, though events already sent stay
        // sent. A count of 3 sends indexes 0, 1 and 2.
        ORVEL_TRY(context.events->emit(arguments.event, Json{{"index", index}}));
    }
    return Json(arguments.count);
}

Result<Json> benchmark_sleep(const SleepArguments& arguments,
                             command_bridge::CommandContext& /*context*/) {
    std::this_thread::sleep_for(std::chrono::milliseconds(arguments.milliseconds));
    return Json(nullptr);
}

}  // namespace orvel::commands

#endif
