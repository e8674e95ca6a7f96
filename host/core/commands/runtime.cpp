/*
 * Gives the same canned runtime answers through the bridge types: a constant status, and a restart
 * that writes one log line and changes nothing.
 */
#include "commands/runtime.hpp"

#include "commands/log_targets.hpp"
#include "commands/records.hpp"
#include "orvel/logger.h"

namespace orvel::commands {

Result<bridge::Json> get_runtime_status(const bridge::NoArguments& /*arguments*/,
                                        bridge::CommandContext& /*context*/) {
    // Version, pid and uptime are present, so they are written as values rather than null. The
    // uptime stays at 127 on repeated calls.
    return to_json(RuntimeStatusRecord{.running = true,
                                       .port = 8765,
                                       .healthy = true,
                                       .version = "1.0.0-dev.1",
                                       .pid = 12345,
                                       .uptime_secs = 127});
}

Result<bridge::Json> restart_runtime(const bridge::NoArguments& /*arguments*/,
                                     bridge::CommandContext& /*context*/) {
    // The text is a constant with nothing to format, so it is logged without first asking whether
    // the level is enabled.
    logging::log(logging::Level::Info, runtime_log_target, "Restart runtime stub called");
    return bridge::Json(nullptr);
}

}  // namespace orvel::commands
