/*
 * Decides whether an ASCII domain is really an IPv4 address and rewrites such an address as four
 * decimal fields. Both entry points split on dots, drop one trailing empty field and read numbers
 * in decimal, octal or hexadecimal. The host parser asks ends_in_a_number first; after a yes, a
 * failure in parse_ipv4 fails the whole host instead of falling back to a domain.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "url/code_points.h"
#include "url/host_parser.h"

namespace orvel::url::detail {

namespace {

// 256 to the 4th power: no IPv4 number this large or larger fits anywhere in an address.
constexpr std::uint64_t out_of_range = std::uint64_t{1} << 32U;

// Keeps empty fields, so "1..2" gives "1", "" and "2". Even empty input yields one field, which is
// why callers may use back() unchecked.
std::vector<std::string_view> strictly_split_on_dots(std::string_view input) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            fields.push_back(input.substr(start));
            return fields;
        }
        fields.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

bool is_radix_digit(char32_t c, unsigned radix) {
    if (radix == 16) {
        return is_ascii_hex_digit(c);
    }
    return is_ascii_digit(c) && static_cast<unsigned>(c - U'0') < radix;
}

// The Standard's numbers are unbounded; the value saturates at `out_of_range`
// so a host of thousands of digits from untrusted input cannot overflow, while
// every saturated value still fails the range checks exactly as the true one would.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    // A lone "0" is too short for either prefix and stays decimal, while "0x" leaves no digits and
    // reads as 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char byte : input) {
        const auto c = static_cast<char32_t>(static_cast<unsigned char>(byte));
        if (!is_radix_digit(c, radix)) {
            return std::nullopt;
        }
        // The value never exceeds 2^32 between rounds, so multiplying by at most 16 and adding a
        // digit stays far inside 64 bits.
        value = std::min(value * radix + hex_digit_value(c), out_of_range);
    }
    return value;
}

std::string serialise_ipv4(std::uint32_t address) {
    std::string output;
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((address >> static_cast<unsigned>(shift)) & 0xFFU);
        if (shift != 0) {
            output.push_back('.');
        }
    }
    return output;
}

}  // namespace

bool ends_in_a_number(std::string_view ascii_domain) {
    auto fields = strictly_split_on_dots(ascii_domain);
    if (fields.back().empty()) {
        if (fields.size() == 1) {
            return false;
        }
        fields.pop_back();
    }
    const std::string_view last = fields.back();
    // Plain digits count even when they are no valid number: "09" fails as octal, yet it must
    // still send the host to parse_ipv4 to be rejected.
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char byte) {
            return is_ascii_digit(static_cast<unsigned char>(byte));
        })) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view ascii_domain) {
    auto fields = strictly_split_on_dots(ascii_domain);
    if (fields.back().empty() && fields.size() > 1) {
        fields.pop_back();
    }
    if (fields.size() > 4) {
        return make_error("IPv4 address has more than four fields");
    }
    std::vector<std::uint64_t> numbers;
    for (const std::string_view field : fields) {
        const auto number = parse_ipv4_number(field);
        if (!number) {
            return make_error("IPv4 address has a field that is not a number");
        }
        numbers.push_back(*number);
    }
    const std::uint64_t last = numbers.back();
    numbers.pop_back();
    if (std::any_of(numbers.begin(), numbers.end(), [](std::uint64_t n) { return n > 255; })) {
        return make_error("IPv4 address has a field above 255");
    }
    // The last number fills every byte the earlier fields left: 256^(5 - field count) values.
    if (last >= (std::uint64_t{1} << (8U * (4U - numbers.size())))) {
        return make_error("IPv4 address is out of range");
    }
    std::uint64_t address = last;
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        address += numbers[index] << (8U * (3U - index));
    }
    return serialise_ipv4(static_cast<std::uint32_t>(address));
}

}  // namespace orvel::url::detail
