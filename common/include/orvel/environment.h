#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::common {

// The value of the environment variable `name`, or nothing when it is not
// set (a variable set to the empty text is the empty text).
//
// The environment is not safe to read while another thread may change it, so
// each program reads what it needs here during start-up, before it starts any
// thread, and passes the values on.
std::optional<std::string> environment_value(std::string_view name);

}  // namespace orvel::common
