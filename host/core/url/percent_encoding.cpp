/*
 * Percent-encodes code points for a given URL component and decodes such sequences back to bytes.
 * Encoding tests each code point against a set, copies it when it is not in the set, and otherwise
 * writes every byte of its UTF-8 form as "%XX" with upper-case digits. Decoding works on bytes and
 * does not check that the result is valid UTF-8.
 */
#include "url/percent_encoding.h"

#include "url/code_points.h"

namespace orvel::url::detail {

namespace {

bool in_fragment_set(char32_t c) {
    return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
}

// The query set is not built on the fragment set: it leaves '`' alone and adds '#'.
bool in_query_set(char32_t c) {
    return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>';
}

bool in_path_set(char32_t c) {
    return in_query_set(c) || c == U'?' || c == U'^' || c == U'`' || c == U'{' || c == U'}';
}

bool in_userinfo_set(char32_t c) {
    // The range covers '[', '\', ']' and '^'.
    return in_path_set(c) || c == U'/' || c == U':' || c == U';' || c == U'=' || c == U'@' ||
           (c >= U'[' && c <= U'^') || c == U'|';
}

bool in_set(char32_t c, EncodeSet set) {
    // These are encoded whatever the set, so a code point that in_set turns down is ASCII and
    // append_percent_encoded can narrow it to one char without loss.
    if (is_c0_control(c) || c > U'~') {
        return true;
    }
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return in_fragment_set(c);
        case EncodeSet::query:
            return in_query_set(c);
        case EncodeSet::special_query:
            return in_query_set(c) || c == U'\'';
        case EncodeSet::path:
            return in_path_set(c);
        case EncodeSet::userinfo:
            return in_userinfo_set(c);
    }
    return true;
}

void append_percent_encoded_byte(std::string& output, unsigned char byte) {
    constexpr std::string_view hex_digits = "0123456789ABCDEF";
    output.push_back('%');
    output.push_back(hex_digits[byte >> 4U]);
    output.push_back(hex_digits[byte & 0x0FU]);
}

}  // namespace

void append_percent_encoded(std::string& output, char32_t code_point, EncodeSet set) {
    if (!in_set(code_point, set)) {
        output.push_back(static_cast<char>(code_point));
        return;
    }
    std::string bytes;
    // Encoding goes byte by byte: U+00E9 becomes C3 A9 in UTF-8 and so "%C3%A9".
    append_utf8(bytes, code_point);
    for (const char byte : bytes) {
        append_percent_encoded_byte(output, static_cast<unsigned char>(byte));
    }
}

std::string percent_encode(std::u32string_view code_points, EncodeSet set) {
    std::string output;
    output.reserve(code_points.size());
    for (const char32_t code_point : code_points) {
        append_percent_encoded(output, code_point, set);
    }
    return output;
}

std::string percent_decode(std::string_view bytes) {
    const auto at = [bytes](std::size_t index) {
        // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into
        // huge code points.
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[index]));
    };
    std::string output;
    output.reserve(bytes.size());
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (at(index) == U'%' && index + 2 < bytes.size() && is_ascii_hex_digit(at(index + 1)) &&
            is_ascii_hex_digit(at(index + 2))) {
            const unsigned value =
                hex_digit_value(at(index + 1)) * 16U + hex_digit_value(at(index + 2));
            output.push_back(static_cast<char>(value));
            // Skips both digits, and the output is not scanned again, so "%2541" decodes to "%41"
            // and not to "A".
            index += 2;
        } else {
            output.push_back(bytes[index]);
        }
    }
    return output;
}

}  // namespace orvel::url::detail
