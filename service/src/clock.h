#pragma once

#include <cstdint>
#include <string>

namespace orvel::service {

// Milliseconds since the Unix epoch, the unit every stored time uses.
std::int64_t now_ms();

// "2024-05-01T12:00:00.123Z".
std::string format_iso_time(std::int64_t milliseconds);

// "2024-05-01", the UTC calendar day of a time.
std::string format_iso_day(std::int64_t milliseconds);

}  // namespace orvel::service
