#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "builtins/builtins.h"
#include "command_bridge/event_hub.h"
#include "command_bridge/resource_table.h"
#include "command_bridge/router.h"
#include "commands/command_context.h"
#include "facilities/desktop_notices.h"
#include "keychain/keychain.h"
#include "keychain/provider_client.h"
#include "terminal/session_registry.h"
#include "transport/call_dispatcher.h"
#include "transport/event_dispatch.h"
#include "transport/page_message_transport.h"
#include "transport/worker_pool.h"
#include "vault/key_vault.h"
#include "window/window_configuration.h"
#include "window/window_registry.h"

namespace orvel::platform {

struct CommandBridgeOptions {
    GApplication* application;
    std::string page_origin;  // The packaged documents' origin, the only one served.
};

// The command bridge between the pages and the host: the router with the
// host commands, the facilities and built-in groups behind the permission
// set, the worker pool, the transport through the app's web-process extension
// and the delivery of events. It
// lives from start-up until the event loop has ended.
class CommandBridge {
  public:
    explicit CommandBridge(const CommandBridgeOptions& options);
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;
    CommandBridge(CommandBridge&&) = delete;
    CommandBridge& operator=(CommandBridge&&) = delete;
    ~CommandBridge() = default;

    // Start-up step 5: file system, dialogs, shell and notifications, in
    // that order.
    void register_facilities();

    // Start-up step 6: the host command table answers every plain name.
    void install_host_commands();

    // Once the window exists, before its first page loads: its built-in
    // groups, the web-process extension on the web context, and the window as
    // the only caller the bridge serves. Fails when the extension is missing,
    // since no page could then reach the host.
    Status attach_window(WebKitWebContext* context, const AttachedWindow& window,
                         const ApplicationIdentity& identity);

  private:
    static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self);
    static void on_window_destroyed(GtkWidget* window, gpointer self);

    GApplication* m_application;
    std::string m_page_origin;
    commands::HandleCounter m_handles;
    WindowRegistry m_windows;
    command_bridge::ResourceTable m_resources;
    EventDispatcher m_event_dispatcher;
    command_bridge::EventHub m_events;
    // The page's terminal sessions. They publish through the event hub, so
    // they are destroyed (hung up and reaped) before it.
    terminal::SessionRegistry m_terminals;
    command_bridge::Router m_router;
    // The API key vault: keys in the system keychain, tested over libsoup.
    Keychain m_keychain;
    SoupProviderClient m_provider_client;
    vault::KeyVault m_key_vault;
    // Made with the window, which a clicked notice raises.
    std::unique_ptr<FreedesktopNotices> m_desktop_notices;
    command_bridge::CommandContext m_context;
    // Declared after everything its tasks use, so it is destroyed (and its
    // threads joined) first.
    WorkerPool m_workers;
    CallDispatcher m_calls;
    std::unique_ptr<PageMessageTransport> m_transport;
};

}  // namespace orvel::platform
