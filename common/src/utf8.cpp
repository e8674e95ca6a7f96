/*
 * Checks UTF-8 by the range each byte may take rather than by decoding: the lead byte fixes the
 * length and the limits of the second byte, and later bytes need only be continuations.
 * is_valid_utf8 walks the text this way, skipping ASCII words whole.
 */
#include "orvel/utf8.h"

#include <cstdint>
#include <cstring>

namespace orvel::common {

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

}  // namespace

std::size_t utf8_character_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80U) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80U;
    unsigned char high = 0xBFU;
    // 0xC0 and 0xC1 are left out, since they could only start overlong forms of ASCII.
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        // Overlong forms and UTF-16 surrogates are not well-formed.
        low = lead == 0xE0U ? 0xA0U : 0x80U;
        // After 0xED, a second byte of 0xA0 or more would give U+D800 to U+DFFF.
        high = lead == 0xEDU ? 0x9FU : 0xBFU;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        // Below 0x90 after 0xF0 the character would fit in three bytes; above 0x8F after 0xF4 it
        // would exceed U+10FFFF.
        low = lead == 0xF0U ? 0x90U : 0x80U;
        high = lead == 0xF4U ? 0x8FU : 0xBFU;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t index = 2; index < length; ++index) {
        if (!is_continuation(static_cast<unsigned char>(text[index]))) {
            return 0;
        }
    }
    return length;
}

// Most output is ASCII, which is checked eight bytes at a time.
bool is_valid_utf8(std::string_view text) {
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    while (!text.empty()) {
        if (text.size() >= sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data(), sizeof word);
            if ((word & high_bits) == 0) {
                text.remove_prefix(sizeof word);
                continue;
            }
        }
        // Reached for the last few bytes and for a word holding a non-ASCII byte; one character
        // on, the word test is tried again.
        const std::size_t length = utf8_character_length(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace orvel::common
