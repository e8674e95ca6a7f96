#pragma once

#include <span>

#include "command_bridge/command_table.h"

namespace orvel::commands {

// The host command table: every command the page may call by its plain name.
std::span<const command_bridge::CommandEntry> host_commands();

}  // namespace orvel::commands
