#include "line_splitter.h"

namespace orvel::bridge {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// The length of the well-formed character at the start of `text`, or 0.
std::size_t character_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80U) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80U;
    unsigned char high = 0xBFU;
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        // Overlong forms and UTF-16 surrogates are not well-formed.
        low = lead == 0xE0U ? 0xA0U : 0x80U;
        high = lead == 0xEDU ? 0x9FU : 0xBFU;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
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

}  // namespace

std::string to_valid_utf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = character_length(text);
        if (length == 0) {
            valid += replacement;
            text.remove_prefix(1);
        } else {
            valid.append(text.data(), length);
            text.remove_prefix(length);
        }
    }
    return valid;
}

void LineSplitter::emit(std::string_view line, const Sink& sink) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    bool ascii = true;
    for (const char character : line) {
        if (static_cast<unsigned char>(character) >= 0x80U) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        sink(line);
    } else {
        sink(to_valid_utf8(line));
    }
}

void LineSplitter::feed(std::string_view bytes, const Sink& sink) {
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const auto piece = bytes.substr(0, end);
        if (end != std::string_view::npos && m_pending.empty() && piece.size() <= m_line_limit) {
            emit(piece, sink);
            bytes.remove_prefix(end + 1);
            continue;
        }
        m_pending.append(piece);
        // At most one limit's worth waits for its line feed; anything longer
        // goes out in pieces.
        if (m_pending.size() > m_line_limit) {
            std::size_t start = 0;
            while (m_pending.size() - start > m_line_limit) {
                emit(std::string_view(m_pending).substr(start, m_line_limit), sink);
                start += m_line_limit;
            }
            m_pending.erase(0, start);
        }
        if (end == std::string_view::npos) {
            return;
        }
        emit(m_pending, sink);
        m_pending.clear();
        bytes.remove_prefix(end + 1);
    }
}

void LineSplitter::finish(const Sink& sink) {
    if (!m_pending.empty()) {
        emit(m_pending, sink);
        m_pending.clear();
    }
}

}  // namespace orvel::bridge
