#pragma once

#include <cstddef>
#include <string_view>

namespace orvel::common {

// True when `text` opens more than `limit` arrays or objects inside one
// another; brackets inside strings do not count. JSON libraries that parse
// without recursion still copy, print and compare a value once per level, so
// a deeply nested document overflows a thread's stack long after it was
// accepted: the depth is counted on the text, before anything is parsed.
bool nests_deeper_than(std::string_view text, std::size_t limit);

}  // namespace orvel::common
