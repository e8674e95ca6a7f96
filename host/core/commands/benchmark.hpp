#pragma once

// Commands that exist only in the benchmark build (ORVEL_BRIDGE_BENCHMARK),
// never in the app that users run: a clock, a source of many events and a
// command that holds a worker for a while.
#ifdef ORVEL_BRIDGE_BENCHMARK

#include <cstdint>
#include <string>

#include "bridge/command_table.hpp"

namespace orvel::commands {

struct EmitEventsArguments {
    std::string event;
    std::uint32_t count = 0;
    static constexpr auto fields() {
        return std::tuple{bridge::field("event", &EmitEventsArguments::event),
                          bridge::field("count", &EmitEventsArguments::count)};
    }
};

struct SleepArguments {
    std::uint32_t milliseconds = 0;
    static constexpr auto fields() {
        return std::tuple{bridge::field("milliseconds", &SleepArguments::milliseconds)};
    }
};

// The host's monotonic clock in microseconds, read on the worker that runs
// the call: the gaps between sequential calls are their round trips.
Result<bridge::Json> benchmark_now(const bridge::NoArguments& arguments,
                                   bridge::CommandContext& context);
Result<bridge::Json> benchmark_emit_events(const EmitEventsArguments& arguments,
                                           bridge::CommandContext& context);
Result<bridge::Json> benchmark_sleep(const SleepArguments& arguments,
                                     bridge::CommandContext& context);

}  // namespace orvel::commands

#endif
