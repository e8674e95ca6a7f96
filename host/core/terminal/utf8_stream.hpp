#pragma once

#include <string>
#include <string_view>

namespace orvel::terminal {

// Turns a terminal's output, which arrives as bytes in pieces of any size,
// into valid UTF-8 text. The page receives the text inside JSON, so every
// piece must be valid on its own: a character whose bytes are split across
// two reads is held back until its last byte has arrived, and bytes that can
// never form a character become U+FFFD, one per maximal invalid subpart, as
// the Encoding Standard's decoder does.
class Utf8Stream {
  public:
    // The text of `bytes` and of whatever an earlier call held back, up to
    // the last complete character.
    std::string decode(std::string_view bytes);

    // The end of the output: an unfinished character becomes U+FFFD.
    std::string finish();

    [[nodiscard]] std::size_t held_back() const { return m_pending.size(); }

  private:
    std::string m_pending;
};

}  // namespace orvel::terminal
