#include "window/pages_outside.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/log_targets.h"
#include "permissions/shell_open_rule.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

void open_in_browser(const gchar* address) {
    g_app_info_launch_default_for_uri_async(
        address, nullptr, nullptr,
        [](GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
            GError* raw_error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &raw_error) == FALSE) {
                const GlibHandle<GError> error(raw_error);
                pages_outside_log.warn("An address could not be opened in the browser: {}",
                                       error->message);
            }
        },
        nullptr);
}

const gchar* request_address(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
}

// The address comes from the page, which may be the hub or any page framed in
// it: it leaves the app only through the same rule as the shell's open
// operation, and only on a user's click, so no page can open browser tabs by
// itself.
GtkWidget* on_create(WebKitWebView* /*web_view*/, WebKitNavigationAction* action,
                     gpointer /*data*/) {
    const gchar* address = request_address(action);
    if (address == nullptr || webkit_navigation_action_is_user_gesture(action) == FALSE) {
        pages_outside_log.warn("Refused a new window that no click asked for");
    } else if (!permissions::shell_open_target_allowed(address)) {
        pages_outside_log.warn("Refused a new window whose address the browser may not open");
    } else {
        open_in_browser(address);
    }
    return nullptr;
}

gboolean decide_navigation(WebKitPolicyDecision* decision, const documents::NavigationRule& rule) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* address = request_address(action);
    const bool clicked = webkit_navigation_action_is_user_gesture(action) != FALSE;
    switch (address == nullptr ? documents::NavigationVerdict::refuse
                               : rule.decide(address, clicked)) {
        case documents::NavigationVerdict::allow:
            return FALSE;
        case documents::NavigationVerdict::open_in_browser:
            webkit_policy_decision_ignore(decision);
            open_in_browser(address);
            return TRUE;
        case documents::NavigationVerdict::refuse:
            webkit_policy_decision_ignore(decision);
            pages_outside_log.warn("Refused a navigation to an address the window does not show");
            return TRUE;
    }
    return FALSE;
}

// An answer the engine saves instead of showing: an attachment, or a type it
// cannot display. The download then goes through the app's save dialog and
// its own checks, and the window keeps its document.
bool becomes_download(WebKitResponsePolicyDecision* decision, WebKitURIResponse* response) {
    if (webkit_response_policy_decision_is_mime_type_supported(decision) == FALSE) {
        return true;
    }
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition =
        headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Content-Disposition");
    return disposition != nullptr &&
           g_ascii_strncasecmp(disposition, "attachment", std::strlen("attachment")) == 0;
}

// Decided on the answer, where the engine says which frame it is for: a
// navigation without a click may still have been meant for the main frame.
gboolean decide_response(WebKitPolicyDecision* decision, const documents::NavigationRule& rule) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) == FALSE) {
        return FALSE;
    }
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    if (response != nullptr && becomes_download(response_decision, response)) {
        return FALSE;
    }
    const gchar* address = response == nullptr ? nullptr : webkit_uri_response_get_uri(response);
    if (address != nullptr && rule.may_show_at_top_level(address)) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    pages_outside_log.warn("Refused to show a page of another origin in the window");
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView* /*web_view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    const auto& rule = *static_cast<const documents::NavigationRule*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            return decide_navigation(decision, rule);
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return decide_response(decision, rule);
        default:
            // New windows are answered by "create", which the engine asks next.
            return FALSE;
    }
}

}  // namespace

void send_pages_outside_to_browser(WebKitWebView* web_view,
                                   std::unique_ptr<documents::NavigationRule> rule) {
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect_data(
        web_view, "decide-policy", G_CALLBACK(on_decide_policy), rule.release(),  // NOLINT
        [](gpointer data, GClosure* /*closure*/) {
            delete static_cast<documents::NavigationRule*>(data);
        },
        G_CONNECT_DEFAULT);
}

}  // namespace orvel::platform
