#include "permissions/shell_open_rule.h"

#include <array>

namespace orvel::permissions {
namespace {

bool is_word_character(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == '_';
}

// Line terminators end what `.` may match: LF, CR, and U+2028 and U+2029 in
// their UTF-8 form.
bool holds_line_terminator(std::string_view text) {
    return text.find_first_of("\n\r") != std::string_view::npos ||
           text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

bool shell_open_target_allowed(std::string_view target) {
    constexpr std::array<std::string_view, 4> prefixes = {"mailto:", "tel:", "http://", "https://"};
    for (const auto prefix : prefixes) {
        if (!target.starts_with(prefix)) {
            continue;
        }
        // `\w+` may stop after its first character, leaving the rest to `.+`;
        // so one word character and at least one more character suffice.
        const auto rest = target.substr(prefix.size());
        if (rest.size() >= 2 && is_word_character(rest.front()) && !holds_line_terminator(rest)) {
            return true;
        }
    }
    return false;
}

}  // namespace orvel::permissions
