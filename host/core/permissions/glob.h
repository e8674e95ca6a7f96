#pragma once

#include <string_view>

namespace orvel::permissions {

enum class GlobMode {
    label,  // `*` matches any run of characters, `?` any one character.
    path,   // As label, but `*` and `?` never match '/'; `**` matches across '/'.
};

// Whether the whole of `text` matches `pattern`. There are no character
// classes and no escapes: window labels and granted paths need neither.
bool glob_matches(std::string_view pattern, std::string_view text, GlobMode mode);

}  // namespace orvel::permissions
