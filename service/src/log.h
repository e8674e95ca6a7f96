#pragma once

#include "result.h"

namespace orvel::service {

// The service logs through the sink it shares with the host and the bridge
// daemon: "2026-04-19T10:00:00.123456Z  INFO orvel_service::http: GET / 200
// 0.4ms" on standard error, every value escaped by the sink, under the
// targets of log_targets.h.
//
// Installs the sink, filtered by ORVEL_LOG (everything from info up when it is
// not set) and coloured when standard error is a terminal and NO_COLOR is not
// set. Called once, at the start of main, before any thread starts.
Status install_log_sink();

}  // namespace orvel::service
