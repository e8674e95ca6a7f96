// The bridge daemon's side of the service. A bridge authenticates every
// request with the secret it received at registration; the secret identifies
// the bridge, and every run it touches must have been assigned to it.
#include <set>

#include "catalogue.h"
#include "clock.h"
#include "context.h"
#include "line_batch.h"
#include "log.h"

namespace orvel::service {

namespace {

constexpr std::size_t hostname_limit = 255;

// Refuses the control bytes, 0x00 to 0x1f and 0x7f. Thanks to the cast, the bytes of UTF-8 text
// from 0x80 up pass; where char is signed they would be negative and fall below 0x20. An empty
// text passes, so the caller tests for that itself.
bool is_printable(std::string_view text) {
    for (const char character : text) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
            return false;
        }
    }
    return true;
}

void handle_register(ServiceContext& context, const httplib::Request& request,
                     httplib::Response& response) {
    auto body = parse_json_object(request);
    if (reply_if_failed(response, body)) {
        return;
    }
    const json& token = member(body.value(), "token");
    const json& hostname = member(body.value(), "hostname");
    if (!token.is_string() || !hostname.is_string()) {
        reply_error(response, 400, "Registration expects a text token and hostname");
        return;
    }
    const auto& name = hostname.get_ref<const std::string&>();
    if (name.empty() || name.size() > hostname_limit || !is_printable(name)) {
        reply_error(response, 400, "The hostname must be 1 to 255 printable characters");
        return;
    }
    auto registration = register_bridge(context.database, token.get<std::string>(), name);
    if (reply_if_failed(response, registration)) {
        return;
    }
    // There are two layers: a failed Result means the registration could not be carried out, an
    // empty value means the token was not accepted.
    if (!registration.value()) {
        reply_error(response, 401, "The enrolment token is invalid, used or expired");
        return;
    }
    logging::log(logging::Level::info, bridges_log_target,
                 "bridge " + registration.value()->bridge_id + " registered for host " + name);
    // The reply carries the secret, which no cache may keep; the log line above names only the
    // bridge and its host.
    response.set_header("Cache-Control", "no-store");
    reply_json(response, 201,
               json{{"bridge_id", registration.value()->bridge_id},
                    {"secret", registration.value()->secret}});
}

// Splits at commas and skips empty pieces. In `a,,b,` the pieces start at 0, 2 and 3; the one at 2
// is empty, and the last comma moves `start` to 5, the size, which ends the loop with {a, b}.
// Blanks are not trimmed, so an id must follow its comma directly.
std::set<std::string> split_run_ids(const std::string& header) {
    std::set<std::string> ids;
    std::size_t start = 0;
    while (start < header.size()) {
        const auto end = header.find(',', start);
        const auto id = header.substr(start, end == std::string::npos ? end : end - start);
        if (!id.empty()) {
            ids.insert(id);
        }
        start = end == std::string::npos ? header.size() : end + 1;
    }
    return ids;
}

// Brings a freshly connected bridge and the service into agreement: runs the
// bridge still holds go on, runs it never received are sent (again), and
// runs it had started but no longer knows (the daemon restarted) are over.
void reconcile(ServiceContext& context, const std::string& bridge_id,
               const std::set<std::string>& held, BridgeConnection& connection) {
    // A failure in here is logged and does not stop the bridge from connecting. A run that could
    // not be dealt with is still active, so it is looked at again the next time the bridge
    // connects.
    auto runs = active_runs(context.database, bridge_id);
    if (!runs.ok()) {
        logging::log(logging::Level::warn, bridges_log_target,
                     "reconcile: " + runs.error().message);
        return;
    }
    for (const auto& run : runs.value()) {
        // For example, the bridge holds r1, while r1 and r2 are running and r3 is active but not
        // yet running: r1 is skipped, r2 ends with an error and r3 is pushed.
        if (held.contains(run.id)) {
            continue;
        }
        if (run.status == "running") {
            auto ended =
                end_run(context, run.key,
                        RunOutcome{.status = "error",
                                   .error = "The bridge lost this run: it restarted while the run "
                                            "was going on"});
            if (!ended.ok()) {
                logging::log(
                    logging::Level::warn, bridges_log_target,
                    "reconcile: run " + run.id + " could not be ended: " + ended.error().message);
            }
            continue;
        }
        auto pack = find_pack(context.database, run.pack_id);
        if (!pack.ok()) {
            logging::log(
                logging::Level::warn, bridges_log_target,
                "reconcile: run " + run.id + " could not be sent again: " + pack.error().message);
        } else if (pack.value()) {
            connection.push(assignment_message(run, *pack.value()));
        }
    }
}

