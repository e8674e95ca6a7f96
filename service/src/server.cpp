#include "server.h"

#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>

#include "catalogue.h"
#include "log.h"
#include "storage.h"

namespace orvel::service {

namespace {

bool is_allowed_origin(const ServiceOptions& options, const std::string& origin) {
    return std::find(options.allowed_origins.begin(), options.allowed_origins.end(), origin) !=
           options.allowed_origins.end();
}

bool is_unsafe_method(const std::string& method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// CORS, and the cross-site request check that the SameSite=None session
// cookie calls for: a browser attaches that cookie to requests from any site,
// so a state-changing request that names a foreign origin is refused before
// it reaches a handler.
httplib::Server::HandlerResponse screen_origin(const ServiceOptions& options,
                                               const httplib::Request& request,
                                               httplib::Response& response) {
    if (!request.has_header("Origin")) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    const std::string origin = request.get_header_value("Origin");
    const bool allowed = is_allowed_origin(options, origin);
    if (allowed) {
        response.set_header("Access-Control-Allow-Origin", origin);
        response.set_header("Access-Control-Allow-Credentials", "true");
        response.set_header("Vary", "Origin");
    }
    if (request.method == "OPTIONS") {
        if (!allowed) {
            reply_error(response, 403, "Origin not allowed");
            return httplib::Server::HandlerResponse::Handled;
        }
        response.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
        // Last-Event-ID is how the UI re-attaches to a run's output stream
        // after a dropped connection; it is not safelisted, so a fetch that
        // sends it is preflighted.
        response.set_header("Access-Control-Allow-Headers",
                            "Accept, Content-Type, Authorization, Last-Event-ID");
        response.set_header("Access-Control-Max-Age", "600");
        response.status = 204;
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!allowed && is_unsafe_method(request.method)) {
        reply_error(response, 403, "Origin not allowed");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

std::string status_detail(int status) {
    switch (status) {
        case 400:
            return "Bad request";
        case 408:
            return "The request head took too long to arrive";
        case 404:
            return "Not found";
        case 405:
            return "Method not allowed";
        case 413:
            return "The request body is too large";
        case 414:
            return "The request target is too long";
        case 431:
            return "The request head is too large";
        default:
            return status >= 500 ? "Internal server error" : "Request failed";
    }
}

// One line per request. The path is logged without its query; neither
// headers nor bodies are, so no cookie, password or token reaches the log.
void log_request(const httplib::Request& request, const httplib::Response& response) {
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                  GuardedServer::current_request_started())
            .count();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1fms", elapsed);
    logging::log(logging::Level::Info, http_log_target,
                 request.method + " " + request.path + " " + std::to_string(response.status) + " " +
                     duration);
}

// The status a request cut short while it was read is answered with; the
// library reports every such case as a bad request.
int refusal_status(int status) {
    switch (GuardedServer::current_refusal()) {
        case ReadRefusal::head_too_large:
            return 431;
        case ReadRefusal::head_too_slow:
            return 408;
        case ReadRefusal::body_too_large:
            return 413;
        case ReadRefusal::none:
            break;
    }
    return status;
}

bool is_bridge_path(std::string_view path) {
    return path.starts_with("/v1/bridge/");
}

// Only a bridge's batches of output lines may be large; every other body is
// small. Counted on the wire, so a chunked body meets the same limit.
ConnectionLimits connection_limits(const ServiceOptions& options) {
    return ConnectionLimits{
        .head_deadline = options.head_deadline,
        .most_connections_per_address = options.connections_per_address,
        .body_limit_for =
            [](std::string_view target) {
                return is_bridge_path(target) ? bridge_body_limit : user_body_limit;
            },
    };
}

}  // namespace

// Only the app's own pages. A development server's origin is an ordinary
// local port that any program could bind, so a development run names it with
// --allow-origin instead of every build trusting it.
std::vector<std::string> default_allowed_origins() {
    return {"orvel://localhost"};
}

Result<std::unique_ptr<Service>> Service::create(ServiceOptions options) {
    auto storage = open_storage(options, DataDirectoryUse::claim);
    if (!storage.ok()) {
        return storage.error();
    }
    auto installed = install_catalogue(*storage->database);
    if (!installed.ok()) {
        return installed.error();
    }
    std::unique_ptr<Service> service(
        new Service(std::move(options), std::move(storage->lock), std::move(storage->database)));
    auto linked = service->link_instances();
    if (!linked.ok()) {
        return linked.error();
    }
    return service;
}

// Several instances may serve one PostgreSQL database; an SQLite data
// directory has one, which keeps everything in its own memory.
Result<Unit> Service::link_instances() {
    if (!m_options.database_uri) {
        return Unit{};
    }
    auto peers = InstancePeers::start(m_context);
    if (!peers.ok()) {
        return peers.error();
    }
    m_peers = std::move(peers.value());
    m_watchdog_lock = std::make_unique<WatchdogLock>(*m_options.database_uri);
    return Unit{};
}

Service::Service(ServiceOptions options, DataDirectoryLock lock, std::unique_ptr<Database> database)
    : m_options(std::move(options)),
      m_lock(std::move(lock)),
      m_database(std::move(database)),
      m_sign_in_throttle(m_options.clock, m_options.sign_in_throttle),
      m_password_checks(m_options.password_checks, m_options.password_checks_waiting),
      m_context{*m_database, m_hub, m_signals, m_options, m_sign_in_throttle, m_password_checks},
      m_server(connection_limits(m_options)) {
    configure();
}

// Runs before a request's body is read. A bridge's body may be large, so
// its secret is checked first: without one, nobody gets to send megabytes.
httplib::Server::HandlerResponse Service::screen_request(const httplib::Request& request,
                                                         httplib::Response& response) {
    const bool large_body =
        request.has_header("Transfer-Encoding") ||
        request.get_header_value<std::uint64_t>("Content-Length") > user_body_limit;
    if (large_body && is_bridge_path(request.path)) {
        auto bridge = require_bridge(m_context, request);
        if (!bridge.ok()) {
            reply_failure(response, bridge.error());
            // The body is still on its way; the connection cannot be reused.
            GuardedServer::close_after_current_request();
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    return screen_origin(m_options, request, response);
}

Service::~Service() {
    stop();
    if (m_watchdog.joinable()) {
        m_watchdog.join();
    }
    // Its thread calls into the hub and the signals, which go first.
    if (m_peers) {
        m_peers->stop();
    }
}

void Service::configure() {
    const std::size_t threads = m_options.threads;
    m_server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // A restarted service (or a test server after it) must be able to bind the
    // same port while the old connections linger in TIME_WAIT; the library's
    // default sets only SO_REUSEPORT, which does not allow that across owners.
    m_server.set_socket_options([](socket_t socket) {
        const int enabled = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &enabled, sizeof(enabled));
    });
    m_server.set_payload_max_length(bridge_body_limit);
    m_server.set_keep_alive_max_count(100000);
    m_server.set_keep_alive_timeout(m_options.idle_timeout.count());
    m_server.set_read_timeout(10);
    m_server.set_write_timeout(10);
    m_server.set_tcp_nodelay(true);
    m_server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            return screen_request(request, response);
        });
    m_server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& /*request*/, httplib::Response& response) {
            if (!response.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            response.status = refusal_status(response.status);
            reply_error(response, response.status, status_detail(response.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    m_server.set_exception_handler([](const httplib::Request& /*request*/,
                                      httplib::Response& response, std::exception_ptr error) {
        std::string message = "unknown exception";
        try {
            std::rethrow_exception(std::move(error));
        } catch (const std::exception& exception) {
            message = exception.what();
        } catch (...) {
        }
        reply_internal_error(response, Error{message});
    });
    m_server.set_logger(log_request);
    add_account_routes(m_server, m_context);
    add_bridge_routes(m_server, m_context);
    add_bridge_protocol_routes(m_server, m_context);
    add_run_routes(m_server, m_context);
    add_stream_routes(m_server, m_context);
    add_spend_routes(m_server, m_context);
    add_hub_routes(m_server, m_context);
}

Result<int> Service::bind() {
    int port = m_options.port;
    if (port == 0) {
        port = m_server.bind_to_any_port(m_options.host);
        if (port <= 0) {
            return Error{"cannot listen on " + m_options.host};
        }
    } else if (!m_server.bind_to_port(m_options.host, port)) {
        return Error{"cannot listen on " + m_options.host + ":" + std::to_string(port)};
    }
    // The library listens with a backlog of five, so a burst of connections
    // was reset while every thread was busy; as many may wait as there are
    // threads to serve them.
    if (!m_server.set_listen_backlog(static_cast<int>(m_options.threads))) {
        return Error{"cannot set the listen backlog on " + m_options.host};
    }
    return port;
}

void Service::serve() {
    {
        const std::lock_guard lock(m_watch_mutex);
        if (m_stopping) {
            return;
        }
    }
    m_watchdog = std::thread([this] { watch_runs(); });
    m_server.listen_after_bind();
}

void Service::stop() {
    {
        const std::lock_guard lock(m_watch_mutex);
        if (m_stopping) {
            return;
        }
        m_stopping = true;
    }
    m_watch_wakeup.notify_all();
    // Long-lived streams end first, so the server's threads are free to
    // finish when it stops.
    m_signals.shutdown();
    m_hub.shutdown();
    // Other instances stop counting this one's bridges as connected.
    if (m_peers) {
        m_peers->stop();
    }
    m_server.stop();
}

// Ends the runs of bridges that have been gone for longer than the grace
// period.
void Service::end_lost_runs() {
    auto runs = active_runs(*m_database, std::nullopt);
    if (!runs.ok()) {
        logging::log(logging::Level::Warn, runs_log_target,
                     "run watch: active runs not read: " + runs.error().message);
        return;
    }
    for (const auto& run : runs.value()) {
        const auto gone = m_hub.disconnected_for(run.bridge_id);
        if (!gone || *gone < m_options.bridge_grace) {
            continue;
        }
        logging::log(logging::Level::Info, runs_log_target,
                     "run " + run.id + " lost its bridge " + run.bridge_id);
        // Tried again at the next round when it fails.
        auto ended = end_run(m_context, run.key,
                             RunOutcome{.status = "error",
                                        .error = "Lost contact with the bridge running this pack"});
        if (!ended.ok()) {
            logging::log(logging::Level::Warn, runs_log_target,
                         "run " + run.id + " could not be ended: " + ended.error().message);
        }
    }
}

// Ends lost runs, and forgets idle wake-up bookkeeping.
void Service::watch_runs() {
    const auto interval = std::clamp(m_options.bridge_grace / 4, std::chrono::milliseconds(50),
                                     std::chrono::milliseconds(1000));
    std::unique_lock lock(m_watch_mutex);
    while (!m_watch_wakeup.wait_for(lock, interval, [this] { return m_stopping; })) {
        lock.unlock();
        // Of several instances on one database, only one ends lost runs.
        if (!m_watchdog_lock || m_watchdog_lock->held()) {
            end_lost_runs();
        }
        m_signals.sweep();
        // The heap keeps what a large body took (the service raises the
        // threshold at which it gives memory back); hand it back once such
        // requests are over, here rather than on a request's own time.
        if (m_server.take_large_body_seen()) {
            malloc_trim(0);
        }
        lock.lock();
    }
}

}  // namespace orvel::service
