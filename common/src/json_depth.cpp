/*
 * Scans JSON text once, without parsing it, and tells whether its arrays and objects nest deeper
 * than a limit.
 */
#include "orvel/json_depth.h"

namespace orvel::common {

bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char character : text) {
        // Brackets in strings do not count, and an escaped quote does not end one.
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (character == '\\') {
                escaped = true;
            } else if (character == '"') {
                in_string = false;
            }
            continue;
        }
        if (character == '"') {
            in_string = true;
        } else if (character == '[' || character == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if ((character == ']' || character == '}') && depth > 0) {
            // The depth is unsigned and would wrap on a stray closer, hence the check for zero.
            --depth;
        }
    }
    return false;
}

}  // namespace orvel::common
