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

// Revokes the user's bridge and ends what it was running. False, with the
// reply already written, when the user has no such bridge or a step fails.
bool revoke_with_runs(ServiceContext& context, std::int64_t user_id, const std::string& bridge_id,
                      httplib::Response& response) {
    auto revoked = revoke_bridge(context.database, user_id, bridge_id);
    if (reply_if_failed(response, revoked)) {
        return false;
    }
    if (!revoked.value()) {
        reply_error(response, 404, "Bridge not found");
        return false;
    }
    // The secret stopped working with the update above; closing the open
    // connection makes the revocation take effect on a connected bridge too.
    context.hub.disconnect(bridge_id);
    // A revocation is answered as done only with its runs ended; asked
    // again after a failure, it ends the runs still left.
    auto runs = active_runs(context.database, bridge_id);
    if (reply_if_failed(response, runs)) {
        return false;
    }
    for (const auto& run : runs.value()) {
        auto ended = end_run(
            context, run.key,
            RunOutcome{.status = "error", .error = "The bridge running this pack was revoked"});
        if (reply_if_failed(response, ended)) {
            return false;
        }
    }
    logging::log(logging::Level::info, bridges_log_target, "bridge " + bridge_id + " revoked");
    return true;
}

void reply_with_bridge(ServiceContext& context, std::int64_t user_id, const std::string& bridge_id,
                       httplib::Response& response) {
    auto bridge = find_bridge(context.database, user_id, bridge_id);
    if (!bridge.ok() || !bridge.value()) {
        reply_internal_error(response, Error{"revoked bridge disappeared"});
        return;
    }
    reply_json(response, 200, bridge_to_json(context, *bridge.value()));
}

void handle_revoke(ServiceContext& context, const httplib::Request& request,
                   httplib::Response& response) {
    auto user = require_user(context, request);
    if (reply_if_failed(response, user)) {
        return;
    }
    const std::string bridge_id = request.matches[1];
    if (revoke_with_runs(context, user->id, bridge_id, response)) {
        reply_with_bridge(context, user->id, bridge_id, response);
    }
}

// A bridge that is re-enrolled or unenrolled on its machine gives up its own
// registration. Its secret is the whole authority here: the request names no
// bridge, so a bridge can revoke itself and no other.
void handle_revoke_self(ServiceContext& context, const httplib::Request& request,
                        httplib::Response& response) {
    auto bridge = require_bridge(context, request);
    if (reply_if_failed(response, bridge)) {
        return;
    }
    if (revoke_with_runs(context, bridge->user_id, bridge->id, response)) {
        reply_with_bridge(context, bridge->user_id, bridge->id, response);
    }
}

}  // namespace

void add_bridge_routes(Router& router, ServiceContext& context) {
    router.on_post("/v1/bridges/enroll",
                   [&context](const httplib::Request& request, httplib::Response& response) {
                       handle_enroll(context, request, response);
                   });
    router.on_get("/v1/bridges",
                  [&context](const httplib::Request& request, httplib::Response& response) {
                      handle_list(context, request, response);
                  });
    router.on_delete("/v1/bridges/([^/]+)",
                     [&context](const httplib::Request& request, httplib::Response& response) {
                         handle_revoke(context, request, response);
                     });
    router.on_delete("/v1/bridge/self",
                     [&context](const httplib::Request& request, httplib::Response& response) {
                         handle_revoke_self(context, request, response);
                     });
}

}  // namespace orvel::service
