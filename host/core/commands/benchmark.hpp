#pragma once

// Commands that exist only in the benchmark build (ORVEL_BRIDGE_BENCHMARK),
// never in the app that users run: a source of many events and a command
// that holds a worker for a while.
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

Result<bridge::Json> benchmark_emit_events(const EmitEventsArguments& arguments,
                                           bridge::CommandContext& context);
Result<bridge::Json> benchmark_sleep(const SleepArguments& arguments,
                                     bridge::CommandContext& context);

}  // namespace orvel::commands

#endif
