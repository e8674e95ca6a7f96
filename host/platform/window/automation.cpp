/*
 * Lets a WebDriver session control the existing web view. When the context reports a new session,
 * on_automation_started describes the application to it and connects hand_over_web_view, which
 * answers the session's request for a view. Both handlers share one AutomationTarget.
 */
#include "window/automation.h"

#include "system/glib_handle.h"

namespace orvel::platform {

// WebKit's application description is a boxed type of its own, with its own
// count.
template <>
struct GlibOwnership<WebKitApplicationInfo> {
    static void release(WebKitApplicationInfo* info) { webkit_application_info_unref(info); }
};

namespace {

// Borrowed pointers: the web view and the identity must remain valid while a session can still
// start or ask for a view.
struct AutomationTarget {
    WebKitWebView* web_view;
    const ApplicationIdentity* identity;
};

WebKitWebView* hand_over_web_view(WebKitAutomationSession* /*session*/, gpointer data) {
    // Each request gets the same view; no new one is created.
    return static_cast<AutomationTarget*>(data)->web_view;
}

void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                           gpointer data) {
    const auto* target = static_cast<AutomationTarget*>(data);
    const auto info = adopt(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), target->identity->package_name.c_str());
    webkit_application_info_set_version(info.get(), 1, 0, 0);
    webkit_automation_session_set_application_info(session, info.get());
    // This connection only borrows the target, which belongs to the context's handler.
    g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_web_view), data);
}

}  // namespace

void connect_automation(WebKitWebContext* context, WebKitWebView* web_view,
                        const ApplicationIdentity& identity) {
    auto* target = new AutomationTarget{.web_view = web_view, .identity = &identity};  // NOLINT
    // The target is deleted when this handler is disconnected, at the latest with the context.
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_automation_started), target,
        [](gpointer data, GClosure* /*closure*/) { delete static_cast<AutomationTarget*>(data); },
        G_CONNECT_DEFAULT);
}

}  // namespace orvel::platform
