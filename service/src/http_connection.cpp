#include "http_connection.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <iterator>
#include <limits>
#include <string_view>

#include "http_wire.h"

namespace orvel::service {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// Longer request targets are refused (414) before they reach a handler.
constexpr std::size_t most_target_bytes = 8192;

// A refused body may still be on its way. Closing with its bytes unread
// would reset the connection, and most clients then lose the answer that
// says why; so what still comes is read and dropped for a short, bounded
// while first.
constexpr auto most_drain_time = std::chrono::seconds(2);
constexpr std::size_t most_drain_bytes = std::size_t{64} * 1024 * 1024;

// Written to a connection refused before any request was read.
constexpr std::string_view too_many_connections =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "Retry-After: 1\r\n"
    "Connection: close\r\n"
    "Content-Length: 55\r\n"
    "\r\n"
    R"({"detail":"Too many connections from this address yet"})";

// The path of a request target, without its query.
std::string_view target_path(std::string_view target) {
    return target.substr(0, target.find('?'));
}

// The value of the last X-Forwarded-For line of a head: a proxy that adds a
// line of its own rather than extending the client's adds it last.
std::optional<std::string_view> last_forwarded_for(
    const http::request_parser<http::string_body>::value_type& head) {
    std::optional<std::string_view> last;
    const auto [first, end] = head.equal_range("X-Forwarded-For");
    for (auto line = first; line != end; ++line) {
        last = std::string_view(line->value().data(), line->value().size());
    }
    return last;
}

bool has_body(const http::request_parser<http::string_body>& parser) {
    return parser.chunked() || parser.content_length().value_or(0) > 0;
}

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, ServerParts parts)
    : m_socket(std::move(socket)), m_parts(parts), m_timer(m_socket.get_executor()) {}

HttpConnection::~HttpConnection() {
    if (m_ticket) {
        m_parts.registry.forget(*m_ticket);
    }
}

void HttpConnection::admit() {
    error_code error;
    const auto peer = m_socket.remote_endpoint(error);
    if (error) {
        return;
    }
    m_peer_known = true;
    m_peer = canonical_address(peer.address());
    // A trusted balancer's connections carry many clients; it caps them.
    const auto cap = m_parts.settings.trusted_proxies.contains(m_peer)
                         ? ConnectionRegistry::Cap::waived
                         : ConnectionRegistry::Cap::applies;
    const std::string address = m_peer.to_string();
    const std::weak_ptr<HttpConnection> weak = shared_from_this();
    auto executor = m_socket.get_executor();
    m_ticket = m_parts.registry.admit(
        address,
        [weak, executor] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) {
                    self->close();
                }
            });
        },
        cap);
}

void HttpConnection::start() {
    if (!m_peer_known) {
        close();
        return;
    }
    if (!m_ticket) {
        write(std::string(too_many_connections), &HttpConnection::close);
        return;
    }
    wait_for_request();
}

// An idle connection waits for readable bytes without a parser or a
// thread; only the first byte of a request starts its head's deadline.
void HttpConnection::wait_for_request() {
    m_parts.registry.set_evictable(*m_ticket, true);
    if (m_requests_left == 0) {
        close();
        return;
    }
    if (m_buffer.size() > 0) {
        read_head();
        return;
    }
    arm_timer(m_parts.settings.idle_timeout, &HttpConnection::close);
    m_socket.async_wait(asio::socket_base::wait_read,
                        timed_completion([](HttpConnection& connection, error_code error) {
                            if (error) {
                                connection.close();
                                return;
                            }
                            connection.read_head();
                        }));
}

void HttpConnection::read_head() {
    --m_requests_left;
    m_started = std::chrono::steady_clock::now();
    m_head_too_slow = false;
    m_request = httplib::Request();
    m_response = httplib::Response();
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(m_parts.settings.limits.most_head_bytes));
    // The body's limit depends on the target, which is not known yet. (No
    // limit at all would be boost::none, which this parser compares as
    // smaller than any length.)
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    arm_timer(m_parts.settings.limits.head_deadline, [](HttpConnection& connection) {
        connection.m_head_too_slow = true;
        error_code ignored;
        connection.m_socket.cancel(ignored);
    });
    http::async_read_header(
        m_socket, m_buffer, *m_parser,
        timed_completion([](HttpConnection& connection, error_code error, std::size_t /*bytes*/) {
            connection.on_head(error);
        }));
}

