/*
 * Escapes text for a log line in one pass: runs of ordinary bytes are copied whole, and each
 * control character or backslash is replaced by a visible escape.
 */
#include "orvel/log_text.h"

namespace orvel::common {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex_byte(std::string& out, unsigned char byte) {
    out += hex_digits[byte >> 4U];
    out += hex_digits[byte & 0x0fU];
}

// A UTF-8 lead byte of the C1 controls U+0080 to U+009F, all of which are
// 0xC2 followed by 0x80 to 0x9F.
bool starts_c1_control(std::string_view text, std::size_t index) {
    // The size check keeps a 0xc2 at the very end of the text from causing a read past it.
    return static_cast<unsigned char>(text[index]) == 0xc2U && index + 1 < text.size() &&
           static_cast<unsigned char>(text[index + 1]) >= 0x80U &&
           static_cast<unsigned char>(text[index + 1]) <= 0x9fU;
}

}  // namespace

void append_log_text(std::string& out, std::string_view text) {
    // Room for the text unescaped; escapes can still make the string grow further.
    out.reserve(out.size() + text.size());
    std::size_t plain_start = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        const bool c1_control = starts_c1_control(text, index);
        if (byte >= 0x20U && byte != 0x7fU && byte != '\\' && !c1_control) {
            continue;
        }
        out.append(text.data() + plain_start, index - plain_start);
        if (c1_control) {
            out += "\\u00";
            append_hex_byte(out, static_cast<unsigned char>(text[index + 1]));
            // Steps over the second byte, which would otherwise be copied as plain text.
            ++index;
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            append_hex_byte(out, byte);
        }
        plain_start = index + 1;
    }
    // Copies what follows the last escape, or the whole text when nothing was escaped.
    out.append(text.data() + plain_start, text.size() - plain_start);
}

std::string escape_log_text(std::string_view text) {
    std::string out;
    append_log_text(out, text);
    return out;
}

}  // namespace orvel::common