// Records that the bridge was seen now. Its connection goes on whether or not
// that could be stored, so a failure is logged.
void note_bridge_seen(ServiceContext& context, const std::string& bridge_id) {
    auto touched = touch_bridge(context.database, bridge_id);
    if (!touched.ok()) {
        logging::log(
            logging::Level::warn, bridges_log_target,
            "bridge " + bridge_id + ": last contact not stored: " + touched.error().message);
    }
}

// Writes the messages queued for one bridge connection, with a heartbeat
// whenever nothing else was sent for one interval.
class BridgeStream final : public ResponseStream {
  public:
    // handle_connect has just stored a contact, so the interval until the next one starts at
    // construction.
    BridgeStream(ServiceContext& context, std::string bridge_id,
                 std::shared_ptr<BridgeConnection> connection)
        : m_context(context),
          m_bridge_id(std::move(bridge_id)),
          m_connection(std::move(connection)),
          m_last_touch(std::chrono::steady_clock::now()) {}

    // The greeting comes first, and once, even when reconcile has already queued messages. After
    // that each call takes what is queued: no value ends the stream, an empty list means wait, and
    // several messages go out together as one piece.
    Step next(std::string& out) override {
        if (!m_greeted) {
            m_greeted = true;
            out = json{{"type", "hello"},
                       {"bridge_id", m_bridge_id},
                       {"heartbeat_ms", m_context.options.heartbeat.count()}}
                      .dump();
            out += '\n';
            return Step::wrote;
        }
        auto messages = m_connection->take_ready();
        if (!messages) {
            return Step::end;
        }
        if (messages->empty()) {
            return Step::wait;
        }
        for (const auto& message : *messages) {
            // Appended, where the greeting assigns, so `out` must come in empty. A message must
            // hold no line break of its own, as a break ends it for the reader.
            out += message;
            out += '\n';
        }
        note_contact();
        return Step::wrote;
    }

    void watch(Wakeup wakeup) override { m_connection->when_ready(std::move(wakeup)); }

    // A quiet bridge gets nothing but these pings, so without note_contact here its contact would
    // go unnoted for as long as no message is sent.
    void heartbeat(std::string& out) override {
        out = "{\"type\":\"ping\"}\n";
        note_contact();
    }

    [[nodiscard]] std::chrono::milliseconds heartbeat_interval() const override {
        return m_context.options.heartbeat;
    }

    // The connection's address goes along with the id, so that the hub can tell this connection
    // from a newer one of the same bridge. The last contact is stored directly, since note_contact
    // may have passed over the most recent one.
    void finish(bool /*completed*/) override {
        m_context.hub.detach(m_bridge_id, m_connection.get());
        note_bridge_seen(m_context, m_bridge_id);
        logging::log(logging::Level::info, bridges_log_target,
                     "bridge " + m_bridge_id + " disconnected");
    }

  private:
    // The bridge's last contact is noted at most once an interval, and
    // stored with every other bridge's by the service's watch.
    void note_contact() {
        const auto now = std::chrono::steady_clock::now();
        // With a heartbeat of 10000 ms, messages 4 s and 9 s after the start are not noted, one at
        // 12 s is, and the next can be noted from 22 s on. A steady clock keeps this right when
        // the system time is changed. No lock is needed, as next() and heartbeat() are called one
        // at a time.
        if (now - m_last_touch >= m_context.options.heartbeat) {
            m_last_touch = now;
            m_context.hub.note_contact(m_bridge_id);
        }
    }

