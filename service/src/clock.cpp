/*
 * Reads the wall clock and writes times as UTC text, using calendar arithmetic alone, so the
 * machine's time zone has no effect.
 */
#include "clock.h"

#include <chrono>
#include <cstdio>

namespace orvel::service {

// The wall clock can be set back, so a later call may return a smaller value.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

std::chrono::year_month_day civil_day(std::int64_t milliseconds) {
    const auto point =
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(milliseconds));
    // floor rounds towards the past: -1 ms falls on 1969-12-31, where truncation would give
    // 1970-01-01.
    return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(point));
}

}  // namespace

std::string format_iso_time(std::int64_t milliseconds) {
    const auto point =
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(milliseconds));
    const auto day_start = std::chrono::floor<std::chrono::days>(point);
    const std::chrono::year_month_day day(day_start);
    // Because the day was floored, the remainder is never negative. For 1714564800123 the day is
    // 2024-05-01 and the remainder 43200123 ms, which prints as 12:00:00.123.
    const std::chrono::hh_mm_ss time_of_day(point - day_start);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()), static_cast<int>(time_of_day.hours().count()),
                  static_cast<int>(time_of_day.minutes().count()),
                  static_cast<int>(time_of_day.seconds().count()),
                  static_cast<int>(time_of_day.subseconds().count()));
    return buffer;
}

std::string format_iso_day(std::int64_t milliseconds) {
    const auto day = civil_day(milliseconds);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buffer;
}

}  // namespace orvel::service
