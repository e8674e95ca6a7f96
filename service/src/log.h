#pragma once

#include <string_view>

namespace orvel::service {

// Writes one line to standard error with a UTC time stamp. Callers never pass
// cookies, passwords or tokens here: the log is readable by whoever runs the
// service.
void log_line(std::string_view text);

}  // namespace orvel::service
