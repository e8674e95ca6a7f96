#include "platform/new_windows.hpp"

#include <string>
#include <string_view>

#include "orvel/logger.h"
#include "permissions/shell_open_rule.hpp"
#include "platform/glib_handle.hpp"

namespace orvel::platform {
namespace {

constexpr std::string_view new_windows_log_target = "orvel_ai_desktop_lib::new_windows";

void log_warning(std::string_view message) {
    if (logging::log_enabled(logging::Level::Warn, new_windows_log_target)) {
        logging::log(logging::Level::Warn, new_windows_log_target, message);
    }
}

void open_in_browser(const gchar* address) {
    g_app_info_launch_default_for_uri_async(
        address, nullptr, nullptr,
        [](GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
            GError* raw_error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &raw_error) == FALSE) {
                const GlibHandle<GError> error(raw_error);
                log_warning(std::string("A new window's address could not be opened: ") +
                            error->message);
            }
        },
        nullptr);
}

// The address comes from the page, which may be the hub or any page framed in
// it: it leaves the app only through the same rule as the shell's open
// operation, and only on a user's click, so no page can open browser tabs by
// itself.
GtkWidget* on_create(WebKitWebView* /*web_view*/, WebKitNavigationAction* action,
                     gpointer /*data*/) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* address = request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
    if (address == nullptr || webkit_navigation_action_is_user_gesture(action) == FALSE) {
        log_warning("Refused a new window that no click asked for");
    } else if (!permissions::shell_open_target_allowed(address)) {
        log_warning("Refused a new window whose address the browser may not open");
    } else {
        open_in_browser(address);
    }
    return nullptr;
}

}  // namespace

void send_new_windows_to_browser(WebKitWebView* web_view) {
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace orvel::platform
