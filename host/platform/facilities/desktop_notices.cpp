#include "facilities/desktop_notices.h"

#include <gtk/gtk.h>

#include <utility>

#include "base/log_targets.h"

namespace orvel::platform {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
constexpr const char* default_action = "default";
// The service answers Notify at once; a desktop that takes longer than this
// has no working service, and the worker is given back.
constexpr int notify_timeout_milliseconds = 5000;

std::string failure_text(const GError* error) {
    return std::string("the desktop's notification service did not show the notice: ") +
           (error != nullptr ? error->message : "no answer");
}

GVariant* notify_parameters(const commands::DesktopNotice& notice,
                            const std::string& application_name, const std::string& desktop_entry) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The default action is what a click on the notice's body does; its
    // label is shown by services that list actions as buttons.
    g_variant_builder_add(&actions, "s", default_action);
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(desktop_entry.c_str()));
    const auto body = commands::body_markup(notice.body);
    return g_variant_new("(susssasa{sv}i)", application_name.c_str(), 0U, desktop_entry.c_str(),
                         notice.title.c_str(), body.c_str(), &actions, &hints, -1);
}

}  // namespace

FreedesktopNotices::FreedesktopNotices(const DesktopNoticesOptions& options)
    : m_events(options.events),
      m_windows(options.windows),
      m_application_name(options.application_name),
      m_desktop_entry(options.desktop_entry),
      m_cancellable(g_cancellable_new()) {
    // Asked for without waiting, so a slow or missing session bus never
    // holds up the start; the signals are delivered to the main thread,
    // whose context is the default one here.
    g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), &FreedesktopNotices::on_bus, this);
}

FreedesktopNotices::~FreedesktopNotices() {
    g_cancellable_cancel(m_cancellable.get());
    for (const auto subscription : m_subscriptions) {
        g_dbus_connection_signal_unsubscribe(m_connection.get(), subscription);
    }
}

void FreedesktopNotices::on_bus(GObject* /*source*/, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    auto connection = adopt(g_bus_get_finish(result, &raw_error));
    const GlibHandle<GError> error(raw_error);
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;  // The notices are gone; `self` with them.
    }
    if (!connection) {
        notices_log.warn("No session bus, so notices cannot be clicked: {}",
                         error ? error->message : "unknown error");
        return;
    }
    static_cast<FreedesktopNotices*>(self)->subscribe(connection.get());
}

void FreedesktopNotices::subscribe(GDBusConnection* connection) {
    m_connection = retain(connection);
    for (const auto* signal : {"ActionInvoked", "ActivationToken", "NotificationClosed"}) {
        m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
            connection, service_name, service_interface, signal, service_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &FreedesktopNotices::on_signal, this, nullptr));
    }
}

Result<std::uint32_t> FreedesktopNotices::show(const commands::DesktopNotice& notice) {
    GError* raw_error = nullptr;
    auto connection = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    if (!connection) {
        const GlibHandle<GError> error(raw_error);
        return make_error(failure_text(error.get()));
    }
    auto reply = adopt(g_dbus_connection_call_sync(
        connection.get(), service_name, service_path, service_interface, "Notify",
        notify_parameters(notice, m_application_name, m_desktop_entry), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, notify_timeout_milliseconds, nullptr, &raw_error));
    const GlibHandle<GError> error(raw_error);
    if (!reply) {
        return make_error(failure_text(error.get()));
    }
    std::uint32_t id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    const std::lock_guard lock(m_mutex);
    m_targets.insert_or_assign(id, notice.target);
    return id;
}

// The service sends its signals to every listener, with ids of every
// program's notices; only ids this host was given are acted on.
void FreedesktopNotices::on_signal(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                   const gchar* /*path*/, const gchar* /*interface*/,
                                   const gchar* signal, GVariant* parameters, gpointer self) {
    auto* notices = static_cast<FreedesktopNotices*>(self);
    const std::string_view name(signal);
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        std::uint32_t id = 0;
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (std::string_view(action) == default_action) {
            notices->activate(id);
        }
    } else if (name == "ActivationToken" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        std::uint32_t id = 0;
        const char* token = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &token);
        notices->remember_token(id, token);
    } else if (name == "NotificationClosed" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        std::uint32_t id = 0;
        std::uint32_t reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        notices->forget(id);
    }
}

void FreedesktopNotices::remember_token(std::uint32_t id, const char* token) {
    const std::lock_guard lock(m_mutex);
    if (m_targets.contains(id)) {
        m_tokens.insert_or_assign(id, token);
    }
}

void FreedesktopNotices::forget(std::uint32_t id) {
    const std::lock_guard lock(m_mutex);
    m_targets.erase(id);
    m_tokens.erase(id);
}

// A click raises the window (with the service's activation token, which a
// desktop that prevents focus stealing asks for) and tells the page which
// notice it was.
void FreedesktopNotices::activate(std::uint32_t id) {
    std::string target;
    std::string token;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_targets.find(id);
        if (found == m_targets.end()) {
            return;
        }
        target = found->second;
        if (const auto token_found = m_tokens.find(id); token_found != m_tokens.end()) {
            token = token_found->second;
        }
    }
    for (const auto& window : m_windows.all()) {
        if (!token.empty()) {
            gtk_window_set_startup_id(window.window, token.c_str());
        }
        gtk_window_present_with_time(window.window, GDK_CURRENT_TIME);
    }
    if (auto emitted = m_events.emit(commands::desktop_notice_clicked_event,
                                     commands::notice_clicked_payload(target));
        !emitted.ok()) {
        notices_log.warn("A clicked notice did not reach the page: {}", emitted.error().message);
    }
}

}  // namespace orvel::platform
