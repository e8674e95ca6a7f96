#pragma once

#include "orvel/log_target.h"

namespace orvel {

// Every log target of the host, in one place. The names are the host
// library's fixed module paths, whatever the C++ namespaces and folders are,
// so log filters written for the host (and the tests that read its log) keep
// working.
inline constexpr logging::LogTarget bridge_log{"orvel_ai_desktop_lib::bridge"};
inline constexpr logging::LogTarget downloads_log{"orvel_ai_desktop_lib::downloads"};
inline constexpr logging::LogTarget notices_log{"orvel_ai_desktop_lib::notices"};
inline constexpr logging::LogTarget packs_log{"orvel_ai_desktop_lib::commands::packs"};
inline constexpr logging::LogTarget pages_outside_log{"orvel_ai_desktop_lib::pages_outside"};
inline constexpr logging::LogTarget pty_log{"orvel_ai_desktop_lib::commands::pty"};
inline constexpr logging::LogTarget runtime_log{"orvel_ai_desktop_lib::commands::runtime"};
inline constexpr logging::LogTarget startup_log{"orvel_ai_desktop_lib::startup"};
inline constexpr logging::LogTarget vault_log{"orvel_ai_desktop_lib::commands::vault"};

}  // namespace orvel
