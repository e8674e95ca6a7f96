/*
 * Resolves requests to their user or bridge, turns stored records into JSON and ends runs. A
 * failed database lookup becomes a 500 and missing or unknown credentials a 401, so a storage
 * fault does not look like being signed out.
 */
#include "context.h"

#include "clock.h"

namespace orvel::service {

namespace {

// An unset time becomes an explicit null, so the key is still present in the output.
json optional_time(const std::optional<std::int64_t>& time) {
    return time ? json(format_iso_time(*time)) : json(nullptr);
}

}  // namespace

Result<User, Failure> require_user(ServiceContext& context, const httplib::Request& request) {
    // A stale cookie of an earlier session may come first; any valid one
    // signs the request in.
    for (const auto& token : find_cookies(request, session_cookie_name)) {
        if (token.empty()) {
            continue;
        }
        auto user = find_session_user(context.database, token);
        // A database error stops the search at once; a token that merely matches no session lets
        // the loop try the next cookie.
        if (!user.ok()) {
            return Failure{500, user.error().message};
        }
        if (user.value()) {
            return std::move(*user.value());
        }
    }
    return Failure{401, "Not signed in"};
}

Result<BridgeRecord, Failure> require_bridge(ServiceContext& context,
                                             const httplib::Request& request) {
    const auto secret = bearer_token(request);
    if (!secret) {
        return Failure{401, "Bridge credentials are missing"};
    }
    auto bridge = authenticate_bridge(context.database, *secret);
    if (!bridge.ok()) {
        return Failure{500, bridge.error().message};
    }
    if (!bridge.value()) {
        return Failure{401, "Bridge credentials are invalid or revoked"};
    }
    return std::move(*bridge.value());
}

json run_to_json(const RunRecord& run) {
    // Stored parameters were checked when the run was started; they are
    // bounded again in case the database was written by something else.
    json params = nullptr;
    if (run.params) {
        // Parameters that fail the bounded parse are shown as null, and the rest of the run is
        // still reported.
        params = parse_bounded_json(*run.params).value_or(json(nullptr));
    }
    return json{
        {"id", run.id},
        {"pack_id", run.pack_id},
        {"license_id", run.license_id},
        {"bridge_instance_id", run.bridge_id},
        {"status", run.status},
        {"exit_code", run.exit_code ? json(*run.exit_code) : json(nullptr)},
        {"error", run.error ? json(*run.error) : json(nullptr)},
        {"params", params},
        {"usage", {{"tokens", run.tokens}, {"cost_usd", run.cost_usd}}},
        {"created_at", format_iso_time(run.created_at)},
        {"started_at", optional_time(run.started_at)},
        {"finished_at", optional_time(run.finished_at)},
    };
}

// The order of the checks decides the answer: a revoked bridge is "revoked" even while its
// connection is still open, and a connected one is "online" even if last_seen_at is not yet set.
std::string bridge_status(ServiceContext& context, const BridgeRecord& bridge) {
    if (bridge.revoked_at) {
        return "revoked";
    }
    if (context.bridge_connections.is_connected(bridge.id)) {
        return "online";
    }
    // Registered but never connected: the daemon is on its way.
    if (!bridge.last_seen_at) {
        return "connecting";
    }
    return "offline";
}

json bridge_to_json(ServiceContext& context, const BridgeRecord& bridge) {
    return json{
        {"id", bridge.id},
        {"hostname", bridge.hostname},
        {"status", bridge_status(context, bridge)},
        {"last_seen_at", optional_time(bridge.last_seen_at)},
    };
}

// The command comes from the pack and the rest from the run, so the caller has to pass the pack
// that run.pack_id names; this is not checked. Parameters that are absent or fail the bounded
// parse are sent as null.
std::string assignment_message(const RunRecord& run, const Pack& pack) {
    json params =
        run.params ? parse_bounded_json(*run.params).value_or(json(nullptr)) : json(nullptr);
    return json{{"type", "run"},
                {"run_id", run.id},
                {"pack_id", run.pack_id},
                {"command", pack.command},
                {"params", params}}
        .dump();
}

Result<Change> end_run(ServiceContext& context, std::int64_t run_key, const RunOutcome& outcome) {
    auto changed = finish_run(context.database, run_key, outcome);
    // Streams are woken only when this call changed the run, and only after finish_run has
    // returned, so a reader that wakes can find the outcome stored. Other results, errors
    // included, go back to the caller unchanged.
    if (changed.ok() && changed.value() == Change::applied) {
        context.signals.notify(run_key);
    }
    return changed;
}

}  // namespace orvel::service
