#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::service {

// What one client may hold of the service before its request reaches a
// handler. The HTTP library bounds single header lines and a body that
// states its length; these bound the rest.
struct ConnectionLimits {
    // A whole request head (request line and headers) must arrive within
    // this time of its first byte, however it trickles in.
    std::chrono::milliseconds head_deadline{std::chrono::seconds(10)};
    std::size_t most_head_bytes = std::size_t{64} * 1024;
    std::size_t most_header_lines = 100;
    // Connections open at once from one client address. At the cap, the
    // oldest of its connections that is idle or still sending its head
    // makes room for the new one.
    std::size_t most_connections_per_address = 128;
    // The most body bytes a request to `target` (the request line's path)
    // may send, whatever its transfer encoding.
    std::function<std::size_t(std::string_view target)> body_limit_for = [](std::string_view) {
        return std::size_t{16} * 1024 * 1024;
    };
    // Bodies larger than this leave memory to be handed back to the system
    // once their request is over.
    std::size_t large_body_bytes = std::size_t{1024} * 1024;
};

// Why a request was cut short while it was being read.
enum class ReadRefusal { none, head_too_large, head_too_slow, body_too_large };

// An HTTP server whose connections are read through the limits above. The
// library's own loop over a connection's requests is replaced by one that
// reads through a stream which enforces them; everything after the head is
// still the library's.
class GuardedServer : public httplib::Server {
  public:
    explicit GuardedServer(ConnectionLimits limits);

    // Sets the listening socket's backlog, once bound, so that a burst of
    // connections waits for a thread instead of being reset.
    bool set_listen_backlog(int backlog);

    // For the thread serving a request: why its reading was cut short, when
    // its first byte arrived, and a way to close its connection once its
    // answer is written (for a request answered before its body was read).
    static ReadRefusal current_refusal();
    static std::chrono::steady_clock::time_point current_request_started();
    static void close_after_current_request();

    // True once since a request with a large body ended.
    bool take_large_body_seen();

  private:
    struct Connection {
        socket_t socket = INVALID_SOCKET;
        // Idle between requests or still reading a head: such a connection
        // may be closed to make room for another of its address.
        bool evictable = true;
    };
    using ConnectionList = std::list<Connection>;

    bool process_and_close_socket(socket_t sock) override;
    // Serves the connection's requests; true when its last one was
    // answered before its body was read.
    bool serve_requests(socket_t sock, ConnectionList::iterator connection);
    // Registers a connection of `address`, making room when its address is
    // at the cap; none when no room could be made.
    std::optional<ConnectionList::iterator> admit(const std::string& address, socket_t sock);
    void forget(const std::string& address, ConnectionList::iterator connection);
    void set_evictable(ConnectionList::iterator connection, bool evictable);
    bool wait_for_request(socket_t sock) const;

    ConnectionLimits m_limits;
    std::mutex m_mutex;
    std::map<std::string, ConnectionList, std::less<>> m_connections;
    std::atomic<bool> m_large_body_seen = false;
};

// The peer address of a connected socket as text, "" when unknown.
std::string peer_address(socket_t sock);

}  // namespace orvel::service
