#include "log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "clock.h"
#include "orvel/log_text.h"

namespace orvel::service {

void log_line(std::string_view text) {
    static std::mutex mutex;
    std::string line = format_iso_time(now_ms());
    line += ' ';
    // Escaped here, once, so that no value can end the line early and write a
    // second one of its own.
    common::append_log_text(line, text);
    line += '\n';
    const std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace orvel::service
