/*
 * Turns chunks of bytes, cut anywhere, into lines of valid UTF-8 for a sink. feed keeps an
 * unfinished line in m_pending between calls, and emit tidies each line on its way out. After the
 * last chunk finish must be called, or a final line without a line feed is lost.
 */
#include "line_splitter.h"

#include "orvel/utf8.h"

namespace orvel::bridge {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

// Each bad byte is replaced alone, then reading resumes at the next one: the three bytes "a",
// 0xFF, "b" become five, as U+FFFD takes three.
std::string to_valid_utf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = common::utf8_character_length(text);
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
    // Plain ASCII goes through without a copy. Either way the view is good only during the call,
    // so a sink must copy what it keeps.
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
        // A whole line inside the chunk, with nothing waiting before it, skips the buffer.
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
            // With a limit of 4, "abcdefghij" gives "abcd" and "efgh" and leaves "ij". Exactly 4
            // bytes are left waiting, so a line feed that follows does not produce an extra empty
            // line. The limit must be above zero for the loop to advance.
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
