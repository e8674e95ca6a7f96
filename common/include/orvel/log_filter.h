#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvel/log_level.h"

namespace orvel::logging {

struct Directive {
    std::string target;  // Empty: applies to every target.
    Level level;
};

// Decides which events reach the log, from a comma-separated list of
// directives such as "info,orvel_ai_desktop_lib::commands::pty=debug".
class LogFilter {
  public:
    // Pieces that do not parse are dropped without a message; with none left,
    // only errors pass.
    static LogFilter parse(std::string_view filter_text);

    [[nodiscard]] bool enabled(Level level, std::string_view target) const;
    [[nodiscard]] const std::vector<Directive>& directives() const { return m_directives; }

  private:
    std::vector<Directive> m_directives;
};

}  // namespace orvel::logging
