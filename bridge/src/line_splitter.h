#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::bridge {

// Returns `text` as valid UTF-8: each byte that does not belong to a
// well-formed character becomes U+FFFD. Output lines travel as JSON text,
// which must be valid UTF-8, whatever bytes a pack writes.
std::string to_valid_utf8(std::string_view text);

// Cuts a byte stream into lines. A line ends at a line feed, which is not
// part of it, and loses one carriage return before it. A line longer than
// the limit is cut into pieces of at most the limit.
class LineSplitter {
  public:
    using Sink = std::function<void(std::string_view line)>;

    explicit LineSplitter(std::size_t line_limit = std::size_t{64} * 1024)
        : m_line_limit(line_limit) {}

    void feed(std::string_view bytes, const Sink& sink);
    // Gives what is left after the last line feed, if anything, as a line.
    void finish(const Sink& sink);

  private:
    void emit(std::string_view line, const Sink& sink);

    std::size_t m_line_limit;
    std::string m_pending;
};

}  // namespace orvel::bridge
