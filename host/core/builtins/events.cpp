/*
 * Lets a page listen for events and send them, by forwarding router operations to one shared
 * EventHub. The argument structs name the members the page sends, make_operation hands them
 * decoded to a lambda, and the lambda passes them to the hub. Listening and unlistening are tied
 * to the caller's web view label, while the two emits ignore the caller. event.listen answers with
 * an id for a later event.unlisten; the other operations answer null on success.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "builtins/builtins.h"

namespace orvel::builtins {
namespace {

using command_bridge::Affinity;
using command_bridge::field;

struct ListenArguments {
    std::string event;
    std::uint32_t handler = 0;
    static constexpr auto fields() {
        return std::tuple{field("event", &ListenArguments::event),
                          field("handler", &ListenArguments::handler)};
    }
};

struct UnlistenArguments {
    std::uint32_t event_id = 0;
    static constexpr auto fields() {
        return std::tuple{field("eventId", &UnlistenArguments::event_id)};
    }
};

struct EmitArguments {
    std::string event;
    // A missing payload and an explicit null both decode to an empty optional, and both reach the
    // hub as null.
    std::optional<Json> payload;
    static constexpr auto fields() {
        return std::tuple{field("event", &EmitArguments::event),
                          field("payload", &EmitArguments::payload)};
    }
};

struct EmitToArguments {
    std::string target;
    std::string event;
    std::optional<Json> payload;
    static constexpr auto fields() {
        return std::tuple{field("target", &EmitToArguments::target),
                          field("event", &EmitToArguments::event),
                          field("payload", &EmitToArguments::payload)};
    }
};

Result<Json> to_null(const Status& status) {
    // A failed status returns here with its error, so the page sees null only on success.
    ORVEL_TRY(status);
    return Json(nullptr);
}

}  // namespace

// The lambdas keep a reference to the hub, so it must outlive the operations the router holds.
void register_event_operations(command_bridge::Router& router, command_bridge::EventHub& events) {
    router.add_operation(
        "event.listen",
        command_bridge::make_operation<ListenArguments>(
            Affinity::worker, "event.listen",
            [&events](const ListenArguments& arguments, const Caller& caller) -> Result<Json> {
                // The label comes from the caller, not from the arguments, so a page cannot listen
                // on behalf of another web view by naming it.
                auto id = ORVEL_TRY(
                    events.listen(caller.web_view_label, arguments.event, arguments.handler));
                return Json(id);
            }));
    router.add_operation(
        "event.unlisten",
        command_bridge::make_operation<UnlistenArguments>(
            Affinity::worker, "event.unlisten",
            [&events](const UnlistenArguments& arguments, const Caller& caller) -> Result<Json> {
                events.unlisten(caller.web_view_label, arguments.event_id);
                return Json(nullptr);
            }));
    router.add_operation(
        "event.emit",
        command_bridge::make_operation<EmitArguments>(
            Affinity::worker, "event.emit",
            [&events](const EmitArguments& arguments, const Caller& /*caller*/) {
                return to_null(events.emit(arguments.event, arguments.payload.value_or(nullptr)));
            }));
    router.add_operation(
        "event.emit_to",
        command_bridge::make_operation<EmitToArguments>(
            Affinity::worker, "event.emit_to",
            [&events](const EmitToArguments& arguments, const Caller& /*caller*/) {
                return to_null(events.emit_to(arguments.target, arguments.event,
                                              arguments.payload.value_or(nullptr)));
            }));
}

}  // namespace orvel::builtins
