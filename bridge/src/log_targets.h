#pragma once

#include "orvel/log_target.h"

namespace orvel::bridge {

// Every log target of the bridge daemon, in one place. Nothing logged through
// them ever carries the bridge's secret.
inline constexpr logging::LogTarget daemon_log{"orvel_bridge::daemon"};

}  // namespace orvel::bridge