void HttpConnection::on_head(error_code error) {
    if (error) {
        if (m_head_too_slow) {
            refuse(408);
        } else if (error == http::error::header_limit) {
            refuse(431);
        } else if (error == http::error::end_of_stream || error == asio::error::eof ||
                   error == asio::error::connection_reset ||
                   error == asio::error::operation_aborted) {
            close();
        } else {
            refuse(400);
        }
        return;
    }
    m_parts.registry.set_evictable(*m_ticket, false);
    const auto& head = m_parser->get();
    if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) >
        m_parts.settings.limits.most_header_lines) {
        refuse(431);
        return;
    }
    if (head.target().size() > most_target_bytes) {
        refuse(414);
        return;
    }
    m_request = handler_request(head);
    error_code ignored;
    const auto peer = m_socket.remote_endpoint(ignored);
    const auto local = m_socket.local_endpoint(ignored);
    // The sign-in throttle counts per client: behind a trusted balancer
    // that is the address it forwards for, from anyone else the peer.
    m_request.remote_addr =
        m_parts.settings.trusted_proxies.client_of(m_peer, last_forwarded_for(head));
    m_request.remote_port = peer.port();
    m_request.local_addr = local.address().to_string();
    m_request.local_port = local.port();
    m_keep_alive = head.keep_alive();
    const std::string_view target(head.target().data(), head.target().size());
    m_body_limit = m_parts.settings.limits.body_limit_for(target_path(target));
    run_on_worker(
        [](HttpConnection& connection) {
            connection.m_screening =
                connection.m_parts.handler.screen(connection.m_request, connection.m_response);
            if (connection.m_screening == RequestHandler::Screening::answered) {
                compress_body(connection.m_request, connection.m_response);
            }
        },
        [](HttpConnection& connection) { connection.after_screening(connection.m_screening); });
}

void HttpConnection::after_screening(RequestHandler::Screening screening) {
    if (screening == RequestHandler::Screening::answered) {
        // The body, if any, was never read, so the connection cannot carry
        // another request.
        if (has_body(*m_parser)) {
            m_keep_alive = false;
            m_ending = Ending::drain;
        }
        answer(nullptr);
        return;
    }
    if (has_body(*m_parser)) {
        read_body();
        return;
    }
    handle();
}

void HttpConnection::read_body() {
    if (m_parser->content_length().value_or(0) > m_body_limit) {
        refuse(413);
        return;
    }
    m_parser->body_limit(m_body_limit);
    const auto& head = m_parser->get();
    const auto expect = head[http::field::expect];
    if (expect.size() == 12 &&
        std::equal(expect.begin(), expect.end(), "100-continue",
                   [](char left, char right) { return std::tolower(left) == right; })) {
        write("HTTP/1.1 100 Continue\r\n\r\n", &HttpConnection::read_body_part);
        return;
    }
    read_body_part();
}

// Read piece by piece, so that a body which stops arriving is noticed
// after one transfer timeout, however long it is.
void HttpConnection::read_body_part() {
    arm_timer(m_parts.settings.transfer_timeout, &HttpConnection::close);
    http::async_read_some(
        m_socket, m_buffer, *m_parser,
        timed_completion([](HttpConnection& connection, error_code error, std::size_t /*bytes*/) {
            connection.on_body_part(error);
        }));
}

void HttpConnection::on_body_part(error_code error) {
    if (error == http::error::body_limit) {
        refuse(413);
        return;
    }
    if (error) {
        close();
        return;
    }
    if (!m_parser->is_done()) {
        read_body_part();
        return;
    }
    m_request.body = std::move(m_parser->get().body());
    if (m_request.body.size() > m_parts.settings.limits.large_body_bytes) {
        m_parts.large_body_seen = true;
    }
    handle();
}

void HttpConnection::handle() {
    run_on_worker(
        [](HttpConnection& connection) {
            connection.m_answer_stream =
                connection.m_parts.handler.handle(connection.m_request, connection.m_response);
            // On the worker too, since compressing a large page takes a while.
            if (!connection.m_answer_stream) {
                compress_body(connection.m_request, connection.m_response);
            }
        },
        [](HttpConnection& connection) {
            connection.answer(std::move(connection.m_answer_stream));
        });
}

