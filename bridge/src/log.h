#pragma once

#include "result.h"

namespace orvel::bridge {

// The bridge daemon logs through the sink it shares with the host and the
// service: "2026-04-19T10:00:00.123456Z  INFO orvel_bridge::daemon: connected
// to the service" on standard error, every value escaped by the sink, so a
// value from outside can never start a line of its own, under the targets of
// log_targets.h.
//
// Installs the sink, filtered by ORVEL_LOG (everything from info up when it is
// not set) and coloured unless NO_COLOR is set. Called once, at the start of
// main, before any thread starts.
Status install_log_sink();

}  // namespace orvel::bridge
