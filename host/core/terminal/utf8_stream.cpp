#include "terminal/utf8_stream.hpp"

#include <cstdint>

namespace orvel::terminal {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// What a lead byte promises: how many bytes the character has, and the range
// its second byte must lie in (Unicode's table of well-formed sequences, which
// rules out overlong forms, surrogates and values above U+10FFFF).
struct LeadByte {
    std::size_t length = 0;  // 0: the byte cannot start a character.
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
};

LeadByte describe_lead(std::uint8_t byte) {
    if (byte < 0x80) {
        return {.length = 1};
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {.length = 2};
    }
    if (byte == 0xE0) {
        return {.length = 3, .second_low = 0xA0};
    }
    if (byte == 0xED) {
        return {.length = 3, .second_high = 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {.length = 3};
    }
    if (byte == 0xF0) {
        return {.length = 4, .second_low = 0x90};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {.length = 4};
    }
    if (byte == 0xF4) {
        return {.length = 4, .second_high = 0x8F};
    }
    return {};
}

// How many bytes from `position` form a valid prefix of one character:
// `length` of them when it is complete.
std::size_t valid_prefix(std::string_view text, std::size_t position, const LeadByte& lead) {
    std::size_t taken = 1;
    while (taken < lead.length && position + taken < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[position + taken]);
        const auto low = taken == 1 ? lead.second_low : std::uint8_t{0x80};
        const auto high = taken == 1 ? lead.second_high : std::uint8_t{0xBF};
        if (byte < low || byte > high) {
            break;
        }
        ++taken;
    }
    return taken;
}

}  // namespace

std::string Utf8Stream::decode(std::string_view bytes) {
    std::string input = std::move(m_pending);
    input.append(bytes);
    m_pending.clear();

    std::string text;
    text.reserve(input.size());
    std::size_t position = 0;
    while (position < input.size()) {
        const auto lead = describe_lead(static_cast<std::uint8_t>(input[position]));
        if (lead.length == 0) {
            text.append(replacement_character);
            ++position;
            continue;
        }
        const auto taken = valid_prefix(input, position, lead);
        if (taken == lead.length) {
            text.append(input, position, taken);
        } else if (position + taken == input.size()) {
            // The read ended inside the character: its remaining bytes come
            // with the next read.
            m_pending.assign(input, position, taken);
        } else {
            text.append(replacement_character);
        }
        position += taken;
    }
    return text;
}

std::string Utf8Stream::finish() {
    std::string text = m_pending.empty() ? std::string() : std::string(replacement_character);
    m_pending.clear();
    return text;
}

}  // namespace orvel::terminal
