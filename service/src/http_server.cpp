#include "http_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "http_connection.h"

namespace orvel::service {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

HttpServer::HttpServer(ServerSettings settings, RequestHandler& handler)
    : m_settings(std::move(settings)),
      m_registry(m_settings.limits.most_connections_per_address),
      m_workers(m_settings.worker_threads),
      m_parts{.settings = m_settings,
              .handler = handler,
              .registry = m_registry,
              .workers = m_workers,
              .large_body_seen = m_large_body_seen},
      m_acceptor(m_io),
      m_accept_pause(m_io) {}

HttpServer::~HttpServer() {
    stop();
    m_workers.stop();
}

Result<int> HttpServer::bind(const std::string& host, int port) {
    const std::string place = host + ":" + std::to_string(port);
    error_code error;
    tcp::resolver resolver(m_io);
    const auto endpoints = resolver.resolve(
        host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error || endpoints.empty()) {
        return make_error("cannot listen on " + (port == 0 ? host : place));
    }
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    m_acceptor.open(endpoint.protocol(), error);
    // A restarted service (or a test server after it) must be able to bind
    // the same port while the old connections linger in TIME_WAIT.
    if (!error) {
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        m_acceptor.bind(endpoint, error);
    }
    // A burst of connections waits in the backlog while the acceptor takes
    // them in; none waits for a thread any more.
    if (!error) {
        m_acceptor.listen(m_settings.listen_backlog, error);
    }
    if (error) {
        m_acceptor.close(error);
        return make_error("cannot listen on " + (port == 0 ? host : place));
    }
    return static_cast<int>(m_acceptor.local_endpoint().port());
}

void HttpServer::serve() {
    {
        const std::lock_guard lock(m_stop_mutex);
        if (m_stopping) {
            return;
        }
        accept();
    }
    std::vector<std::thread> threads;
    for (std::size_t index = 1; index < m_settings.io_threads; ++index) {
        threads.emplace_back([this] { m_io.run(); });
    }
    m_io.run();
    for (auto& thread : threads) {
        thread.join();
    }
    // The handlers left run once more, without blocking, so that the
    // closes asked for while stopping reach their sockets.
    m_workers.stop();
    m_io.restart();
    m_io.poll();
}

void HttpServer::stop() {
    {
        const std::lock_guard lock(m_stop_mutex);
        if (m_stopping) {
            return;
        }
        m_stopping = true;
    }
    asio::post(m_io, [this] {
        error_code ignored;
        m_acceptor.close(ignored);
        m_accept_pause.cancel();
        m_registry.close_all();
        m_io.stop();
    });
}

bool HttpServer::take_large_body_seen() {
    return m_large_body_seen.exchange(false);
}

void HttpServer::accept() {
    m_acceptor.async_accept(asio::make_strand(m_io), [this](error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !m_acceptor.is_open()) {
            return;
        }
        if (error) {
            // Out of descriptors, say: the connections waiting in the
            // backlog are taken once some have closed, without spinning.
            m_accept_pause.expires_after(std::chrono::milliseconds(50));
            m_accept_pause.async_wait([this](error_code paused) {
                if (!paused) {
                    accept();
                }
            });
            return;
        }
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto connection = std::make_shared<HttpConnection>(std::move(socket), m_parts);
        connection->admit();
        auto& started = *connection;
        // Started on its own strand, where everything else it does runs.
        asio::post(started.executor(),
                   [connection = std::move(connection)] { connection->start(); });
        accept();
    });
}

}  // namespace orvel::service
