/*
 * Turns page calls into GLib notifications sent through one `GApplication`, and withdraws them
 * again by id. Showing, batching and withdrawing meet in `notification_id`, which must give the
 * same text for a number each time or a notification could not be found again. The operations run
 * on the main thread and hold the application as a plain pointer, so it must outlive the router's
 * operations. Permission queries get fixed answers.
 */
#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "facilities/facilities.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

using command_bridge::Affinity;
using command_bridge::field;
using command_bridge::NoArguments;

// Only the title is required. Without an id the notification can still be shown, but the page has
// no handle to withdraw or replace it.
struct NotificationArguments {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::uint32_t> id;
    static constexpr auto fields() {
        return std::tuple{field("title", &NotificationArguments::title),
                          field("body", &NotificationArguments::body),
                          field("id", &NotificationArguments::id)};
    }
};

struct BatchArguments {
    std::vector<NotificationArguments> notifications;
    static constexpr auto fields() {
        return std::tuple{field("notifications", &BatchArguments::notifications)};
    }
};

struct IdsArguments {
    std::vector<std::uint32_t> ids;
    static constexpr auto fields() { return std::tuple{field("ids", &IdsArguments::ids)}; }
};

// Id 7 becomes "orvel-7". Sending and withdrawing both use this form, so a change here must serve
// both.
std::string notification_id(std::uint32_t id) {
    return "orvel-" + std::to_string(id);
}

// The desktop shows the notification through its notification service; an id
// lets a later call withdraw it.
void send(GApplication* application, const NotificationArguments& arguments) {
    auto notification = adopt(g_notification_new(arguments.title.c_str()));
    if (arguments.body) {
        g_notification_set_body(notification.get(), arguments.body->c_str());
    }
    // The optional string is kept in a local so that the pointer from `c_str` stays valid during
    // the send. A null id tells GLib that the notification has none, whereas sending an id already
    // in use replaces the earlier notification.
    const auto id = arguments.id ? std::optional(notification_id(*arguments.id)) : std::nullopt;
    g_application_send_notification(application, id ? id->c_str() : nullptr, notification.get());
}

// Adapts a function that needs only the arguments to the router's form, dropping the caller:
// notifications belong to the application, not to a window.
template <typename Arguments, typename Function>
void add(command_bridge::Router& router, const std::string& name, Function function) {
    router.add_operation(name,
                         command_bridge::make_operation<Arguments>(
                             Affinity::main_thread, name,
                             [function](const Arguments& arguments, const Caller& /*caller*/) {
                                 return function(arguments);
                             }));
}

}  // namespace

void register_notification_facility(command_bridge::Router& router, GApplication* application) {
    // Success means the notification was handed to GLib, not that the desktop displayed it; the
    // send call reports no result.
    const auto notify = [application](const NotificationArguments& arguments) {
        send(application, arguments);
        return Result<Json>(Json(nullptr));
    };
    add<NotificationArguments>(router, "notification.notify", notify);
    add<NotificationArguments>(router, "notification.show", notify);
    add<BatchArguments>(router, "notification.batch",
                        [application](const BatchArguments& arguments) {
                            // Notifications go out in list order, so if two share an id the later
                            // one replaces the earlier. An empty list sends nothing and still
                            // succeeds.
                            for (const auto& notification : arguments.notifications) {
                                send(application, notification);
                            }
                            return Result<Json>(Json(nullptr));
                        });
    const auto withdraw = [application](const IdsArguments& arguments) {
        // GLib ignores an id with no matching notification, so repeated or outdated ids do no harm
        // and the call still succeeds.
        for (const auto id : arguments.ids) {
            g_application_withdraw_notification(application, notification_id(id).c_str());
        }
        return Result<Json>(Json(nullptr));
    };
    add<IdsArguments>(router, "notification.cancel", withdraw);
    add<IdsArguments>(router, "notification.remove_active", withdraw);
    // A Linux desktop asks no permission for notifications: they are granted.
    add<NoArguments>(router, "notification.is_permission_granted",
                     [](const NoArguments& /*arguments*/) { return Result<Json>(Json(true)); });
    // These three answer with the state as text, unlike the boolean above. Asking for permission
    // opens no prompt.
    for (const auto* name : {"notification.request_permission", "notification.permission_state",
                             "notification.check_permissions"}) {
        add<NoArguments>(router, name, [](const NoArguments& /*arguments*/) {
            return Result<Json>(Json("granted"));
        });
    }
}

}  // namespace orvel::platform
