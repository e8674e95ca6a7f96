#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "command_bridge/event_hub.h"
#include "commands/desktop_notices.h"
#include "system/glib_handle.h"
#include "window/window_registry.h"

namespace orvel::platform {

struct DesktopNoticesOptions {
    command_bridge::EventHub& events;
    const WindowRegistry& windows;
    std::string application_name;  // Shown by the desktop as the sender.
    std::string desktop_entry;     // The desktop entry's name, for its icon.
};

// Notifications through the desktop's notification service, spoken to
// directly on the session bus (org.freedesktop.Notifications). The
// application's own notification API is not used: the window's application
// is not unique, so it never owns its bus name, and a desktop that delivers a
// click by activating the application on that name would lose it. Here the
// click comes back as the service's ActionInvoked signal to this process,
// whatever owns the name.
//
// Created on the main thread, which also receives the service's signals; a
// notice is shown from a worker thread.
class FreedesktopNotices final : public commands::DesktopNotices {
  public:
    explicit FreedesktopNotices(const DesktopNoticesOptions& options);
    FreedesktopNotices(const FreedesktopNotices&) = delete;
    FreedesktopNotices& operator=(const FreedesktopNotices&) = delete;
    FreedesktopNotices(FreedesktopNotices&&) = delete;
    FreedesktopNotices& operator=(FreedesktopNotices&&) = delete;
    ~FreedesktopNotices() override;

    Result<std::uint32_t> show(const commands::DesktopNotice& notice) override;

  private:
    static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
    static void on_signal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                          const gchar* interface, const gchar* signal, GVariant* parameters,
                          gpointer self);
    void subscribe(GDBusConnection* connection);
    void remember_token(std::uint32_t id, const char* token);
    void forget(std::uint32_t id);
    void activate(std::uint32_t id);

    command_bridge::EventHub& m_events;
    const WindowRegistry& m_windows;
    std::string m_application_name;
    std::string m_desktop_entry;
    GlibHandle<GCancellable> m_cancellable;
    // Main thread only: the connection the signals arrive on and their
    // subscriptions.
    GlibHandle<GDBusConnection> m_connection;
    std::vector<guint> m_subscriptions;
    // Written by workers as notices are shown, read on the main thread as
    // they are clicked: the page's target and the activation token of each
    // notice still on screen, by the service's id.
    std::mutex m_mutex;
    std::map<std::uint32_t, std::string> m_targets;
    std::map<std::uint32_t, std::string> m_tokens;
};

}  // namespace orvel::platform
