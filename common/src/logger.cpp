/*
 * Decides whether a log event is wanted, formats it as one line and hands it to a writer. The free
 * functions log and log_enabled reach the process-wide Logger through one atomic pointer, which is
 * null until an install function sets it. Logger::log checks the filter first, then formats, and
 * takes its mutex only around the writer. The methods here do not change the filter after
 * construction, so enabled reads it without a lock.
 */
#include "orvel/logger.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <utility>

#include "orvel/environment.h"
#include "orvel/log_text.h"

namespace orvel::logging {
namespace {

std::atomic<Logger*> global_logger{nullptr};

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::trace:
            return "\x1b[35m";
        case Level::debug:
            return "\x1b[34m";
        case Level::info:
            return "\x1b[32m";
        case Level::warn:
            return "\x1b[33m";
        case Level::error:
        case Level::off:
            break;
    }
    return "\x1b[31m";
}

std::string format_time(std::chrono::system_clock::time_point time) {
    const auto since_epoch = time.time_since_epoch();
    // Unlike a truncating cast, floor keeps the microseconds from 0 to 999999 even before 1970:
    // -0.25 s becomes second -1 plus 750000 microseconds.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds);
    const std::time_t whole = seconds.count();
    std::tm utc{};
    // gmtime_r fills the caller's own struct, so threads can format at the same time; gmtime may
    // share one.
    gmtime_r(&whole, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                       micros.count());
}

}  // namespace

Colours colours_from_no_color(const char* no_color_value) {
    const bool set_and_not_empty = no_color_value != nullptr && *no_color_value != '\0';
    return set_and_not_empty ? Colours::off : Colours::on;
}

std::string format_log_line(const LogEvent& event, Colours colours) {
    const auto time = format_time(event.time);
    const auto label = level_label(event.level);
    // Messages carry values that pages and peers chose: escaped here, once,
    // none of them can start a second, forged line or drive the terminal.
    const auto message = common::escape_log_text(event.message);
    if (colours == Colours::off) {
        return fmt::format("{} {} {}: {}\n", time, label, event.target, message);
    }
    constexpr std::string_view dim = "\x1b[2m";
    constexpr std::string_view reset = "\x1b[0m";
    return fmt::format("{}{}{} {}{}{} {}{}:{} {}\n", dim, time, reset, level_colour(event.level),
                       label, reset, dim, event.target, reset, message);
}

Logger::Logger(LogFilter filter, Colours colours, Writer writer)
    : m_filter(std::move(filter)), m_colours(colours), m_writer(std::move(writer)) {}

bool Logger::enabled(Level level, std::string_view target) const {
    return m_filter.enabled(level, target);
}

void Logger::log(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level, target)) {
        return;
    }
    const auto line = format_log_line(LogEvent{.level = level,
                                               .target = target,
                                               .message = message,
                                               .time = std::chrono::system_clock::now()},
                                      m_colours);
    // One lock per line keeps lines from different threads apart. The mutex is not recursive, so
    // the writer must not log to this same Logger.
    const std::lock_guard lock(m_mutex);
    m_writer(line);
}

LogSettings log_settings_from_environment(std::string_view default_filter) {
    const auto no_color = common::environment_value("NO_COLOR");
    const auto colours = colours_from_no_color(no_color ? no_color->c_str() : nullptr);
    const auto filter_text = common::environment_value("ORVEL_LOG");
    // ORVEL_LOG replaces the default as a whole. Set but empty, it still counts, and parses to
    // errors only.
    return LogSettings{.filter = LogFilter::parse(filter_text ? *filter_text : default_filter),
                       .colours = colours};
}

Logger::Writer standard_output_writer() {
    return [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
}

Logger::Writer standard_error_writer() {
    return [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
}

common::Result<common::Unit> install_global_logger(Logger& logger) {
    Logger* expected = nullptr;
    // Replaces the pointer only while it is null, so of two threads installing at once just one
    // succeeds.
    if (!global_logger.compare_exchange_strong(expected, &logger)) {
        return common::Error{.message = "Unable to install global subscriber"};
    }
    return common::Unit{};
}

common::Result<common::Unit> install_standard_error_logger(std::string_view default_filter) {
    auto settings = log_settings_from_environment(default_filter);
    // Lives as long as the process, since the global sink may be used until
    // the very end.
    static Logger logger(std::move(settings.filter), settings.colours, standard_error_writer());
    // The static logger is built on the first call alone; a later call keeps those first settings,
    // and fails while a sink is installed.
    return install_global_logger(logger);
}

bool log_enabled(Level level, std::string_view target) {
    // Loaded once, so the null check and the call use the same pointer.
    const auto* logger = global_logger.load();
    return logger != nullptr && logger->enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message) {
    if (auto* logger = global_logger.load()) {
        logger->log(level, target, message);
    }
}

namespace testing {
void uninstall_global_logger() {
    // Does not wait for a thread already inside log, so the old logger must outlive such calls.
    global_logger.store(nullptr);
}
}  // namespace testing

}  // namespace orvel::logging
