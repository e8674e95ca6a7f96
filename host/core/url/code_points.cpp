/*
 * Classifies the code points a URL host may not contain and converts between UTF-8 bytes and code
 * points. Decoding is a state machine fed one byte at a time: a lead byte sets how many
 * continuation bytes must follow and the range of the next one, and each continuation byte adds
 * six bits. Malformed input never fails; it turns into U+FFFD. Encoding goes the other way, one
 * code point at a time, and keeps no state.
 */
#include "url/code_points.h"

#include <cstdint>

namespace orvel::url::detail {

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case U'\t':
        case U'\n':
        case U'\r':
        case U' ':
        case U'#':
        case U'/':
        case U':':
        case U'<':
        case U'>':
        case U'?':
        case U'@':
        case U'[':
        case U'\\':
        case U']':
        case U'^':
        case U'|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) {
    // A percent sign is refused here although the host set alone lets it through.
    return is_forbidden_host_code_point(c) || is_c0_control(c) || c == U'%' || c == 0x7F;
}

namespace {

// The decoder's state between bytes, named as in the Encoding Standard.
struct Utf8DecoderState {
    char32_t code_point = 0;
    int bytes_needed = 0;
    int bytes_seen = 0;
    std::uint8_t lower_boundary = 0x80;
    std::uint8_t upper_boundary = 0xBF;
};

// Handles a byte that starts a sequence; returns the code point it completes, if any.
char32_t start_sequence(Utf8DecoderState& state, std::uint8_t byte) {
    if (byte <= 0x7F) {
        return byte;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        state.bytes_needed = 1;
        state.code_point = byte & 0x1FU;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would be a surrogate.
        state.lower_boundary = byte == 0xE0 ? 0xA0 : 0x80;
        state.upper_boundary = byte == 0xED ? 0x9F : 0xBF;
        state.bytes_needed = 2;
        state.code_point = byte & 0x0FU;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        // Likewise 0xF0 needs 0x90 or more to reach U+10000, and 0xF4 at most 0x8F to stay within
        // U+10FFFF.
        state.lower_boundary = byte == 0xF0 ? 0x90 : 0x80;
        state.upper_boundary = byte == 0xF4 ? 0x8F : 0xBF;
        state.bytes_needed = 3;
        state.code_point = byte & 0x07U;
    } else {
        // The state is untouched, so the next byte starts afresh.
        return replacement_character;
    }
    // Tells the caller that nothing is complete yet.
    return end_of_input;
}

}  // namespace

std::u32string utf8_decode(std::string_view bytes) {
    std::u32string output;
    output.reserve(bytes.size());
    Utf8DecoderState state;
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[index]);
        if (state.bytes_needed == 0) {
            const char32_t complete = start_sequence(state, byte);
            if (complete != end_of_input) {
                output.push_back(complete);
            }
            ++index;
            continue;
        }
        if (byte < state.lower_boundary || byte > state.upper_boundary) {
            // The byte is not consumed: it is read again as the start of a new
            // sequence, which always makes progress because bytes_needed is now 0.
            state = Utf8DecoderState{};
            output.push_back(replacement_character);
            continue;
        }
        // The narrowed range holds for the second byte only.
        state.lower_boundary = 0x80;
        state.upper_boundary = 0xBF;
        // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
        state.code_point = (state.code_point << 6U) | (byte & 0x3FU);
        ++state.bytes_seen;
        if (state.bytes_seen == state.bytes_needed) {
            output.push_back(state.code_point);
            state = Utf8DecoderState{};
        }
        ++index;
    }
    // Input that stops inside a sequence, such as E2 82, yields one U+FFFD for the whole
    // unfinished part.
    if (state.bytes_needed != 0) {
        output.push_back(replacement_character);
    }
    return output;
}

// The caller must pass a scalar value, since surrogates and larger values are not checked for.
void append_utf8(std::string& output, char32_t code_point) {
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (code_point < 0x80) {
        output.push_back(byte(code_point));
    } else if (code_point < 0x800) {
        output.push_back(byte(0xC0U | (code_point >> 6U)));
        output.push_back(byte(0x80U | (code_point & 0x3FU)));
    } else if (code_point < 0x10000) {
        output.push_back(byte(0xE0U | (code_point >> 12U)));
        output.push_back(byte(0x80U | ((code_point >> 6U) & 0x3FU)));
        output.push_back(byte(0x80U | (code_point & 0x3FU)));
    } else {
        output.push_back(byte(0xF0U | (code_point >> 18U)));
        output.push_back(byte(0x80U | ((code_point >> 12U) & 0x3FU)));
        output.push_back(byte(0x80U | ((code_point >> 6U) & 0x3FU)));
        output.push_back(byte(0x80U | (code_point & 0x3FU)));
    }
}

std::string utf8_encode(std::u32string_view code_points) {
    std::string output;
    // Exact for ASCII; longer characters make the string grow.
    output.reserve(code_points.size());
    for (const char32_t code_point : code_points) {
        append_utf8(output, code_point);
    }
    return output;
}

}  // namespace orvel::url::detail
