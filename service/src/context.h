#pragma once

#include <httplib.h>

#include <string>

#include "accounts.h"
#include "bridge_connections.h"
#include "bridges.h"
#include "catalogue.h"
#include "database.h"
#include "http_support.h"
#include "options.h"
#include "router.h"
#include "run_signals.h"
#include "runs.h"
#include "sign_in_throttle.h"
#include "work_gate.h"

namespace orvel::service {

struct ServiceContext {
    Database& database;
    BridgeConnections& bridge_connections;
    RunSignals& signals;
    const ServiceOptions& options;
    SignInThrottle& sign_in_throttle;
    // Password checks under way at once.
    WorkGate& password_checks;
};

inline constexpr const char* session_cookie_name = "orvel_session";
// Bodies of the user-facing endpoints are small; only the bridge's batches of
// output lines may be larger, up to the server-wide limit.
inline constexpr std::size_t user_body_limit = std::size_t{256} * 1024;
inline constexpr std::size_t bridge_body_limit = std::size_t{16} * 1024 * 1024;

// The signed-in user, or 401.
Result<User, Failure> require_user(ServiceContext& context, const httplib::Request& request);
// The bridge that holds the request's bearer secret, or 401. A revoked
// bridge's secret is refused like an unknown one.
Result<BridgeRecord, Failure> require_bridge(ServiceContext& context,
                                             const httplib::Request& request);

json run_to_json(const RunRecord& run);
json bridge_to_json(ServiceContext& context, const BridgeRecord& bridge);
std::string bridge_status(ServiceContext& context, const BridgeRecord& bridge);

// The message that hands a run to its bridge: the pack's argument vector and
// the run's parameters.
std::string assignment_message(const RunRecord& run, const Pack& pack);

// Ends a run that has not ended yet and wakes its output streams.
Result<Change> end_run(ServiceContext& context, std::int64_t run_key, const RunOutcome& outcome);

void add_account_routes(Router& router, ServiceContext& context);
void add_bridge_routes(Router& router, ServiceContext& context);
void add_bridge_protocol_routes(Router& router, ServiceContext& context);
void add_run_routes(Router& router, ServiceContext& context);
void add_stream_routes(Router& router, ServiceContext& context);
void add_spend_routes(Router& router, ServiceContext& context);
void add_hub_routes(Router& router, ServiceContext& context);

}  // namespace orvel::service
