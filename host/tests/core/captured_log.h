#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/logger.h"

namespace orvel::testing_support {

// Installs a logger that keeps every written line, for as long as it lives.
// Lines are plain (no colours), so tests can compare them as text.
class CapturedLog {
  public:
    explicit CapturedLog(std::string_view filter)
        : m_logger(logging::LogFilter::parse(filter), logging::Colours::off,
                   [this](std::string_view line) {
                       const std::lock_guard lock(m_mutex);
                       m_lines.emplace_back(line);
                   }) {
        static_cast<void>(logging::install_global_logger(m_logger));
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    CapturedLog(CapturedLog&&) = delete;
    CapturedLog& operator=(CapturedLog&&) = delete;
    ~CapturedLog() { logging::testing::uninstall_global_logger(); }

    std::vector<std::string> lines() const {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // The lines without their time stamps: "  INFO target: message".
    std::vector<std::string> events() const {
        std::vector<std::string> stripped;
        for (const auto& line : lines()) {
            const auto space = line.find(' ');
            auto event = line.substr(space + 1);
            if (!event.empty() && event.back() == '\n') {
                event.pop_back();
            }
            stripped.push_back(event);
        }
        return stripped;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    logging::Logger m_logger;
};

}  // namespace orvel::testing_support