void HttpConnection::refuse(int status) {
    m_keep_alive = false;
    m_ending = status == 413 ? Ending::drain : Ending::close;
    m_response = httplib::Response();
    m_parts.handler.refused(status, m_response);
    answer(nullptr);
}

void HttpConnection::answer(std::shared_ptr<ResponseStream> stream) {
    // Parsed fields and the body are done with; an idle connection keeps
    // as little as it can.
    m_parser.reset();
    m_request.body = std::string();
    if (stream) {
        start_stream(std::move(stream));
        return;
    }
    if (!m_keep_alive && m_ending == Ending::keep_open) {
        m_ending = Ending::close;
    }
    complete_headers(m_response, Framing::fixed_length, m_keep_alive, m_parts.settings.idle_timeout,
                     m_requests_left);
    std::string text = response_head(m_response);
    if (m_request.method != "HEAD") {
        text += m_response.body;
    }
    m_parts.handler.log(m_request, m_response, m_started);
    m_response = httplib::Response();
    write(std::move(text), &HttpConnection::after_answer);
}

void HttpConnection::after_answer() {
    switch (std::exchange(m_ending, Ending::keep_open)) {
        case Ending::keep_open:
            m_buffer.shrink_to_fit();
            wait_for_request();
            return;
        case Ending::drain:
            drain();
            return;
        case Ending::close:
            close();
            return;
    }
}

void HttpConnection::start_stream(std::shared_ptr<ResponseStream> stream) {
    m_stream = std::move(stream);
    m_buffer.shrink_to_fit();
    complete_headers(m_response, Framing::chunked, m_keep_alive, m_parts.settings.idle_timeout,
                     m_requests_left);
    write(response_head(m_response), &HttpConnection::ask_stream);
}

void HttpConnection::ask_stream() {
    run_on_worker(
        [](HttpConnection& connection) {
            connection.m_piece.clear();
            connection.m_step = connection.m_stream->next(connection.m_piece);
        },
        [](HttpConnection& connection) {
            connection.on_stream_step(connection.m_step, connection.m_piece);
        });
}

void HttpConnection::on_stream_step(ResponseStream::Step step, const std::string& piece) {
    std::string text;
    switch (step) {
        case ResponseStream::Step::wrote:
            append_chunk(text, piece);
            write(std::move(text), &HttpConnection::ask_stream);
            return;
        case ResponseStream::Step::wait:
            wait_for_stream();
            return;
        case ResponseStream::Step::end:
            append_chunk(text, piece);
            text += last_chunk;
            m_parts.handler.log(m_request, m_response, m_started);
            m_response = httplib::Response();
            finish_stream(true);
            if (!m_keep_alive) {
                m_ending = Ending::close;
            }
            write(std::move(text), &HttpConnection::after_answer);
            return;
        case ResponseStream::Step::fail:
            close();
            return;
    }
}

// Waits for the stream's wakeup or its heartbeat, whichever comes first.
// The wakeup stays registered across heartbeats, so a stream that waits a
// long time registers once.
void HttpConnection::wait_for_stream() {
    if (std::exchange(m_wakeup_arrived, false)) {
        ask_stream();
        return;
    }
    m_stream_waiting = true;
    if (!m_wakeup_registered) {
        m_wakeup_registered = true;
        const std::weak_ptr<HttpConnection> weak = shared_from_this();
        auto executor = m_socket.get_executor();
        m_stream->watch([weak, executor] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) {
                    self->on_wakeup();
                }
            });
        });
    }
    arm_timer(m_stream->heartbeat_interval(), &HttpConnection::send_heartbeat);
}

void HttpConnection::on_wakeup() {
    if (m_closed || !m_stream) {
        return;
    }
    m_wakeup_registered = false;
    if (!m_stream_waiting) {
        // Writing a heartbeat; the wakeup is taken up when that is done.
        m_wakeup_arrived = true;
        return;
    }
    m_stream_waiting = false;
    cancel_timer();
    ask_stream();
}

