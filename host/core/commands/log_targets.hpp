#pragma once

#include <string_view>

namespace orvel::commands {

// Log targets are the host library's fixed module paths, whatever the C++
// namespaces are, so log filters written for the host keep working.
inline constexpr std::string_view packs_log_target = "orvel_ai_desktop_lib::commands::packs";
inline constexpr std::string_view pty_log_target = "orvel_ai_desktop_lib::commands::pty";
inline constexpr std::string_view vault_log_target = "orvel_ai_desktop_lib::commands::vault";
inline constexpr std::string_view runtime_log_target = "orvel_ai_desktop_lib::commands::runtime";

}  // namespace orvel::commands
