#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "orvel/log_level.h"
#include "orvel/logger.h"

namespace orvel::logging {

// One of a program's log targets, such as "orvel_ai_desktop_lib::bridge".
// A program declares each of its targets once, as a constant, and logs
// through it: `pty_log.info("Kill PTY stub handle={}", handle)`. The message
// is formatted only when the process's sink takes that level for this
// target, so a line the filter drops costs one check and no formatting.
class LogTarget {
  public:
    constexpr explicit LogTarget(std::string_view name) : m_name(name) {}

    [[nodiscard]] constexpr std::string_view name() const { return m_name; }

    [[nodiscard]] bool enabled(Level level) const { return log_enabled(level, m_name); }

    template <typename... Arguments>
    void trace(fmt::format_string<Arguments...> format, Arguments&&... arguments) const {
        write(Level::trace, format, std::forward<Arguments>(arguments)...);
    }
    template <typename... Arguments>
    void debug(fmt::format_string<Arguments...> format, Arguments&&... arguments) const {
        write(Level::debug, format, std::forward<Arguments>(arguments)...);
    }
    template <typename... Arguments>
    void info(fmt::format_string<Arguments...> format, Arguments&&... arguments) const {
        write(Level::info, format, std::forward<Arguments>(arguments)...);
    }
    template <typename... Arguments>
    void warn(fmt::format_string<Arguments...> format, Arguments&&... arguments) const {
        write(Level::warn, format, std::forward<Arguments>(arguments)...);
    }
    template <typename... Arguments>
    void error(fmt::format_string<Arguments...> format, Arguments&&... arguments) const {
        write(Level::error, format, std::forward<Arguments>(arguments)...);
    }

    // Writes a message that is already text, at a level chosen at run time.
    void log(Level level, std::string_view message) const {
        if (enabled(level)) {
            logging::log(level, m_name, message);
        }
    }

  private:
    template <typename... Arguments>
    void write(Level level, fmt::format_string<Arguments...> format,
               Arguments&&... arguments) const {
        if (enabled(level)) {
            logging::log(level, m_name, fmt::format(format, std::forward<Arguments>(arguments)...));
        }
    }

    std::string_view m_name;
};

}  // namespace orvel::logging
