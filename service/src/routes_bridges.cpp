#include "clock.h"
#include "context.h"
#include "log.h"

namespace orvel::service {

namespace {

void handle_enroll(ServiceContext& context, const httplib::Request& request,
                   httplib::Response& response) {
    auto user = require_user(context, request);
    if (reply_if_failed(response, user)) {
        return;
    }
    auto token = create_enrollment_token(context.database, user->id);
    if (reply_if_failed(response, token)) {
        return;
    }
    response.set_header("Cache-Control", "no-store");
    reply_json(response, 201,
               json{{"token", token.value()},
                    {"expires_at", format_iso_time(now_ms() + enrollment_token_lifetime_ms)}});
}

void handle_list(ServiceContext& context, const httplib::Request& request,
                 httplib::Response& response) {
    auto user = require_user(context, request);
    if (reply_if_failed(response, user)) {
        return;
    }
    auto bridges = list_bridges(context.database, user->id);
    if (reply_if_failed(response, bridges)) {
        return;
    }
    json items = json::array();
    for (const auto& bridge : bridges.value()) {
        items.push_back(bridge_to_json(context, bridge));
    }
    reply_json(response, 200, items);
}

void handle_revoke(ServiceContext& context, const httplib::Request& request,
                   httplib::Response& response) {
    auto user = require_user(context, request);
    if (reply_if_failed(response, user)) {
        return;
    }
    const std::string bridge_id = request.matches[1];
    auto revoked = revoke_bridge(context.database, user->id, bridge_id);
    if (reply_if_failed(response, revoked)) {
        return;
    }
    if (!revoked.value()) {
        reply_error(response, 404, "Bridge not found");
        return;
    }
    // The secret stopped working with the update above; closing the open
    // connection makes the revocation take effect on a connected bridge too.
    context.hub.disconnect(bridge_id);
    // A revocation is answered as done only with its runs ended; asked
    // again after a failure, it ends the runs still left.
    auto runs = active_runs(context.database, bridge_id);
    if (reply_if_failed(response, runs)) {
        return;
    }
    for (const auto& run : runs.value()) {
        auto ended = end_run(
            context, run.key,
            RunOutcome{.status = "error", .error = "The bridge running this pack was revoked"});
        if (reply_if_failed(response, ended)) {
            return;
        }
    }
    auto bridge = find_bridge(context.database, user->id, bridge_id);
    if (!bridge.ok() || !bridge.value()) {
        reply_internal_error(response, Error{"revoked bridge disappeared"});
        return;
    }
    logging::log(logging::Level::Info, bridges_log_target, "bridge " + bridge_id + " revoked");
    reply_json(response, 200, bridge_to_json(context, *bridge.value()));
}

}  // namespace

void add_bridge_routes(httplib::Server& server, ServiceContext& context) {
    server.Post("/v1/bridges/enroll",
                [&context](const httplib::Request& request, httplib::Response& response) {
                    handle_enroll(context, request, response);
                });
    server.Get("/v1/bridges",
               [&context](const httplib::Request& request, httplib::Response& response) {
                   handle_list(context, request, response);
               });
    server.Delete("/v1/bridges/([^/]+)",
                  [&context](const httplib::Request& request, httplib::Response& response) {
                      handle_revoke(context, request, response);
                  });
}

}  // namespace orvel::service
