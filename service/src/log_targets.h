#pragma once

#include "orvel/log_target.h"

namespace orvel::service {

// Every log target of the service, in one place. Each part of the service has
// its own, so ORVEL_LOG can pick them out (for example
// "warn,orvel_service::http=info"). Callers never pass cookies, passwords or
// tokens: the log is readable by whoever runs the service.
inline constexpr logging::LogTarget main_log{"orvel_service::main"};
inline constexpr logging::LogTarget http_log{"orvel_service::http"};
inline constexpr logging::LogTarget runs_log{"orvel_service::runs"};
inline constexpr logging::LogTarget bridges_log{"orvel_service::bridges"};

}  // namespace orvel::service
