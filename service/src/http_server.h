#pragma once

#include <httplib.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client_address.h"
#include "connection_registry.h"
#include "response_stream.h"
#include "result.h"
#include "worker_pool.h"

namespace orvel::service {

// What one client may hold of the service before its request reaches a
// handler.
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

struct ServerSettings {
    ConnectionLimits limits{};
    // Threads that run request handlers, which block on the database.
    std::size_t worker_threads = 64;
    // Threads that read and write sockets; they never block.
    std::size_t io_threads = 2;
    // How long a connection may sit idle between requests.
    std::chrono::seconds idle_timeout{5};
    // How long one read of a body, or one write of an answer, may wait for
    // the peer before the connection is closed. A client that stops reading
    // its output stream is cut off after this long.
    std::chrono::seconds transfer_timeout{10};
    int listen_backlog = 4096;
    // Load balancers whose connections speak for other clients; every other
    // limit stays per connection for them too.
    TrustedProxies trusted_proxies{};
};

// What the service does with a request the server has read. The server
// calls it on a worker thread, except refused() and log().
class RequestHandler {
  public:
    enum class Screening { pass, answered };

    RequestHandler() = default;
    virtual ~RequestHandler() = default;
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;
    RequestHandler(RequestHandler&&) = delete;
    RequestHandler& operator=(RequestHandler&&) = delete;

    // Runs once the head is read, before the body is: may answer at once
    // (the body is then never read, and the connection closes).
    virtual Screening screen(const httplib::Request& request, httplib::Response& response) = 0;
    // Answers the request; a long-lived answer returns its body's stream.
    virtual std::shared_ptr<ResponseStream> handle(httplib::Request& request,
                                                   httplib::Response& response) = 0;
    // Fills the answer to a request refused while it was read.
    virtual void refused(int status, httplib::Response& response) = 0;
    virtual void log(const httplib::Request& request, const httplib::Response& response,
                     std::chrono::steady_clock::time_point started) = 0;
};

class HttpConnection;

// What every connection of a server shares.
struct ServerParts {
    const ServerSettings& settings;
    RequestHandler& handler;
    ConnectionRegistry& registry;
    WorkerPool& workers;
    std::atomic<bool>& large_body_seen;
};

// An event-driven HTTP/1.1 server: a few threads wait on every socket at
// once, so an idle connection (a bridge waiting for work, a subscriber
// waiting for output) costs memory but no thread.
class HttpServer {
  public:
    HttpServer(ServerSettings settings, RequestHandler& handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on host:port; gives the port (useful when asked for 0).
    Result<int> bind(const std::string& host, int port);
    // Serves until stop() is called.
    void serve();
    // Safe to call from any thread, also before serve().
    void stop();
    // True once since a request with a large body ended.
    bool take_large_body_seen();

  private:
    void accept();

    ServerSettings m_settings;
    ConnectionRegistry m_registry;
    WorkerPool m_workers;
    std::atomic<bool> m_large_body_seen = false;
    ServerParts m_parts;
    std::mutex m_stop_mutex;
    bool m_stopping = false;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_accept_pause;
};

}  // namespace orvel::service
