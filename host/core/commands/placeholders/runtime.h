#pragma once

#include "commands/command_context.h"

namespace orvel::commands {

// The local agent runtime. Placeholders: the status is fixed and nothing is
// restarted.

Result<Json> get_runtime_status(const command_bridge::NoArguments& arguments,
                                command_bridge::CommandContext& context);
Result<Json> restart_runtime(const command_bridge::NoArguments& arguments,
                             command_bridge::CommandContext& context);

}  // namespace orvel::commands
