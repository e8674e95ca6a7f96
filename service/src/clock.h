#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orvel::service {

// Milliseconds since the Unix epoch, the unit every stored time uses.
std::int64_t now_ms();

// A source of the current time in now_ms's unit, for the parts of the service
// whose tests move time on: now_ms itself in the service.
using TimeSource = std::function<std::int64_t()>;

// "2024-05-01T12:00:00.123Z".
std::string format_iso_time(std::int64_t milliseconds);

// "2024-05-01", the UTC calendar day of a time.
std::string format_iso_day(std::int64_t milliseconds);

}  // namespace orvel::service
