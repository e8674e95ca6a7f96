#include "server.h"

#include <malloc.h>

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
RequestHandler::Screening screen_origin(const ServiceOptions& options,
                                        const httplib::Request& request,
                                        httplib::Response& response) {
    if (!request.has_header("Origin")) {
        return RequestHandler::Screening::pass;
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
            return RequestHandler::Screening::answered;
        }
        response.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
        // Last-Event-ID is how the UI re-attaches to a run's output stream
        // after a dropped connection; it is not safelisted, so a fetch that
        // sends it is preflighted.
        response.set_header("Access-Control-Allow-Headers",
                            "Accept, Content-Type, Authorization, Last-Event-ID");
        response.set_header("Access-Control-Max-Age", "600");
        response.status = 204;
        return RequestHandler::Screening::answered;
    }
    if (!allowed && is_unsafe_method(request.method)) {
        reply_error(response, 403, "Origin not allowed");
        return RequestHandler::Screening::answered;
    }
    return RequestHandler::Screening::pass;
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
void log_request(const httplib::Request& request, const httplib::Response& response,
                 std::chrono::steady_clock::time_point started) {
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1fms", elapsed);
    logging::log(logging::Level::info, http_log_target,
                 request.method + " " + request.path + " " + std::to_string(response.status) + " " +
                     duration);
}

bool is_bridge_path(std::string_view path) {
    return path.starts_with("/v1/bridge/");
}

// Only a bridge's batches of output lines may be large; every other body is
// small, whatever its transfer encoding.
ServerSettings server_settings(const ServiceOptions& options) {
    return ServerSettings{
        .limits =
            ConnectionLimits{
                .head_deadline = options.head_deadline,
                .most_connections_per_address = options.connections_per_address,
                .body_limit_for =
                    [](std::string_view target) {
                        return is_bridge_path(target) ? bridge_body_limit : user_body_limit;
                    },
            },
        .worker_threads = options.threads,
        .idle_timeout = options.idle_timeout,
        .trusted_proxies = TrustedProxies(options.trusted_proxies),
    };
}

std::string exception_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
    }
    return "unknown exception";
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
      m_server(server_settings(m_options), *this) {
    add_account_routes(m_router, m_context);
    add_bridge_routes(m_router, m_context);
    add_bridge_protocol_routes(m_router, m_context);
    add_run_routes(m_router, m_context);
    add_stream_routes(m_router, m_context);
    add_spend_routes(m_router, m_context);
    add_hub_routes(m_router, m_context);
}

// Runs before a request's body is read. A bridge's body may be large, so
// its secret is checked first: without one, nobody gets to send megabytes.
// An answer here leaves the body unread, and the connection then closes.
RequestHandler::Screening Service::screen(const httplib::Request& request,
                                          httplib::Response& response) {
    const bool large_body =
        request.has_header("Transfer-Encoding") ||
        request.get_header_value<std::uint64_t>("Content-Length") > user_body_limit;
    if (large_body && is_bridge_path(request.path)) {
        auto bridge = require_bridge(m_context, request);
        if (!bridge.ok()) {
            reply_failure(response, bridge.error());
            return Screening::answered;
        }
    }
    return screen_origin(m_options, request, response);
}

std::shared_ptr<ResponseStream> Service::handle(httplib::Request& request,
                                                httplib::Response& response) {
    std::shared_ptr<ResponseStream> stream;
    try {
        stream = m_router.dispatch(request, response);
    } catch (...) {
        reply_internal_error(response, Error{exception_text(std::current_exception())});
        return nullptr;
    }
    if (response.status == -1) {
        response.status = 200;
    }
    // A failure a handler left without a text gets the generic one.
    if (!stream && response.status >= 400 && response.body.empty()) {
        reply_error(response, response.status, status_detail(response.status));
    }
    return stream;
}

void Service::refused(int status, httplib::Response& response) {
    reply_error(response, status, status_detail(status));
}

void Service::log(const httplib::Request& request, const httplib::Response& response,
                  std::chrono::steady_clock::time_point started) {
    log_request(request, response, started);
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

Result<int> Service::bind() {
    return m_server.bind(m_options.host, m_options.port);
}

void Service::serve() {
    {
        const std::lock_guard lock(m_watch_mutex);
        if (m_stopping) {
            return;
        }
    }
    m_watchdog = std::thread([this] { watch_runs(); });
    m_server.serve();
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
    // Long-lived streams end first, so that their ends are written where
    // the server still runs.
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
        logging::log(logging::Level::warn, runs_log_target,
                     "run watch: active runs not read: " + runs.error().message);
        return;
    }
    for (const auto& run : runs.value()) {
        const auto gone = m_hub.disconnected_for(run.bridge_id);
        if (!gone || *gone < m_options.bridge_grace) {
            continue;
        }
        logging::log(logging::Level::info, runs_log_target,
                     "run " + run.id + " lost its bridge " + run.bridge_id);
        // Tried again at the next round when it fails.
        auto ended = end_run(m_context, run.key,
                             RunOutcome{.status = "error",
                                        .error = "Lost contact with the bridge running this pack"});
        if (!ended.ok()) {
            logging::log(logging::Level::warn, runs_log_target,
                         "run " + run.id + " could not be ended: " + ended.error().message);
        }
    }
}

// Ends lost runs, and forgets idle wake-up bookkeeping.
// Stores the bridges' heartbeats since the last round in one write; a
// failure is logged, and the next heartbeat tries again.
void Service::store_bridge_contacts() {
    auto stored = touch_bridges(*m_database, m_hub.take_contacts());
    if (!stored.ok()) {
        logging::log(logging::Level::warn, bridges_log_target,
                     "bridge contacts not stored: " + stored.error().message);
    }
}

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
        store_bridge_contacts();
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
