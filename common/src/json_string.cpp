/*
 * Writes text as a quoted JSON string, copying runs of plain bytes in one piece and escaping only
 * quotes, backslashes and control characters below 0x20.
 */
#include "orvel/json_string.h"

namespace orvel::common {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    out += '"';
    std::size_t plain_start = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        // Bytes from 0x80 up pass unchanged, so the output is valid UTF-8 only if the text is.
        if (byte >= 0x20U && byte != '"' && byte != '\\') {
            continue;
        }
        // Flushes the plain run before this byte, which is itself replaced below.
        out.append(text.data() + plain_start, index - plain_start);
        plain_start = index + 1;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex_digits[byte >> 4U];
                out += hex_digits[byte & 0x0fU];
        }
    }
    out.append(text.data() + plain_start, text.size() - plain_start);
    out += '"';
}

}  // namespace orvel::common
