#pragma once

#include <cstdint>
#include <string_view>

#include "result.h"

namespace orvel::startup {

// When the kernel started a process, in clock ticks since boot: the 22nd field
// of /proc/<pid>/stat. The second field is the program's name in parentheses,
// and that name may itself hold spaces and parentheses, so the fields are
// counted from the last closing parenthesis.
Result<std::uint64_t> start_ticks_from_stat(std::string_view stat_text);

}  // namespace orvel::startup
