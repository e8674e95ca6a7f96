/*
 * Opens a blocking IPv4 socket from a chosen loopback address and reads and writes raw bytes on
 * it. The reading methods poll before each recv, so a silent service ends them instead of blocking
 * them for good. read_until collects in m_received while read_to_end returns its own text, and
 * what one has taken from the socket the other no longer sees.
 */
#include "raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace orvel::testing {

namespace {

sockaddr_in loopback_address(const std::string& address, int port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &result.sin_addr);
    return result;
}

}  // namespace

RawConnection::RawConnection(int port, const std::string& source, std::optional<int> receive_buffer)
    : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Set before connecting, because TCP settles its window scaling during the handshake.
    if (receive_buffer) {
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &*receive_buffer, sizeof *receive_buffer);
    }
    // Port 0 lets the system choose a free source port.
    const sockaddr_in from = loopback_address(source, 0);
    const sockaddr_in to = loopback_address("127.0.0.1", port);
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(m_socket);
        // The destructor does not run after a throw here, hence the close just before.
        throw std::runtime_error("cannot connect to the service");
    }
}

RawConnection::~RawConnection() {
    ::close(m_socket);
}

bool RawConnection::send(std::string_view text) const {
    while (!text.empty()) {
        // The system may take only part of the text, so the loop sends the rest. MSG_NOSIGNAL
        // turns a closed peer into an error result instead of a SIGPIPE that would end the test
        // program.
        const ssize_t sent = ::send(m_socket, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string RawConnection::read_to_end(std::chrono::milliseconds quiet) const {
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        pollfd descriptor{.fd = m_socket, .events = POLLIN, .revents = 0};
        // The wait starts anew after each chunk, so `quiet` limits the silence and not the whole
        // read.
        if (::poll(&descriptor, 1, static_cast<int>(quiet.count())) <= 0) {
            return text;
        }
        const ssize_t received = ::recv(m_socket, buffer.data(), buffer.size(), 0);
        if (received <= 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(received));
    }
}

bool RawConnection::read_until(std::string_view text, std::chrono::milliseconds quiet) {
    std::array<char, 4096> buffer{};
    // Searches all that has been kept, so a text split over two chunks is found, and one received
    // earlier returns at once.
    while (m_received.find(text) == std::string::npos) {
        pollfd descriptor{.fd = m_socket, .events = POLLIN, .revents = 0};
        if (::poll(&descriptor, 1, static_cast<int>(quiet.count())) <= 0) {
            return false;
        }
        const ssize_t received = ::recv(m_socket, buffer.data(), buffer.size(), 0);
        if (received <= 0) {
            return false;
        }
        m_received.append(buffer.data(), static_cast<std::size_t>(received));
    }
    return true;
}

bool RawConnection::has_word_from_service() const {
    pollfd descriptor{.fd = m_socket, .events = POLLIN, .revents = 0};
    // Poll also reports a closed or failed connection here, not just data.
    return ::poll(&descriptor, 1, 0) > 0;
}

bool RawConnection::is_closed_by_service() const {
    char byte = 0;
    // Peeking leaves the byte for later reads. Zero means an orderly close with nothing left
    // unread; waiting data gives 1, and an open, silent connection gives -1.
    return ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace orvel::testing
