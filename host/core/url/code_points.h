#pragma once

#include <string>
#include <string_view>

// Code point classes and UTF-8 conversion as the WHATWG URL and Encoding
// Standards define them. Internal to the URL parser.
namespace orvel::url::detail {

// Stands for the Standard's EOF code point; no Unicode scalar value is this large.
inline constexpr char32_t end_of_input = 0xFFFF'FFFF;
inline constexpr char32_t replacement_character = 0xFFFD;

constexpr bool is_ascii_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
constexpr bool is_ascii_upper_alpha(char32_t c) {
    return c >= U'A' && c <= U'Z';
}
constexpr bool is_ascii_lower_alpha(char32_t c) {
    return c >= U'a' && c <= U'z';
}
constexpr bool is_ascii_alpha(char32_t c) {
    return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c);
}
constexpr bool is_ascii_alphanumeric(char32_t c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
constexpr bool is_c0_control(char32_t c) {
    return c <= 0x1F;
}
constexpr bool is_c0_control_or_space(char32_t c) {
    return is_c0_control(c) || c == U' ';
}
constexpr bool is_ascii_tab_or_newline(char32_t c) {
    return c == U'\t' || c == U'\n' || c == U'\r';
}
constexpr char32_t ascii_lowercase(char32_t c) {
    return is_ascii_upper_alpha(c) ? c + 0x20 : c;
}

// The value of an ASCII hex digit; the caller has checked `is_ascii_hex_digit`.
constexpr unsigned hex_digit_value(char32_t c) {
    if (is_ascii_digit(c)) {
        return static_cast<unsigned>(c - U'0');
    }
    return static_cast<unsigned>(ascii_lowercase(c) - U'a') + 10U;
}

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

// The Encoding Standard's UTF-8 decoder: every malformed sequence becomes one
// U+FFFD, so arbitrary bytes always yield a string of Unicode scalar values.
std::u32string utf8_decode(std::string_view bytes);

void append_utf8(std::string& output, char32_t code_point);
std::string utf8_encode(std::u32string_view code_points);

}  // namespace orvel::url::detail
