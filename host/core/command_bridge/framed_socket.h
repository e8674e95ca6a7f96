#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace orvel::command_bridge {

// A frame is a four-byte length, least significant byte first, then that
// many bytes.
inline constexpr std::size_t frame_header_bytes = 4;

// What one read of the socket brought.
struct ReceivedFrames {
    std::vector<std::string> frames;
    // The other end has closed; nothing more will come.
    bool closed = false;
};

// One end of a connected stream socket that carries frames, used from one
// thread. Nothing here blocks: the owner watches the socket and calls
// `receive` when it is readable, and `send_pending` when it is writable while
// `has_pending` says bytes are waiting.
class FramedSocket {
  public:
    // Takes the descriptor over and makes it non-blocking. A frame that
    // announces more than `largest_frame` bytes ends the stream, so a broken
    // or hostile peer cannot make this end reserve any amount of memory.
    FramedSocket(int descriptor, std::size_t largest_frame);
    ~FramedSocket();
    FramedSocket(const FramedSocket&) = delete;
    FramedSocket& operator=(const FramedSocket&) = delete;
    FramedSocket(FramedSocket&&) = delete;
    FramedSocket& operator=(FramedSocket&&) = delete;

    [[nodiscard]] int descriptor() const { return m_descriptor; }

    // What is readable now (up to a few megabytes, so a peer that keeps
    // writing cannot hold the caller), cut into whole frames; a frame cut
    // short waits for the rest. An error when the socket fails or a frame is
    // too large.
    Result<ReceivedFrames> receive();

    // Queues a frame and writes as much as the socket takes now.
    Status send(std::string_view payload);

    // Writes what is still queued, as much as the socket takes now.
    Status send_pending();

    [[nodiscard]] bool has_pending() const { return m_sent < m_outgoing.size(); }

  private:
    Status take_frames(std::vector<std::string>& frames);

    int m_descriptor;
    std::size_t m_largest_frame;
    std::string m_incoming;
    std::string m_outgoing;
    std::size_t m_sent = 0;
};

}  // namespace orvel::command_bridge
