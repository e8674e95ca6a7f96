#pragma once

#include <string_view>

namespace orvel::bridge {

// One time-stamped line on standard error. Never given the bridge's secret.
void log_line(std::string_view text);

}  // namespace orvel::bridge