    ServiceContext& m_context;
    std::string m_bridge_id;
    std::shared_ptr<BridgeConnection> m_connection;
    std::chrono::steady_clock::time_point m_last_touch;
    bool m_greeted = false;
};

std::shared_ptr<ResponseStream> handle_connect(ServiceContext& context,
                                               const httplib::Request& request,
                                               httplib::Response& response) {
    auto bridge = require_bridge(context, request);
    if (reply_if_failed(response, bridge)) {
        return nullptr;
    }
    const std::string bridge_id = bridge->id;
    // Stored before the bridge counts as connected: a bridge whose contact
    // cannot be stored is answered with an error, and connects again.
    auto touched = touch_bridge(context.database, bridge_id);
    if (reply_if_failed(response, touched)) {
        return nullptr;
    }
    // The connection takes messages before its stream exists: reconcile pushes into it, and the
    // stream built at the end writes them after the greeting. It is moved into the stream last
    // because reconcile still uses it.
    auto connection = std::make_shared<BridgeConnection>();
    context.hub.attach(bridge_id, connection);
    reconcile(context, bridge_id, split_run_ids(request.get_header_value("X-Orvel-Active-Runs")),
              *connection);
    logging::log(logging::Level::info, bridges_log_target, "bridge " + bridge_id + " connected");
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Type", "application/x-ndjson");
    return std::make_shared<BridgeStream>(context, bridge_id, std::move(connection));
}

// The run named in the path, provided it was assigned to the calling bridge.
Result<RunRecord, Failure> bridge_run(ServiceContext& context, const httplib::Request& request,
                                      const BridgeRecord& bridge) {
    // `matches[1]` is the id group of the report patterns, so this suits only routes that have
    // one. The search is tied to this bridge's id, so a run of another bridge is answered like an
    // unknown one, with 404.
    auto run = find_bridge_run(context.database, bridge.id, request.matches[1]);
    if (!run.ok()) {
        return Failure{500, run.error().message};
    }
    if (!run.value()) {
        return Failure{404, "Run not found"};
    }
    return std::move(*run.value());
}

// A run that has already ended gives 409, a failure to store gives an internal error, and any
// other change gives 204.
void reply_change(httplib::Response& response, const Result<Change>& change) {
    if (!change.ok()) {
        reply_internal_error(response, change.error());
    } else if (change.value() == Change::already_ended) {
        reply_error(response, 409, "The run has already ended");
    } else {
        response.status = 204;
    }
}

// Each type is tested before the value is read, as a typed read of another type throws. A null
// exit code, error or usage is accepted and leaves its fields of the outcome unset.
Result<RunOutcome, Failure> parse_outcome(const json& body) {
    const json& status = member(body, "status");
    if (!status.is_string() || !is_terminal_status(status.get<std::string>())) {
        return Failure{400, "The status must be finished, failed, cancelled or error"};
    }
    RunOutcome outcome{.status = status};
    const json& exit_code = member(body, "exit_code");
    if (exit_code.is_number_integer()) {
        outcome.exit_code = exit_code.get<std::int64_t>();
    } else if (!exit_code.is_null()) {
        return Failure{400, "The exit code must be an integer or null"};
    }
    const json& error = member(body, "error");
    if (error.is_string()) {
        outcome.error = error.get<std::string>();
    } else if (!error.is_null()) {
        return Failure{400, "The error must be text or null"};
    }
    const json& usage = member(body, "usage");
    if (usage.is_object()) {
        const json& tokens = member(usage, "tokens");
        const json& cost = member(usage, "cost_usd");
        // Usage is taken as a whole: 1200 tokens at a cost of 0.04 pass, while a null cost is
        // refused along with its token count. A count too large for a signed 64-bit integer, such
        // as 18446744073709551615, reads as -1 and is refused too.
        if (!tokens.is_number_integer() || tokens.get<std::int64_t>() < 0 || !cost.is_number() ||
            cost.get<double>() < 0) {
            return Failure{400, "Usage needs a non-negative token count and cost"};
        }
        outcome.tokens = tokens;
        outcome.cost_usd = cost;
    } else if (!usage.is_null()) {
        return Failure{400, "Usage must be an object"};
    }
    return outcome;
}

