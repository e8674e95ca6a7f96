/*
 * Parses the text between an IPv6 host's brackets into eight 16-bit pieces and writes them back in
 * the shortest form. parse_ipv6 walks a cursor over the input, and read_piece handles one
 * hexadecimal piece or hands a dotted tail to read_embedded_ipv4. A "::" is only remembered by
 * position while reading; once the input ends, the pieces after it are moved to the end. The
 * address starts as all zeros, and both the compression and the embedded IPv4 arithmetic rely on
 * that.
 */
#include <array>
#include <cstdint>
#include <optional>

#include "url/code_points.h"
#include "url/host_parser.h"

namespace orvel::url::detail {

namespace {

using Address = std::array<std::uint16_t, 8>;

// Reads code points with the Standard's convention that reading past the end
// yields EOF, so no lookahead can index outside the input.
struct Cursor {
    std::u32string_view input;
    std::size_t pointer = 0;

    [[nodiscard]] char32_t at(std::size_t index) const {
        return index < input.size() ? input[index] : end_of_input;
    }
    [[nodiscard]] char32_t current() const { return at(pointer); }
    [[nodiscard]] char32_t next() const { return at(pointer + 1); }
};

// Reads a dotted-decimal IPv4 address that ends an IPv6 address into the
// pieces at `piece_index` and the one after it.
bool read_embedded_ipv4(Cursor& cursor, Address& address, std::size_t& piece_index) {
    // The IPv4 tail fills two pieces, so it can start at index 6 at the latest.
    if (piece_index > 6) {
        return false;
    }
    int numbers_seen = 0;
    while (cursor.current() != end_of_input) {
        if (numbers_seen > 0) {
            // Only a '.' may follow a number, and at most three of them, so nothing can come after
            // the IPv4 part.
            if (cursor.current() != U'.' || numbers_seen >= 4) {
                return false;
            }
            ++cursor.pointer;
        }
        if (!is_ascii_digit(cursor.current())) {
            return false;
        }
        std::optional<unsigned> ipv4_piece;
        while (is_ascii_digit(cursor.current())) {
            const auto number = static_cast<unsigned>(cursor.current() - U'0');
            // An empty optional does not equal 0, so this triggers only when a digit follows a
            // first digit of 0: "0" passes and "01" fails.
            if (ipv4_piece == 0U) {
                return false;  // A leading zero is not allowed here.
            }
            ipv4_piece = ipv4_piece.value_or(0) * 10 + number;
            if (*ipv4_piece > 255) {
                return false;
            }
            ++cursor.pointer;
        }
        // Two numbers share a piece: for "192.168" it becomes 0xC0, then 0xC0 * 0x100 + 0xA8 =
        // 0xC0A8.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100U + ipv4_piece.value_or(0));
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
            ++piece_index;
        }
    }
    return numbers_seen == 4;
}

// Moves the pieces after the "::" to the end of the address; the gap stays zero.
void expand_compression(Address& address, std::size_t piece_index, std::size_t compress) {
    // The "::" itself took one index, so "1::2" arrives with compress 2 and piece_index 3. One
    // swap then exchanges piece 2 with piece 7, leaving 1, six zeros and 2.
    std::size_t swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
        std::swap(address[piece_index], address[compress + swaps - 1]);
        --piece_index;
        --swaps;
    }
}

// The first longest run of at least two zero pieces, which serialises as "::".
std::optional<std::size_t> find_compressed_run(const Address& address) {
    std::optional<std::size_t> best_start;
    std::size_t best_length = 1;
    std::size_t index = 0;
    while (index < address.size()) {
        std::size_t end = index;
        while (end < address.size() && address[end] == 0) {
            ++end;
        }
        // Strictly greater keeps the first of equally long runs, and starting from a length of 1
        // leaves a single zero piece uncompressed.
        if (end - index > best_length) {
            best_start = index;
            best_length = end - index;
        }
        index = end == index ? index + 1 : end;
    }
    return best_start;
}

std::string serialise_ipv6(const Address& address) {
    constexpr std::string_view hex_digits = "0123456789abcdef";
    const auto compress = find_compressed_run(address);
    std::string output = "[";
    bool ignore_zero = false;
    for (std::size_t index = 0; index < address.size(); ++index) {
        if (ignore_zero && address[index] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == index) {
            // Past index 0 the piece before has already written its ':', so one more completes the
            // "::".
            output += index == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[index] >> static_cast<unsigned>(shift)) & 0xFU;
            // Drops leading zeros but writes the last digit regardless, so 0x0db8 gives "db8" and
            // 0 gives "0".
            if (digit != 0 || shift == 0 || !leading) {
                output.push_back(hex_digits[digit]);
                leading = false;
            }
        }
        if (index != 7) {
            output.push_back(':');
        }
    }
    output.push_back(']');
    return output;
}

// Reads up to four hex digits and the ':' after them; false when the address is malformed.
bool read_piece(Cursor& cursor, Address& address, std::size_t& piece_index) {
    unsigned value = 0;
    std::size_t length = 0;
    // A fifth hex digit is left unread and then fails the separator check below.
    while (length < 4 && is_ascii_hex_digit(cursor.current())) {
        value = value * 0x10 + hex_digit_value(cursor.current());
        ++cursor.pointer;
        ++length;
    }
    if (cursor.current() == U'.') {
        if (length == 0) {
            return false;
        }
        // The digits just read were the first decimal number of an IPv4 tail, so the cursor goes
        // back and they are read again in base ten.
        cursor.pointer -= length;
        return read_embedded_ipv4(cursor, address, piece_index);
    }
    if (cursor.current() == U':') {
        ++cursor.pointer;
        // A single ':' may not end the address. In "1::" the second ':' is still there, so this
        // passes and parse_ipv6 sees the compression.
        if (cursor.current() == end_of_input) {
            return false;
        }
    } else if (cursor.current() != end_of_input) {
        return false;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
    return true;
}

}  // namespace

Result<std::string> parse_ipv6(std::u32string_view input) {
    Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    Cursor cursor{.input = input};
    if (cursor.current() == U':') {
        if (cursor.next() != U':') {
            return make_error("IPv6 address starts with a single ':'");
        }
        cursor.pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (cursor.current() != end_of_input) {
        // Checked before anything is read, so read_piece can write at piece_index without a bounds
        // check of its own.
        if (piece_index == address.size()) {
            return make_error("IPv6 address has too many pieces");
        }
        if (cursor.current() == U':') {
            if (compress) {
                return make_error("IPv6 address has more than one \"::\"");
            }
            ++cursor.pointer;
            // The "::" uses up an index and therefore stands for at least one zero piece; eight
            // written pieces leave no room for it.
            ++piece_index;
            compress = piece_index;
            continue;
        }
        if (!read_piece(cursor, address, piece_index)) {
            return make_error("invalid IPv6 address");
        }
    }
    if (compress) {
        expand_compression(address, piece_index, *compress);
    } else if (piece_index != address.size()) {
        return make_error("IPv6 address has too few pieces");
    }
    return serialise_ipv6(address);
}

}  // namespace orvel::url::detail
