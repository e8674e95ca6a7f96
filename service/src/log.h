#pragma once

#include <string_view>

#include "orvel/logger.h"
#include "result.h"

namespace orvel::service {

// The service logs through the sink it shares with the host and the bridge
// daemon: "2026-04-19T10:00:00.123456Z  INFO orvel_service::http: GET / 200
// 0.4ms" on standard error, every value escaped by the sink. Each part of the
// service has its own target, so ORVEL_LOG can pick them out (for example
// "warn,orvel_service::http=info"). Callers never pass cookies, passwords or
// tokens: the log is readable by whoever runs the service.
inline constexpr std::string_view main_log_target = "orvel_service::main";
inline constexpr std::string_view http_log_target = "orvel_service::http";
inline constexpr std::string_view runs_log_target = "orvel_service::runs";
inline constexpr std::string_view bridges_log_target = "orvel_service::bridges";

// Installs the sink, filtered by ORVEL_LOG (everything from info up when it is
// not set) and coloured when standard error is a terminal and NO_COLOR is not
// set. Called once, at the start of main, before any thread starts.
Result<Unit> install_log_sink();

}  // namespace orvel::service
