#pragma once

#include <string_view>

namespace orvel::permissions {

// The shell facility's acceptance rule for opening a target with the system's
// default handler: the whole target must match
//   ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
// read as an ECMAScript regular expression: `\w` is [A-Za-z0-9_], `.` is any
// character but a line terminator, and letter case counts. So a mailto: or
// tel: target, or an http(s) address, each followed by a word character and
// at least one more character; never a file: address or a bare path.
bool shell_open_target_allowed(std::string_view target);

}  // namespace orvel::permissions