void HttpConnection::send_heartbeat() {
    m_stream_waiting = false;
    run_on_worker(
        [](HttpConnection& connection) {
            connection.m_piece.clear();
            connection.m_stream->heartbeat(connection.m_piece);
        },
        [](HttpConnection& connection) {
            std::string text;
            append_chunk(text, connection.m_piece);
            connection.write(std::move(text), &HttpConnection::wait_for_stream);
        });
}

void HttpConnection::finish_stream(bool completed) {
    auto stream = std::exchange(m_stream, nullptr);
    m_stream_waiting = false;
    m_wakeup_registered = false;
    m_wakeup_arrived = false;
    if (stream) {
        m_parts.workers.submit(
            [stream = std::move(stream), completed] { stream->finish(completed); });
    }
}

void HttpConnection::write(std::string text, Step then) {
    m_out = std::move(text);
    m_written = 0;
    m_after_write = then;
    write_part();
}

// Written part by part, so that the transfer timeout counts from the last
// progress: a slow reader of a large piece goes on, and only one that takes
// nothing for that long is cut off.
void HttpConnection::write_part() {
    arm_timer(m_parts.settings.transfer_timeout, &HttpConnection::close);
    m_socket.async_write_some(
        asio::buffer(m_out.data() + m_written, m_out.size() - m_written),
        timed_completion([](HttpConnection& connection, error_code error, std::size_t bytes) {
            if (error) {
                connection.close();
                return;
            }
            connection.m_written += bytes;
            if (connection.m_written < connection.m_out.size()) {
                connection.write_part();
                return;
            }
            connection.m_out = std::string();
            (connection.*(connection.m_after_write))();
        }));
}

void HttpConnection::run_on_worker(Task job, Task then) {
    m_worker_busy = true;
    auto executor = m_socket.get_executor();
    const bool queued = m_parts.workers.submit([self = shared_from_this(), job = std::move(job),
                                                then = std::move(then), executor]() mutable {
        job(*self);
        asio::post(executor, [self, then = std::move(then)] {
            self->m_worker_busy = false;
            if (self->m_closed) {
                // A stream handed over as the connection closed is finished
                // all the same, so that a bridge does not stay connected.
                if (self->m_answer_stream) {
                    self->m_stream = std::move(self->m_answer_stream);
                }
                self->finish_stream(false);
                return;
            }
            then(*self);
        });
    });
    if (!queued) {
        m_worker_busy = false;
        close();
    }
}

void HttpConnection::arm_timer(std::chrono::steady_clock::duration after, Step on_expiry) {
    arm_timer(after, [on_expiry](HttpConnection& connection) { (connection.*on_expiry)(); });
}

void HttpConnection::arm_timer(std::chrono::steady_clock::duration after, Task on_expiry) {
    const auto generation = ++m_timer_generation;
    m_timer.expires_after(after);
    m_timer.async_wait([self = shared_from_this(), generation,
                        on_expiry = std::move(on_expiry)](error_code error) {
        if (error || generation != self->m_timer_generation || self->m_closed) {
            return;
        }
        on_expiry(*self);
    });
}

void HttpConnection::cancel_timer() {
    ++m_timer_generation;
    m_timer.cancel();
}

void HttpConnection::drain() {
    error_code ignored;
    m_socket.shutdown(asio::socket_base::shutdown_send, ignored);
    m_drained = 0;
    arm_timer(most_drain_time, &HttpConnection::close);
    drain_part();
}

void HttpConnection::drain_part() {
    m_out.resize(16384);
    m_socket.async_read_some(asio::buffer(m_out),
                             [self = shared_from_this()](error_code error, std::size_t bytes) {
                                 if (self->m_closed) {
                                     return;
                                 }
                                 self->m_drained += bytes;
                                 if (error || self->m_drained >= most_drain_bytes) {
                                     self->close();
                                     return;
                                 }
                                 self->drain_part();
                             });
}

void HttpConnection::close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    cancel_timer();
    error_code ignored;
    m_socket.shutdown(asio::socket_base::shutdown_both, ignored);
    m_socket.close(ignored);
    // A worker may still be in the stream; it is finished once it is out.
    if (!m_worker_busy) {
        finish_stream(false);
    }
    if (m_ticket) {
        m_parts.registry.forget(*m_ticket);
        m_ticket.reset();
    }
}

}  // namespace orvel::service
