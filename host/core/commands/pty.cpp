/*
 * Stands in for agent terminals: spawning takes a number from the handle source in the command
 * context and returns it, and the other commands log their arguments and answer null. Nothing
 * records which handles were issued, so the calls need no particular order. Spawn and kill log at
 * Info, while input and resize, which can be frequent, log at Debug.
 */
#include "commands/pty.hpp"

#include <fmt/format.h>

#include "commands/log_targets.hpp"
#include "commands/records.hpp"
#include "orvel/logger.h"

namespace orvel::commands {

Result<bridge::Json> spawn_agent_terminal(const SpawnTerminalArguments& arguments,
                                          bridge::CommandContext& context) {
    // Taken outside the log check, so a handle is used up and returned whether or not Info logging
    // is on.
    const auto handle = context.handles.take();
    if (logging::log_enabled(logging::Level::Info, pty_log_target)) {
        logging::log(
            logging::Level::Info, pty_log_target,
            fmt::format("Spawn PTY stub for agent: {}, handle: {}", arguments.agent_id, handle));
    }
    // The reply is an object with one member, so handle 3 is returned as {"id": 3}, not as a bare
    // number.
    return to_json(TerminalHandleRecord{.id = handle});
}

// The input may be anything the user typed, passwords included: only its
// length in bytes is ever written to the log.
Result<bridge::Json> send_pty_input(const TerminalInputArguments& arguments,
                                    bridge::CommandContext& /*context*/) {
    // Asking first avoids formatting a message for each piece of input when Debug is off.
    if (logging::log_enabled(logging::Level::Debug, pty_log_target)) {
        logging::log(logging::Level::Debug, pty_log_target,
                     fmt::format("PTY input stub handle={} len={}", arguments.handle_id,
                                 arguments.data.size()));
    }
    return bridge::Json(nullptr);
}

Result<bridge::Json> resize_pty(const TerminalResizeArguments& arguments,
                                bridge::CommandContext& /*context*/) {
    // Columns come first in the message: 80 columns and 24 rows are logged as 80x24. Zero sizes
    // are accepted too.
    if (logging::log_enabled(logging::Level::Debug, pty_log_target)) {
        logging::log(logging::Level::Debug, pty_log_target,
                     fmt::format("Resize PTY stub handle={} {}x{}", arguments.handle_id,
                                 arguments.cols, arguments.rows));
    }
    return bridge::Json(nullptr);
}

Result<bridge::Json> kill_pty(const TerminalHandleArguments& arguments,
                              bridge::CommandContext& /*context*/) {
    if (logging::log_enabled(logging::Level::Info, pty_log_target)) {
        logging::log(logging::Level::Info, pty_log_target,
                     fmt::format("Kill PTY stub handle={}", arguments.handle_id));
    }
    // Killing the same handle twice gives the same answer both times.
    return bridge::Json(nullptr);
}

}  // namespace orvel::commands
