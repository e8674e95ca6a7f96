#include "commands/benchmark.hpp"

#ifdef ORVEL_BRIDGE_BENCHMARK

#include <chrono>
#include <thread>

#include "bridge/event_hub.hpp"

namespace orvel::commands {

Result<bridge::Json> benchmark_now(const bridge::NoArguments& /*arguments*/,
                                   bridge::CommandContext& /*context*/) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return bridge::Json(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

Result<bridge::Json> benchmark_emit_events(const EmitEventsArguments& arguments,
                                           bridge::CommandContext& context) {
    if (context.events == nullptr) {
        return make_error("no event hub");
    }
    for (std::uint32_t index = 0; index < arguments.count; ++index) {
        ORVEL_TRY(context.events->emit(arguments.event, bridge::Json{{"index", index}}));
    }
    return bridge::Json(arguments.count);
}

Result<bridge::Json> benchmark_sleep(const SleepArguments& arguments,
                                     bridge::CommandContext& /*context*/) {
    std::this_thread::sleep_for(std::chrono::milliseconds(arguments.milliseconds));
    return bridge::Json(nullptr);
}

}  // namespace orvel::commands

#endif