enum class RunReport { start, lines, end };

// The bridge is checked first, then that the run is its own, and only then is the body read, so
// complaints about a body reach just the bridge that has the run. A start needs no body, lines
// come as a batch, and an end is a JSON object.
void handle_run_report(ServiceContext& context, const httplib::Request& request,
                       httplib::Response& response, RunReport report) {
    auto bridge = require_bridge(context, request);
    if (reply_if_failed(response, bridge)) {
        return;
    }
    auto run = bridge_run(context, request, bridge.value());
    if (reply_if_failed(response, run)) {
        return;
    }
    if (report == RunReport::start) {
        auto changed = mark_running(context.database, run->key);
        // Notified after the change is stored, so that whoever wakes up finds it, and only when
        // the change was applied. Appended lines below follow the same order.
        if (changed.ok() && changed.value() == Change::applied) {
            context.signals.notify(run->key);
        }
        reply_change(response, changed);
        return;
    }
    if (report == RunReport::lines) {
        auto lines = parse_line_batch(request.body);
        if (reply_if_failed(response, lines)) {
            return;
        }
        auto changed = append_lines(context.database, run->key, lines.value());
        if (changed.ok() && changed.value() == Change::applied) {
            context.signals.notify(run->key);
        }
        reply_change(response, changed);
        return;
    }
    auto body = parse_json_object(request);
    if (reply_if_failed(response, body)) {
        return;
    }
    auto outcome = parse_outcome(body.value());
    if (reply_if_failed(response, outcome)) {
        return;
    }
    // No notify follows here, unlike in the branches above: end_run is given the whole context,
    // signals included, and not just the database.
    reply_change(response, end_run(context, run->key, outcome.value()));
}

}  // namespace

void add_bridge_protocol_routes(Router& router, ServiceContext& context) {
    router.on_post("/v1/bridge/register",
                   [&context](const httplib::Request& request, httplib::Response& response) {
                       handle_register(context, request, response);
                   });
    router.on_get_stream("/v1/bridge/connect",
                         [&context](const httplib::Request& request, httplib::Response& response) {
                             return handle_connect(context, request, response);
                         });
    router.on_get("/v1/bridge/self",
                  [&context](const httplib::Request& request, httplib::Response& response) {
                      auto bridge = require_bridge(context, request);
                      if (reply_if_failed(response, bridge)) {
                          return;
                      }
                      reply_json(response, 200, bridge_to_json(context, bridge.value()));
                  });
    // `[^/]+` keeps the id to one path segment: `/v1/bridge/runs/r7/end` gives `r7`, and
    // `/v1/bridge/runs/a/b/end` matches none of these.
    const std::pair<const char*, RunReport> reports[] = {
        {"/v1/bridge/runs/([^/]+)/start", RunReport::start},
        {"/v1/bridge/runs/([^/]+)/lines", RunReport::lines},
        {"/v1/bridge/runs/([^/]+)/end", RunReport::end},
    };
    for (const auto& [pattern, report] : reports) {
        // `report` is copied into the handler, because the array it comes from is gone once this
        // function returns. `context` is only referred to and must outlive the router.
        router.on_post(pattern, [&context, report = report](const httplib::Request& request,
                                                            httplib::Response& response) {
            handle_run_report(context, request, response, report);
        });
    }
}

}  // namespace orvel::service
