#include "orvel/log_level.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace orvel::logging {

std::string_view level_label(Level level) {
    switch (level) {
        case Level::Trace:
            return "TRACE";
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return " INFO";
        case Level::Warn:
            return " WARN";
        case Level::Error:
            return "ERROR";
        case Level::Off:
            break;
    }
    return "  OFF";
}

std::optional<Level> parse_level(std::string_view text) {
    if (text.empty()) {
        return Level::Error;
    }
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') {
        static constexpr std::array<Level, 6> by_digit = {Level::Off,  Level::Error, Level::Warn,
                                                          Level::Info, Level::Debug, Level::Trace};
        return by_digit.at(static_cast<std::size_t>(text[0] - '0'));
    }
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char character) { return std::tolower(character); });
    struct Named {
        std::string_view name;
        Level level;
    };
    static constexpr std::array<Named, 6> names = {{{"trace", Level::Trace},
                                                    {"debug", Level::Debug},
                                                    {"info", Level::Info},
                                                    {"warn", Level::Warn},
                                                    {"error", Level::Error},
                                                    {"off", Level::Off}}};
    for (const auto& named : names) {
        if (named.name == lower) {
            return named.level;
        }
    }
    return std::nullopt;
}

}  // namespace orvel::logging
