#pragma once

#include <span>

#include "bridge/command_table.hpp"

namespace orvel::commands {

// The host command table: every command the page may call by its plain name.
std::span<const bridge::CommandEntry> host_commands();

}  // namespace orvel::commands
