/*
 * Answers a signed-in user's spend report for a chosen range, loading the rows from the start of
 * that range and building the report from them.
 */
#include "clock.h"
#include "context.h"
#include "spend.h"

namespace orvel::service {

void add_spend_routes(Router& router, ServiceContext& context) {
    router.on_get("/v1/observability/spend", [&context](const httplib::Request& request,
                                                        httplib::Response& response) {
        auto user = require_user(context, request);
        if (reply_if_failed(response, user)) {
            return;
        }
        // Only an absent parameter falls back to 7d; an empty one is parsed as given.
        const std::string range_text =
            request.has_param("range") ? request.get_param_value("range") : "7d";
        const auto range = parse_spend_range(range_text);
        if (!range) {
            reply_error(response, 400, "The range must be 7d, 30d or month");
            return;
        }
        // The clock is read once, so the window's start and the report are worked out from the
        // same moment.
        const std::int64_t now = now_ms();
        auto rows = load_spend_rows(context.database, user->id, spend_window_start(*range, now));
        if (reply_if_failed(response, rows)) {
            return;
        }
        reply_json(response, 200, build_spend_report(rows.value(), *range, now));
    });
}

}  // namespace orvel::service
