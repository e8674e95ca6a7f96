/*
 * Answers the runtime commands with a fixed status and a logged no-op, using neither the arguments
 * nor the context.
 */
#include "commands/placeholders/runtime.h"

#include "base/log_targets.h"
#include "commands/placeholders/records.h"

namespace orvel::commands {

Result<Json> get_runtime_status(const command_bridge::NoArguments& /*arguments*/,
                                command_bridge::CommandContext& /*context*/) {
    // All the optional members are set, so this reply contains no null. A restart does not change
    // the pid or the uptime reported here.
    return to_json(RuntimeStatusRecord{.running = true,
                                       .port = 8765,
                                       .healthy = true,
                                       .version = "1.0.0-dev.1",
                                       .pid = 12345,
                                       .uptime_secs = 127});
}

Result<Json> restart_runtime(const command_bridge::NoArguments& /*arguments*/,
                             command_bridge::CommandContext& /*context*/) {
    runtime_log.info("Restart runtime stub called");
    // A JSON null is a successful result with nothing to return.
    return Json(nullptr);
}

}  // namespace orvel::commands
