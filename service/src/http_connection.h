#pragma once

#include <httplib.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "connection_registry.h"
#include "http_server.h"
#include "response_stream.h"

namespace orvel::service {

// One client connection, served request after request. Every member is
// touched on the connection's strand only, except the request and response,
// which a worker fills while the strand waits for it. Between requests and
// while a long-lived response waits for something to write, the connection
// has no thread: an idle socket wait, a timer or a wakeup brings it back.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(boost::asio::ip::tcp::socket socket, ServerParts parts);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Registers the connection under its client's address. Called as it is
    // accepted, before its strand runs anything, so that connections are
    // registered in the order they arrived and the oldest is the first.
    void admit();
    // Waits for its first request, or refuses it when its address is at its
    // cap. Runs on the connection's strand.
    void start();
    [[nodiscard]] boost::asio::ip::tcp::socket::executor_type executor() {
        return m_socket.get_executor();
    }

  private:
    using Step = void (HttpConnection::*)();
    using Task = std::function<void(HttpConnection&)>;
    enum class Ending { keep_open, close, drain };

    // Reading a request.
    void wait_for_request();
    void read_head();
    void on_head(boost::system::error_code error);
    void after_screening(RequestHandler::Screening screening);
    void read_body();
    void read_body_part();
    void on_body_part(boost::system::error_code error);
    void handle();
    void refuse(int status);

    // Answering it.
    void answer(std::shared_ptr<ResponseStream> stream);
    void send_answer(Ending ending);
    void after_answer();
    void start_stream(std::shared_ptr<ResponseStream> stream);
    void ask_stream();
    void on_stream_step(ResponseStream::Step step, const std::string& piece);
    void wait_for_stream();
    void on_wakeup();
    void send_heartbeat();
    void finish_stream(bool completed);

    // The socket.
    void write(std::string text, Step then);
    void write_part();
    // Runs `job` on a worker, then `then` back on the strand, unless the
    // connection closed meanwhile.
    void run_on_worker(Task job, Task then);
    void arm_timer(std::chrono::steady_clock::duration after, Step on_expiry);
    void arm_timer(std::chrono::steady_clock::duration after, Task on_expiry);
    void cancel_timer();
    // The completion of an operation under the timer: it does nothing once
    // the connection has closed, and stops the timer before `then` reads the
    // operation's results.
    template <typename Then>
    auto timed_completion(Then then) {
        return [self = shared_from_this(), then = std::move(then)](auto... results) mutable {
            if (self->m_closed) {
                return;
            }
            self->cancel_timer();
            then(*self, results...);
        };
    }
    void drain();
    void drain_part();
    void close();

    boost::asio::ip::tcp::socket m_socket;
    ServerParts m_parts;
    boost::asio::steady_timer m_timer;
    std::uint64_t m_timer_generation = 0;
    std::optional<ConnectionRegistry::Ticket> m_ticket;
    // The peer's address; the client's, unless the peer is a trusted proxy.
    boost::asio::ip::address m_peer;
    bool m_peer_known = false;
    bool m_closed = false;
    bool m_worker_busy = false;
    std::size_t m_requests_left = 100000;

    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::chrono::steady_clock::time_point m_started;
    bool m_head_too_slow = false;
    std::size_t m_body_limit = 0;
    bool m_keep_alive = true;
    httplib::Request m_request;
    httplib::Response m_response;
    RequestHandler::Screening m_screening = RequestHandler::Screening::pass;
    std::shared_ptr<ResponseStream> m_answer_stream;
    std::string m_out;
    std::size_t m_written = 0;
    Step m_after_write = nullptr;
    std::size_t m_drained = 0;
    Ending m_ending = Ending::keep_open;

    std::shared_ptr<ResponseStream> m_stream;
    bool m_stream_waiting = false;
    bool m_wakeup_registered = false;
    bool m_wakeup_arrived = false;
    ResponseStream::Step m_step = ResponseStream::Step::wait;
    std::string m_piece;
};

}  // namespace orvel::service
