#include "commands/placeholders/pty.h"

#include "base/log_targets.h"
#include "commands/placeholders/records.h"

namespace orvel::commands {

Result<Json> spawn_agent_terminal(const SpawnTerminalArguments& arguments,
                                  command_bridge::CommandContext& context) {
    const auto handle = context.handles.take();
    pty_log.info("Spawn PTY stub for agent: {}, handle: {}", arguments.agent_id, handle);
    return to_json(TerminalHandleRecord{.id = handle});
}

// The input may be anything the user typed, passwords included: only its
// length in bytes is ever written to the log.
Result<Json> send_pty_input(const TerminalInputArguments& arguments,
                            command_bridge::CommandContext& /*context*/) {
    pty_log.debug("PTY input stub handle={} len={}", arguments.handle_id, arguments.data.size());
    return Json(nullptr);
}

Result<Json> resize_pty(const TerminalResizeArguments& arguments,
                        command_bridge::CommandContext& /*context*/) {
    pty_log.debug("Resize PTY stub handle={} {}x{}", arguments.handle_id, arguments.cols,
                  arguments.rows);
    return Json(nullptr);
}

Result<Json> kill_pty(const TerminalHandleArguments& arguments,
                      command_bridge::CommandContext& /*context*/) {
    pty_log.info("Kill PTY stub handle={}", arguments.handle_id);
    return Json(nullptr);
}

}  // namespace orvel::commands
