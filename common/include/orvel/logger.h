#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "orvel/log_filter.h"
#include "orvel/log_level.h"
#include "orvel/result.h"

namespace orvel::logging {

enum class Colours { on, off };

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

// How a program's sink filters and draws its lines, from ORVEL_LOG and
// NO_COLOR. Read once at start-up, before any thread starts (see
// environment.h). Without ORVEL_LOG the program's own default applies: the
// host passes only errors, the service and the bridge daemon everything from
// info up.
struct LogSettings {
    LogFilter filter;
    Colours colours;
};
LogSettings log_settings_from_environment(std::string_view default_filter);

// Write to standard output and to standard error, one flushed line at a time.
Logger::Writer standard_output_writer();
Logger::Writer standard_error_writer();

// Makes `logger` the process-wide sink. A second installation fails with
// "Unable to install global subscriber"; the first one stays.
common::Result<common::Unit> install_global_logger(Logger& logger);

// Installs, once per process, a sink that writes to standard error with the
// settings from the environment (see log_settings_from_environment). The
// service and the bridge daemon call it first thing in main.
common::Result<common::Unit> install_standard_error_logger(std::string_view default_filter);

// Events before a sink is installed are dropped.
bool log_enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string_view message);

namespace testing {
// Lets a test binary swap sinks between cases; never used by the programs themselves.
void uninstall_global_logger();
}  // namespace testing

}  // namespace orvel::logging
