#include "guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace orvel::service {

namespace {

using Clock = std::chrono::steady_clock;

bool address_text(const sockaddr_storage& address, std::string& ip, int& port) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address.ss_family == AF_INET) {
        const auto& inet = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &inet.sin_addr, text.data(), text.size()) == nullptr) {
            return false;
        }
        port = ntohs(inet.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& inet6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &inet6.sin6_addr, text.data(), text.size()) == nullptr) {
            return false;
        }
        port = ntohs(inet6.sin6_port);
    } else {
        return false;
    }
    ip = text.data();
    return true;
}

template <typename Query>
void socket_address(socket_t sock, Query query, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        !address_text(address, ip, port)) {
        ip.clear();
        port = 0;
    }
}

// Waits until `sock` is ready for `events` or `until` passes; polls in short
// slices so that a stopping server is noticed.
bool wait_for(socket_t sock, short events, Clock::time_point until,
              const std::atomic<socket_t>* server_socket = nullptr) {
    constexpr auto slice = std::chrono::milliseconds(100);
    for (;;) {
        const auto now = Clock::now();
        if (now >= until) {
            return false;
        }
        if (server_socket != nullptr && server_socket->load() == INVALID_SOCKET) {
            return false;
        }
        const auto wait = std::min<Clock::duration>(until - now, slice);
        pollfd descriptor{.fd = sock, .events = events, .revents = 0};
        const int ready =
            ::poll(&descriptor, 1,
                   static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// The path of a request line "METHOD /path?query HTTP/1.1".
std::string_view request_target(std::string_view request_line) {
    const auto start = request_line.find(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    std::string_view target = request_line.substr(start + 1);
    return target.substr(0, target.find_first_of(" ?"));
}

// A connection's socket read through the limits: the head of each request
// is counted byte by byte until its blank line, and what follows is counted
// against the body limit of the request's path, chunked or not. A read past
// a limit or the head's deadline fails, which the library answers as a bad
// request and the server then closes the connection.
class GuardedStream final : public httplib::Stream {
  public:
    GuardedStream(socket_t sock, const ConnectionLimits& limits,
                  std::chrono::microseconds read_timeout, std::chrono::microseconds write_timeout,
                  std::function<void()> on_head)
        : m_socket(sock),
          m_limits(limits),
          m_read_timeout(read_timeout),
          m_write_timeout(write_timeout),
          m_on_head(std::move(on_head)) {}

    // Called when the first byte of a request is ready.
    void start_request() {
        m_started = Clock::now();
        m_in_head = true;
        m_head_bytes = 0;
        m_head_lines = 0;
        m_tail = 0;
        m_request_line.clear();
        m_body_bytes = 0;
        m_body_limit = 0;
        m_refusal = ReadRefusal::none;
    }

    [[nodiscard]] bool has_buffered() const { return m_offset < m_filled; }
    [[nodiscard]] ReadRefusal refusal() const { return m_refusal; }
    [[nodiscard]] std::size_t body_bytes() const { return m_body_bytes; }
    [[nodiscard]] Clock::time_point started() const { return m_started; }

    bool is_readable() const override {
        return has_buffered() || wait_for(m_socket, POLLIN, read_until());
    }

    bool is_writable() const override {
        return wait_for(m_socket, POLLOUT, Clock::now() + m_write_timeout);
    }

    ssize_t read(char* destination, std::size_t size) override {
        if (m_refusal != ReadRefusal::none || size == 0) {
            return -1;
        }
        if (!has_buffered()) {
            if (!wait_for(m_socket, POLLIN, read_until())) {
                if (m_in_head && Clock::now() >= head_deadline()) {
                    m_refusal = ReadRefusal::head_too_slow;
                }
                return -1;
            }
            const ssize_t received = receive(m_buffer.data(), m_buffer.size());
            if (received <= 0) {
                return received;
            }
            m_offset = 0;
            m_filled = static_cast<std::size_t>(received);
        }
        const std::size_t count = std::min(size, m_filled - m_offset);
        if (!account(m_buffer.data() + m_offset, count)) {
            return -1;
        }
        std::memcpy(destination, m_buffer.data() + m_offset, count);
        m_offset += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* source, std::size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        for (;;) {
            const ssize_t sent = ::send(m_socket, source, size, MSG_NOSIGNAL);
            if (sent >= 0 || errno != EINTR) {
                return sent;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socket_address(m_socket, ::getpeername, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socket_address(m_socket, ::getsockname, ip, port);
    }

    socket_t socket() const override { return m_socket; }

  private:
    [[nodiscard]] Clock::time_point head_deadline() const {
        return m_started + m_limits.head_deadline;
    }

    [[nodiscard]] Clock::time_point read_until() const {
        const auto by_timeout = Clock::now() + m_read_timeout;
        return m_in_head ? std::min(by_timeout, head_deadline()) : by_timeout;
    }

    ssize_t receive(char* destination, std::size_t size) const {
        for (;;) {
            const ssize_t received = ::recv(m_socket, destination, size, 0);
            if (received >= 0 || errno != EINTR) {
                return received;
            }
        }
    }

    // Counts bytes handed to the library; false when they pass a limit.
    bool account(const char* data, std::size_t count) {
        std::size_t index = 0;
        for (; m_in_head && index < count; ++index) {
            const char character = data[index];
            ++m_head_bytes;
            m_tail = (m_tail << 8U) | static_cast<unsigned char>(character);
            if (m_head_lines == 0 && character != '\r' && character != '\n') {
                m_request_line += character;
            }
            if (character == '\n') {
                ++m_head_lines;
            }
            // The request line plus the headers.
            if (m_head_bytes > m_limits.most_head_bytes ||
                m_head_lines > m_limits.most_header_lines + 1) {
                m_refusal = ReadRefusal::head_too_large;
                return false;
            }
            if ((m_tail & 0xffffffffU) == 0x0d0a0d0aU) {
                finish_head();
            }
        }
        m_body_bytes += count - index;
        if (!m_in_head && m_body_bytes > m_body_limit) {
            m_refusal = ReadRefusal::body_too_large;
            return false;
        }
        return true;
    }

    void finish_head() {
        m_in_head = false;
        m_body_limit = m_limits.body_limit_for(request_target(m_request_line));
        m_on_head();
    }

    socket_t m_socket;
    const ConnectionLimits& m_limits;
    std::chrono::microseconds m_read_timeout;
    std::chrono::microseconds m_write_timeout;
    std::function<void()> m_on_head;
    std::array<char, 4096> m_buffer{};
    std::size_t m_offset = 0;
    std::size_t m_filled = 0;
    Clock::time_point m_started = Clock::now();
    bool m_in_head = true;
    std::size_t m_head_bytes = 0;
    std::size_t m_head_lines = 0;
    std::uint32_t m_tail = 0;
    std::string m_request_line;
    std::size_t m_body_bytes = 0;
    std::size_t m_body_limit = 0;
    ReadRefusal m_refusal = ReadRefusal::none;
};

// The stream of the request the thread is serving, for the library's
// handlers, which only see the request.
thread_local GuardedStream* current_stream = nullptr;
thread_local bool close_requested = false;

// Written to a connection refused before any request was read.
constexpr std::string_view too_many_connections =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "Retry-After: 1\r\n"
    "Connection: close\r\n"
    "Content-Length: 55\r\n"
    "\r\n"
    R"({"detail":"Too many connections from this address yet"})";

}  // namespace

std::string peer_address(socket_t sock) {
    std::string ip;
    int port = 0;
    socket_address(sock, ::getpeername, ip, port);
    return ip;
}

GuardedServer::GuardedServer(ConnectionLimits limits) : m_limits(std::move(limits)) {}

bool GuardedServer::set_listen_backlog(int backlog) {
    const socket_t sock = svr_sock_;
    // Listening again on a listening socket only changes its backlog.
    return sock != INVALID_SOCKET && ::listen(sock, backlog) == 0;
}

ReadRefusal GuardedServer::current_refusal() {
    return current_stream != nullptr ? current_stream->refusal() : ReadRefusal::none;
}

std::chrono::steady_clock::time_point GuardedServer::current_request_started() {
    return current_stream != nullptr ? current_stream->started() : Clock::now();
}

void GuardedServer::close_after_current_request() {
    close_requested = true;
}

bool GuardedServer::take_large_body_seen() {
    return m_large_body_seen.exchange(false);
}

namespace {

// A client whose body was refused may still be sending it. Closing with its
// bytes unread would reset the connection, and most clients then lose the
// answer that says why; so what still comes is read and dropped for a short,
// bounded while first.
void drain_before_closing(socket_t sock) {
    constexpr auto most_time = std::chrono::seconds(2);
    constexpr std::size_t most_bytes = std::size_t{64} * 1024 * 1024;
    ::shutdown(sock, SHUT_WR);
    const auto until = Clock::now() + most_time;
    std::array<char, 16384> buffer{};
    for (std::size_t drained = 0; drained < most_bytes && wait_for(sock, POLLIN, until);) {
        const ssize_t received = ::recv(sock, buffer.data(), buffer.size(), 0);
        if (received <= 0) {
            return;
        }
        drained += static_cast<std::size_t>(received);
    }
}

}  // namespace

bool GuardedServer::process_and_close_socket(socket_t sock) {
    const std::string address = peer_address(sock);
    if (auto connection = admit(address, sock)) {
        if (serve_requests(sock, *connection)) {
            drain_before_closing(sock);
        }
        // Forgotten before the socket closes, so that no other thread can
        // shut down a descriptor number the system has handed out again.
        forget(address, *connection);
    } else {
        ::send(sock, too_many_connections.data(), too_many_connections.size(),
               MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

bool GuardedServer::serve_requests(socket_t sock, ConnectionList::iterator connection) {
    GuardedStream stream(
        sock, m_limits,
        std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
        std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_),
        [this, connection] { set_evictable(connection, false); });
    current_stream = &stream;
    close_requested = false;
    for (std::size_t remaining = keep_alive_max_count_; remaining > 0; --remaining) {
        set_evictable(connection, true);
        if (!stream.has_buffered() &&
            !wait_for(sock, POLLIN, Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_),
                      &svr_sock_)) {
            break;
        }
        stream.start_request();
        bool connection_closed = false;
        const bool answered = process_request(stream, remaining == 1, connection_closed, nullptr);
        if (stream.body_bytes() > m_limits.large_body_bytes) {
            m_large_body_seen = true;
        }
        if (!answered || connection_closed || close_requested ||
            stream.refusal() != ReadRefusal::none || svr_sock_ == INVALID_SOCKET) {
            break;
        }
    }
    current_stream = nullptr;
    return close_requested || stream.refusal() == ReadRefusal::body_too_large;
}

std::optional<GuardedServer::ConnectionList::iterator> GuardedServer::admit(
    const std::string& address, socket_t sock) {
    const std::lock_guard lock(m_mutex);
    auto& connections = m_connections[address];
    if (connections.size() >= m_limits.most_connections_per_address) {
        // The list is oldest first.
        const auto oldest = std::find_if(connections.begin(), connections.end(),
                                         [](const Connection& open) { return open.evictable; });
        if (oldest == connections.end()) {
            return std::nullopt;
        }
        // Its thread sees the end of its stream and closes it; until then it
        // stays counted, so no address holds more than the cap plus the
        // connections being closed.
        ::shutdown(oldest->socket, SHUT_RDWR);
        oldest->evictable = false;
    }
    connections.push_back(Connection{.socket = sock, .evictable = true});
    return std::prev(connections.end());
}

void GuardedServer::forget(const std::string& address, ConnectionList::iterator connection) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(address);
    found->second.erase(connection);
    if (found->second.empty()) {
        m_connections.erase(found);
    }
}

void GuardedServer::set_evictable(ConnectionList::iterator connection, bool evictable) {
    const std::lock_guard lock(m_mutex);
    connection->evictable = evictable;
}

}  // namespace orvel::service
