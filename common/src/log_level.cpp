/*
 * Converts between levels and text: fixed-width labels for log lines, and lenient parsing for
 * filter directives.
 */
#include "orvel/log_level.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace orvel::logging {

std::string_view level_label(Level level) {
    switch (level) {
        case Level::trace:
            return "TRACE";
        case Level::debug:
            return "DEBUG";
        case Level::info:
            // Padded to five characters, so that the text after the label lines up.
            return " INFO";
        case Level::warn:
            return " WARN";
        case Level::error:
            return "ERROR";
        case Level::off:
            break;
    }
    return "  OFF";
}

std::optional<Level> parse_level(std::string_view text) {
    if (text.empty()) {
        // A filter directive such as "net=" therefore lets errors through instead of being
        // dropped.
        return Level::error;
    }
    // Digits run from quiet to verbose: "0" is off, "3" is info, "5" is trace. Another number,
    // such as "6" or "10", matches no name below and yields nullopt.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') {
        static constexpr std::array<Level, 6> by_digit = {Level::off,  Level::error, Level::warn,
                                                          Level::info, Level::debug, Level::trace};
        return by_digit.at(static_cast<std::size_t>(text[0] - '0'));
    }
    std::string lower(text);
    // The lambda takes unsigned char because tolower is undefined for most negative values, which
    // a plain char above 0x7f may be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char character) { return std::tolower(character); });
    struct Named {
        std::string_view name;
        Level level;
    };
    static constexpr std::array<Named, 6> names = {{{"trace", Level::trace},
                                                    {"debug", Level::debug},
                                                    {"info", Level::info},
                                                    {"warn", Level::warn},
                                                    {"error", Level::error},
                                                    {"off", Level::off}}};
    for (const auto& named : names) {
        if (named.name == lower) {
            return named.level;
        }
    }
    return std::nullopt;
}

}  // namespace orvel::logging
