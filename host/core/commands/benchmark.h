#pragma once

// Commands that exist only in the benchmark build (ORVEL_BRIDGE_BENCHMARK),
// never in the app that users run: a clock, a source of many events and a
// command that holds a worker for a while.
#ifdef ORVEL_BRIDGE_BENCHMARK

#include <cstdint>
#include <string>

#include "commands/command_context.h"

namespace orvel::commands {

struct EmitEventsArguments {
    std::string event;
    std::uint32_t count = 0;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("event", &EmitEventsArguments::event),
                          command_bridge::field("count", &EmitEventsArguments::count)};
    }
};

struct SleepArguments {
    std::uint32_t milliseconds = 0;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("milliseconds", &SleepArguments::milliseconds)};
    }
};

// The host's monotonic clock in microseconds, read on the worker that runs
// the call: the gaps between sequential calls are their round trips.
Result<Json> benchmark_now(const command_bridge::NoArguments& arguments,
                           command_bridge::CommandContext& context);
Result<Json> benchmark_emit_events(const EmitEventsArguments& arguments,
                                   command_bridge::CommandContext& context);
Result<Json> benchmark_sleep(const SleepArguments& arguments,
                             command_bridge::CommandContext& context);

}  // namespace orvel::commands

#endif
