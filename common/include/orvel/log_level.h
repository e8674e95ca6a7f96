#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel::logging {

// Ordered from the most verbose to the most severe; a filter's `Off` passes nothing.
enum class Level : std::uint8_t { trace, debug, info, warn, error, off };

// Five characters wide, so targets line up in the log.
std::string_view level_label(Level level);

// Level names in any letter case, or a digit 0 to 5 (off, error, warn, info,
// debug, trace); the empty text means error. Anything else is no level.
std::optional<Level> parse_level(std::string_view text);

}  // namespace orvel::logging
