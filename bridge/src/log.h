#pragma once

#include <string_view>

namespace orvel::bridge {

// One time-stamped line on standard error. The text is escaped as
// common::append_log_text does (line breaks, other control characters and
// backslashes), so a value from outside can never start a line of its own.
// Never given the bridge's secret.
void log_line(std::string_view text);

}  // namespace orvel::bridge
