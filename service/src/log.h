#pragma once

#include <string_view>

namespace orvel::service {

// Writes one line to standard error with a UTC time stamp. The text is
// escaped as common::append_log_text does (line breaks, other control
// characters and backslashes), so a value from outside can never start a line
// of its own. Callers never pass cookies, passwords or tokens here: the log is
// readable by whoever runs the service.
void log_line(std::string_view text);

}  // namespace orvel::service
