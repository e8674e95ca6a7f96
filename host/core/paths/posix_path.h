#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel::paths {

// Lexical path operations on '/'-separated paths, as the page's path group
// exposes them. None touches the file system.

bool is_absolute(std::string_view path);

// Collapses "." and ".." and repeated separators; keeps a trailing separator.
// An empty path is ".". A ".." above the root of an absolute path is dropped.
std::string normalize(std::string_view path);

// Joins the non-empty pieces with '/' and normalises the result.
std::string join(std::span<const std::string> pieces);

// Joins the pieces right to left until the result is absolute, starting from
// `working_directory`, and normalises it without a trailing separator.
std::string resolve(std::span<const std::string> pieces, std::string_view working_directory);

// The last component; with `extension`, that suffix removed when it is a
// proper suffix of the component.
std::string basename(std::string_view path, std::optional<std::string_view> extension);

// Everything before the last component ("." when there is none, "/" at the root).
std::string dirname(std::string_view path);

// The last component's extension from its last '.', or "" when it has none
// (a leading dot starts no extension).
std::string extname(std::string_view path);

// The lexically normalised form of an absolute path without a trailing
// separator, or nothing for a relative path.
std::optional<std::string> normalized_absolute(std::string_view path);

}  // namespace orvel::paths
