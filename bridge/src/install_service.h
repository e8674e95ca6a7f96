#pragma once

#include <string>

#include "credentials.h"
#include "result.h"

namespace orvel::bridge {

// The user unit installed with the package; it runs `orvel bridge start`.
inline constexpr const char* bridge_unit_name = "orvel-bridge.service";

// Enables the bridge's user unit and starts it now, through
// `systemctl --user enable --now`, once this machine's bridge is enrolled.
// Says what it did; a refusal or systemctl's failure is the error, with
// systemctl's own message.
Result<std::string> install_service(const Environment& environment);

// `orvel bridge install-service`: prints the outcome; its exit status.
int install_service_command();

}  // namespace orvel::bridge
