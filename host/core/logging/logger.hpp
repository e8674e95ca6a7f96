#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "logging/log_filter.hpp"
#include "logging/log_level.hpp"
#include "result.hpp"

namespace orvel::logging {

enum class Colours { On, Off };

// Colours are on unless NO_COLOR holds a non-empty value.
Colours colours_from_no_color(const char* no_color_value);

struct LogEvent {
    Level level;
    std::string_view target;
    std::string_view message;
    std::chrono::system_clock::time_point time;
};

// "2026-04-19T10:00:00.123456Z  INFO target: message", with the level and
// target coloured when asked.
std::string format_log_line(const LogEvent& event, Colours colours);

// One sink for the whole process: filters events, formats them and hands the
// line (newline included) to its writer, one line at a time across threads.
class Logger {
  public:
    using Writer = std::function<void(std::string_view line)>;

    Logger(LogFilter filter, Colours colours, Writer writer);

    [[nodiscard]] bool enabled(Level level, std::string_view target) const;
    void log(Level level, std::string_view target, std::string_view message);

  private:
    LogFilter m_filter;
    Colours m_colours;
    Writer m_writer;
    std::mutex m_mutex;
};

// Writes to standard output.
Logger::Writer standard_output_writer();

// Makes `logger` the process-wide sink. A second installation fails with
// "Unable to install global subscriber"; the first one stays.
Status install_global_logger(Logger& logger);

// Events before a sink is installed are dropped.
bool log_enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string_view message);

namespace testing {
// Lets a test binary swap sinks between cases; never used by the host itself.
void uninstall_global_logger();
}  // namespace testing

}  // namespace orvel::logging
