/*
 * Matches a whole text against a wildcard pattern, consuming both from the front and recursing at
 * each star to try the possible lengths of its match.
 */
#include "permissions/glob.h"

namespace orvel::permissions {
namespace {

bool matches_from(std::string_view pattern, std::string_view text, GlobMode mode) {
    // Patterns come from the build's own permission data, so the recursion
    // is bounded by the few stars of a pattern we wrote.
    while (!pattern.empty()) {
        const char head = pattern.front();
        if (head == '*') {
            const bool across = mode == GlobMode::path && pattern.starts_with("**");
            pattern.remove_prefix(across ? 2 : 1);
            // The star takes nothing first, then one character more each time; the bound includes
            // text.size() so that it can take everything that is left.
            for (std::size_t taken = 0; taken <= text.size(); ++taken) {
                if (matches_from(pattern, text.substr(taken), mode)) {
                    return true;
                }
                if (taken < text.size() && !across && mode == GlobMode::path &&
                    text[taken] == '/') {
                    return false;
                }
            }
            return false;
        }
        if (text.empty()) {
            return false;
        }
        if (head == '?') {
            if (mode == GlobMode::path && text.front() == '/') {
                return false;
            }
        } else if (head != text.front()) {
            return false;
        }
        pattern.remove_prefix(1);
        text.remove_prefix(1);
    }
    // Text left over means the pattern matched only a beginning.
    return text.empty();
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text, GlobMode mode) {
    return matches_from(pattern, text, mode);
}

}  // namespace orvel::permissions
