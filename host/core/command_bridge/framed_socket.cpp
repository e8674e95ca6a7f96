/*
 * Cuts a byte stream into length-prefixed frames and writes such frames back, without ever waiting
 * on the socket. Incoming bytes gather in `m_incoming` until `take_frames` finds whole frames in
 * them; outgoing ones gather in `m_outgoing`, with `m_sent` marking how far the socket has taken
 * them. Neither buffer is locked, so all calls belong to one thread.
 */
#include "command_bridge/framed_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orvel::command_bridge {
namespace {

constexpr std::size_t read_chunk = std::size_t{64} << 10U;
// What one call reads at most, so a peer that keeps writing cannot hold the
// reading thread's loop: the rest waits for the next call.
constexpr std::size_t most_read_at_once = std::size_t{4} << 20U;
constexpr unsigned bits_per_byte = 8;

// Reads `errno`, so it has to be called straight after the failed call, before anything else can
// overwrite it.
std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);  // NOLINT(concurrency-mt-unsafe)
}

std::size_t announced_length(std::string_view header) {
    std::size_t length = 0;
    // Runs from the last byte to the first, since the last is the most significant: the bytes 2C
    // 01 00 00 give 1, then 1 * 256 + 44 = 300. The cast to an unsigned byte keeps values from
    // 0x80 up from being sign-extended into the length.
    for (std::size_t index = frame_header_bytes; index-- > 0;) {
        length = (length << bits_per_byte) | static_cast<std::uint8_t>(header[index]);
    }
    return length;
}

Error too_large(std::size_t length, std::size_t largest) {
    return make_error("a frame of " + std::to_string(length) + " bytes is larger than the " +
                      std::to_string(largest) + " allowed");
}

}  // namespace

FramedSocket::FramedSocket(int descriptor, std::size_t largest_frame)
    : m_descriptor(descriptor), m_largest_frame(largest_frame) {
    // The current flags are read first so that setting the non-blocking one keeps the others.
    const int flags = ::fcntl(m_descriptor, F_GETFL);
    if (flags >= 0) {
        ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK);  // NOLINT(hicpp-signed-bitwise)
    }
}

FramedSocket::~FramedSocket() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

Result<ReceivedFrames> FramedSocket::receive() {
    ReceivedFrames received;
    std::array<char, read_chunk> buffer{};
    // The limit is tested before each read, so the last one may pass it by less than one chunk.
    for (std::size_t read_now = 0; read_now < most_read_at_once;) {
        const auto count = ::read(m_descriptor, buffer.data(), buffer.size());
        if (count > 0) {
            m_incoming.append(buffer.data(), static_cast<std::size_t>(count));
            read_now += static_cast<std::size_t>(count);
            continue;
        }
        if (count == 0) {
            // The end of the stream is not an error: frames that arrived before it are still cut
            // below and returned together with `closed`.
            received.closed = true;
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        }
        return make_error(system_error("the channel could not be read"));
    }
    ORVEL_TRY(take_frames(received.frames));
    return received;
}

Status FramedSocket::take_frames(std::vector<std::string>& frames) {
    std::size_t start = 0;
    while (m_incoming.size() - start >= frame_header_bytes) {
        const auto length =
            announced_length(std::string_view(m_incoming).substr(start, frame_header_bytes));
        // Tested as soon as the header is there, before waiting for the body, so an excessive
        // length is never buffered towards.
        if (length > m_largest_frame) {
            return too_large(length, m_largest_frame);
        }
        // The subtraction cannot wrap, because the loop condition guarantees a full header after
        // `start`. With 300 announced and 120 there, the header stays in the buffer too and is
        // read again next time.
        if (m_incoming.size() - start - frame_header_bytes < length) {
            break;
        }
        frames.emplace_back(m_incoming, start + frame_header_bytes, length);
        start += frame_header_bytes + length;
    }
    // Consumed frames are removed in one go, so many small frames do not each shift the rest of
    // the buffer.
    m_incoming.erase(0, start);
    return Done{};
}

Status FramedSocket::send(std::string_view payload) {
    if (payload.size() > m_largest_frame) {
        return too_large(payload.size(), m_largest_frame);
    }
    std::array<char, frame_header_bytes> header{};
    for (std::size_t index = 0; index < frame_header_bytes; ++index) {
        header[index] = static_cast<char>((payload.size() >> (bits_per_byte * index)) & 0xFFU);
    }
    if (m_sent == m_outgoing.size()) {
        m_outgoing.clear();
        m_sent = 0;
    }
    // Appended behind whatever is still unsent, so frames leave whole and in the order of the
    // calls.
    m_outgoing.append(header.data(), header.size());
    m_outgoing.append(payload);
    return send_pending();
}

Status FramedSocket::send_pending() {
    while (m_sent < m_outgoing.size()) {
        // MSG_NOSIGNAL: a peer that has gone must be an error here, not a
        // signal that ends the whole process.
        const auto count = ::send(m_descriptor, m_outgoing.data() + m_sent,
                                  m_outgoing.size() - m_sent, MSG_NOSIGNAL);
        if (count >= 0) {
            // The socket may take only part: after 1000 of 5000 bytes the next attempt starts at
            // offset 1000.
            m_sent += static_cast<std::size_t>(count);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A full socket counts as success; the rest stays queued and `has_pending` remains
            // true until a later call drains it.
            return Done{};
        }
        return make_error(system_error("the channel could not be written"));
    }
    m_outgoing.clear();
    m_sent = 0;
    return Done{};
}

}  // namespace orvel::command_bridge
