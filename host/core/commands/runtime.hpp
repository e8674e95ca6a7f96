#pragma once

#include "bridge/command_table.hpp"

namespace orvel::commands {

// The local agent runtime. Placeholders: the status is fixed and nothing is
// restarted.

Result<bridge::Json> get_runtime_status(const bridge::NoArguments& arguments,
                                        bridge::CommandContext& context);
Result<bridge::Json> restart_runtime(const bridge::NoArguments& arguments,
                                     bridge::CommandContext& context);

}  // namespace orvel::commands
