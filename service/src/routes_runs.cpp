/*
 * Starts, lists, shows and cancels a user's pack runs over HTTP. Each handler first finds the
 * signed-in user, and looks runs, licences and bridges up under that user's id. A start passes
 * through parsing, the target check, the new record, the dispatching mark and the send to the
 * bridge, in that order; once the record exists, a failed step ends the run through end_run. The
 * list, show and cancel answers share runs_to_json, so a run looks the same in each.
 */
#include "catalogue.h"
#include "context.h"
#include "crypto.h"
#include "log.h"

namespace orvel::service {

namespace {

// The list asks the database for one run more than this, to learn whether another page follows.
constexpr std::size_t page_size = 20;

// A start request once its fields have been checked for type only; check_run_target decides
// whether the ids mean anything. The params are kept as JSON text, and stay empty when the request
// gave none.
struct RunRequest {
    std::string license_id;
    std::string bridge_id;
    std::optional<std::string> params;
};

Result<RunRequest, Failure> parse_run_request(const httplib::Request& request) {
    // The size is checked before parsing, so an oversized body is refused without the cost of
    // reading it as JSON.
    if (request.body.size() > user_body_limit) {
        return Failure{413, "The request body is too large"};
    }
    auto body = parse_json_object(request);
    if (!body.ok()) {
        return body.error();
    }
    const json& license_id = member(body.value(), "license_id");
    const json& bridge_id = member(body.value(), "bridge_instance_id");
    const json& params = member(body.value(), "params");
    if (!license_id.is_string() || !bridge_id.is_string()) {
        return Failure{400, "license_id and bridge_instance_id are required"};
    }
    // A null params counts as not given, while an array, string or number is refused. An empty
    // object is kept as the text {}, which differs from no params.
    if (!params.is_null() && !params.is_object()) {
        return Failure{400, "params must be a JSON object"};
    }
    return RunRequest{
        .license_id = license_id,
        .bridge_id = bridge_id,
        .params = params.is_object() ? std::optional<std::string>(params.dump())
                                     : std::optional<std::string>(),
    };
}

// Checks that the pack, the licence and the bridge exist, belong to the user
// and fit together; gives the pack to run.
Result<Pack, Failure> check_run_target(ServiceContext& context, const User& user,
                                       const std::string& pack_id, const RunRequest& run) {
    auto pack = find_pack(context.database, pack_id);
    auto license = find_license(context.database, user.id, run.license_id);
    auto bridge = find_bridge(context.database, user.id, run.bridge_id);
    // A failed lookup answers 500 before any result is judged, so a database error is not mistaken
    // for a missing pack, licence or bridge.
    if (!pack.ok() || !license.ok() || !bridge.ok()) {
        return Failure{500, "could not look up the run's pack, licence or bridge"};
    }
    if (!pack.value()) {
        return Failure{404, "Pack not found"};
    }
    if (!license.value()) {
        return Failure{404, "Licence not found"};
    }
    // The licence is the user's own but was granted for another pack, hence 403 and not 404.
    if (license.value()->pack.id != pack_id) {
        return Failure{403, "This licence does not cover the pack"};
    }
    if (!bridge.value()) {
        return Failure{404, "Bridge not found"};
    }
    // Tested before the connection, so that a revoked bridge is reported as revoked and not merely
    // as offline.
    if (bridge.value()->revoked_at) {
        return Failure{409, "The bridge has been revoked"};
    }
    // This only refuses early, before a record is made. The bridge can still drop afterwards, so
    // handle_start_run also checks the result of the send.
    if (!context.hub.is_connected(run.bridge_id)) {
        return Failure{503, "The bridge on " + bridge.value()->hostname + " is offline"};
    }
    return std::move(*pack.value());
}

void handle_start_run(ServiceContext& context, const httplib::Request& request,
                      httplib::Response& response) {
    auto user = require_user(context, request);
    if (reply_if_failed(response, user)) {
        return;
    }
    auto run_request = parse_run_request(request);
    if (reply_if_failed(response, run_request)) {
        return;
    }
    const std::string pack_id = request.matches[1];
    auto pack = check_run_target(context, user.value(), pack_id, run_request.value());
    if (reply_if_failed(response, pack)) {
        return;
    }
    // From here on the run has a record, so a later step that fails must end it; otherwise the
    // user would see a run that nothing is going to finish.
    auto run = create_run(context.database, NewRun{
                                                .user_id = user->id,
                                                .pack_id = pack_id,
                                                .license_id = run_request->license_id,
                                                .bridge_id = run_request->bridge_id,
                                                .params = run_request->params,
                                            });
    if (reply_if_failed(response, run)) {
        return;
    }
    // Marked before it is sent, so that the answer never claims a state the
    // run is not in: either the run is on its way, or it has ended.
    auto dispatching = mark_dispatching(context.database, run->key);
    if (!dispatching.ok()) {
        auto ended = end_run(
            context, run->key,
            RunOutcome{.status = "error", .error = "The service could not dispatch the run"});
        // A failure to end the run is only logged, since the client is answered with the
        // dispatching error in either case.
        if (!ended.ok()) {
            logging::log(logging::Level::warn, runs_log_target,
                         "run " + run->id + " could not be ended: " + ended.error().message);
        }
        reply_internal_error(response, dispatching.error());
        return;
    }
    // A false result means the message did not go out. The run is ended first and the 503 sent
    // after; if ending it fails too, that failure is the answer instead.
    if (!context.hub.send(run->bridge_id, assignment_message(run.value(), pack.value()))) {
        auto ended =
            end_run(context, run->key,
                    RunOutcome{.status = "error",
                               .error = "The bridge disconnected before the run was dispatched"});
        if (reply_if_failed(response, ended)) {
            return;
        }
        reply_error(response, 503, "The bridge went offline before the run could be dispatched");
        return;
    }
    reply_json(response, 201, json{{"run_id", run->id}, {"status", "dispatching"}});
}

// Gives an explicit null for a missing text, so that the key is present in every record.
json optional_text_json(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// Runs as the run routes answer them: each record with its pack's name and
// its bridge's host name, so that a list of runs reads without a lookup per row.
Result<json> runs_to_json(ServiceContext& context, const std::vector<RunRecord>& runs) {
    // One call fetches the names for the whole list. They are matched to the runs by index below,
    // so the result must hold one entry per run in the same order.
    auto names = find_run_names(context.database, runs);
    if (!names.ok()) {
        return names.error();
    }
    json records = json::array();
    for (std::size_t index = 0; index < runs.size(); ++index) {
        json record = run_to_json(runs[index]);
        record["pack_name"] = optional_text_json(names.value()[index].pack_name);
        record["bridge_hostname"] = optional_text_json(names.value()[index].bridge_hostname);
        records.push_back(std::move(record));
    }
    return records;
}

// Passes the run through runs_to_json as a list of one, which gives exactly one record back, so
// taking element 0 holds.
void reply_run(ServiceContext& context, httplib::Response& response, int status,
               const RunRecord& run) {
    auto records = runs_to_json(context, {run});
    if (reply_if_failed(response, records)) {
        return;
    }
    reply_json(response, status, records.value()[0]);
}

// Finds the run named in the path for the show and cancel routes. The search is limited to the
// user's id, so another user's run answers 404 just as an unknown one does.
Result<RunRecord, Failure> user_run(ServiceContext& context, const httplib::Request& request) {
    auto user = require_user(context, request);
    if (!user.ok()) {
        return user.error();
    }
    auto run = find_run(context.database, user->id, request.matches[1]);
    if (!run.ok()) {
        return Failure{500, run.error().message};
    }
    if (!run.value()) {
        return Failure{404, "Run not found"};
    }
    return std::move(*run.value());
}

// Cursors are opaque to clients; they name the last run of the page they
// follow, so a page never shifts when newer runs are inserted.
std::string encode_cursor(std::int64_t key) {
    return base64url_encode("before:" + std::to_string(key));
}

// Reverses encode_cursor. The text comes from the client, so a wrong encoding, a missing prefix,
// no digits, too many digits or any other character gives nothing.
std::optional<std::int64_t> decode_cursor(const std::string& cursor) {
    const auto text = base64url_decode(cursor);
    constexpr std::string_view prefix = "before:";
    // At most 18 digits are let through, so the largest key is 999999999999999999, which fits in
    // 64 bits, and the sum below cannot overflow.
    if (!text || text->rfind(prefix, 0) != 0 || text->size() == prefix.size() ||
        text->size() > prefix.size() + 18) {
        return std::nullopt;
    }
    std::int64_t key = 0;
    for (const char digit : text->substr(prefix.size())) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        // For "before:42" the key goes from 0 to 4, then to 4 * 10 + 2 = 42.
        key = key * 10 + (digit - '0');
    }
    return key;
}

void handle_list_runs(ServiceContext& context, const httplib::Request& request,
                      httplib::Response& response) {
    auto user = require_user(context, request);
    if (reply_if_failed(response, user)) {
        return;
    }
    // Asks for 21 runs: a 21st shows that another page follows, while 20 or fewer make this the
    // last page.
    RunFilter filter{.user_id = user->id, .limit = static_cast<int>(page_size) + 1};
    if (const auto status = request.get_param_value("status"); !status.empty()) {
        if (!is_known_status(status)) {
            reply_error(response, 400, "Unknown run status " + status);
            return;
        }
        filter.status = status;
    }
    if (const auto cursor = request.get_param_value("cursor"); !cursor.empty()) {
        filter.before_key = decode_cursor(cursor);
        // An empty before_key would mean no lower page at all, so without this check a bad cursor
        // would quietly return the first page again.
        if (!filter.before_key) {
            reply_error(response, 400, "The cursor is not valid");
            return;
        }
    }
    auto runs = list_runs(context.database, filter);
    if (reply_if_failed(response, runs)) {
        return;
    }
    json next_cursor = nullptr;
    if (runs->size() > page_size) {
        // The extra run is dropped before the cursor is taken, so the cursor names the 20th run
        // and the next page begins with the one dropped here.
        runs->resize(page_size);
        next_cursor = encode_cursor(runs->back().key);
    }
    auto items = runs_to_json(context, runs.value());
    if (reply_if_failed(response, items)) {
        return;
    }
    reply_json(response, 200, json{{"items", items.value()}, {"next_cursor", next_cursor}});
}

void handle_cancel(ServiceContext& context, const httplib::Request& request,
                   httplib::Response& response) {
    auto run = user_run(context, request);
    if (reply_if_failed(response, run)) {
        return;
    }
    if (is_terminal_status(run->status)) {
        reply_error(response, 409, "The run has already ended");
        return;
    }
    // A run whose process has not started yet, or whose bridge cannot be
    // reached, ends here; a running process is stopped by its bridge, which
    // then reports the run as cancelled.
    const bool forwarded =
        run->status == "running" &&
        context.hub.send(run->bridge_id, json{{"type", "cancel"}, {"run_id", run->id}}.dump());
    // Reached without a message sent when the run is not running, or after a send that failed.
    // end_run then settles the outcome, and its result tells whether the run had ended first.
    if (!forwarded) {
        auto ended = end_run(context, run->key, RunOutcome{.status = "cancelled"});
        if (reply_if_failed(response, ended)) {
            return;
        }
        // It ended on its own between the check above and now.
        if (ended.value() == Change::already_ended) {
            reply_error(response, 409, "The run has already ended");
            return;
        }
    }
    // Read again, because the record loaded at the start still has the status from before the
    // cancel.
    auto current = load_run(context.database, run->key);
    if (reply_if_failed(response, current)) {
        return;
    }
    // 202 means the bridge has been asked and the run may still show as running; 200 means it was
    // ended here.
    reply_run(context, response, forwarded ? 202 : 200, current.value());
}

}  // namespace

// The handlers keep a reference to the context, so it must outlive the router. The path's one
// captured group reaches them as matches[1]: the pack's id for a start, the run's id for show and
// cancel.
void add_run_routes(Router& router, ServiceContext& context) {
    router.on_post("/v1/packs/([^/]+)/run",
                   [&context](const httplib::Request& request, httplib::Response& response) {
                       handle_start_run(context, request, response);
                   });
    router.on_get("/v1/pack-runs",
                  [&context](const httplib::Request& request, httplib::Response& response) {
                      handle_list_runs(context, request, response);
                  });
    router.on_get("/v1/pack-runs/([^/]+)",
                  [&context](const httplib::Request& request, httplib::Response& response) {
                      auto run = user_run(context, request);
                      if (reply_if_failed(response, run)) {
                          return;
                      }
                      reply_run(context, response, 200, run.value());
                  });
    router.on_post("/v1/pack-runs/([^/]+)/cancel",
                   [&context](const httplib::Request& request, httplib::Response& response) {
                       handle_cancel(context, request, response);
                   });
}

}  // namespace orvel::service
