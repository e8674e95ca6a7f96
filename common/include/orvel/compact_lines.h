#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::common {

// A bridge's batch of output lines in the compact encoding, which the
// service offers beside the JSON batch: each line is its seq (8 bytes), its
// stream (1 byte: 0 standard output, 1 standard error) and its length
// (4 bytes), all little-endian, followed by its bytes as they are. Neither
// side escapes or unescapes a byte of the text, which JSON made both do for
// every character of every line.
inline constexpr std::string_view compact_lines_type = "application/x-orvel-lines";
inline constexpr std::size_t compact_line_header_size = 13;

inline void append_little_endian(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t index = 0; index < bytes; ++index) {
        out.push_back(static_cast<char>((value >> (index * 8)) & 0xFFU));
    }
}

// The unsigned number written by append_little_endian in `bytes.size()`
// bytes.
inline std::uint64_t read_little_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t index = bytes.size(); index > 0; --index) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[index - 1]);
    }
    return value;
}

// Appends one line; `text` is at most 4 GiB less one byte long (a bridge
// cuts lines far shorter).
inline void append_compact_line(std::string& out, std::int64_t seq, bool is_error,
                                std::string_view text) {
    append_little_endian(out, static_cast<std::uint64_t>(seq), 8);
    out.push_back(is_error ? '\1' : '\0');
    append_little_endian(out, text.size(), 4);
    out.append(text);
}

}  // namespace orvel::common
