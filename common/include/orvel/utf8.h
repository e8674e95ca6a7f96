#pragma once

#include <cstddef>
#include <string_view>

namespace orvel::common {

// The length of the well-formed UTF-8 character at the start of `text`, or 0
// when there is none: no overlong forms, no UTF-16 surrogates, nothing above
// U+10FFFF, and no character cut short by the end of `text`. `text` must not
// be empty.
std::size_t utf8_character_length(std::string_view text);

// Whether the whole of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace orvel::common
