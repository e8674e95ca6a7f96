#include "transport/command_bridge.h"

#include "commands/host_commands.h"
#include "commands/terminal_commands.h"
#include "facilities/facilities.h"
#include "permissions/file_system_scope.h"
#include "permissions/permission_set.h"
#include "transport/bridge_extension.h"

namespace orvel::platform {
namespace {

// Enough that a few slow calls (a program run, a large file) never hold up
// the quick ones; commands are short, so more would only cost memory.
constexpr int worker_threads = 8;

}  // namespace

CommandBridge::CommandBridge(const CommandBridgeOptions& options)
    : m_application(options.application),
      m_page_origin(options.page_origin),
      m_event_dispatcher(m_windows),
      m_events([this](std::vector<command_bridge::EventDelivery> deliveries) {
          m_event_dispatcher.enqueue(std::move(deliveries));
      }),
      m_terminals(commands::terminal_session_events(m_events)),
      m_router(permissions::ui_permission_set()),
      m_key_vault(m_keychain, m_provider_client),
      m_context{.handles = m_handles,
                .events = &m_events,
                .key_vault = &m_key_vault,
                .terminals = &m_terminals},
      m_workers(worker_threads),
      m_calls(m_router, m_context, m_workers) {}

void CommandBridge::register_facilities() {
    register_file_system_facility(m_router, m_resources, permissions::ui_file_system_scope());
    register_dialog_facility(m_router, m_windows);
    register_shell_facility(m_router, m_router.permissions());
    register_notification_facility(m_router, m_application);
}

void CommandBridge::install_host_commands() {
    m_router.install_host_commands(commands::host_commands());
}

Status CommandBridge::attach_window(WebKitWebContext* context, const AttachedWindow& window,
                                    const ApplicationIdentity& identity) {
    auto extension_directory = ORVEL_TRY(bridge_extension_directory());
    load_bridge_extension(context, extension_directory, m_page_origin);
    m_windows.add(window);
    m_desktop_notices = std::make_unique<FreedesktopNotices>(
        DesktopNoticesOptions{.events = m_events,
                              .windows = m_windows,
                              .application_name = identity.product_name,
                              .desktop_entry = identity.identifier});
    m_context.desktop_notices = m_desktop_notices.get();
    builtins::register_application_operations(
        m_router, builtins::ApplicationFacts{.name = identity.product_name,
                                             .version = identity.version,
                                             .identifier = identity.identifier,
                                             .shell_version = web_engine_version()});
    builtins::register_event_operations(m_router, m_events);
    builtins::register_path_operations(m_router, system_path_environment(identity.package_name));
    builtins::register_resource_operations(m_router, m_resources);
    builtins::register_image_operations(m_router, m_resources, permissions::ui_file_system_scope(),
                                        toolkit_image_decoding());
    builtins::register_unsupported_operations(m_router);
    register_window_operations(m_router, m_windows);
    register_web_view_operations(m_router, m_windows);

    m_transport = std::make_unique<PageMessageTransport>(PageMessageTransport::Options{
        .dispatcher = m_calls, .windows = m_windows, .page_origin = m_page_origin});
    m_transport->serve(window.web_view);
    g_signal_connect(window.web_view, "load-changed", G_CALLBACK(&CommandBridge::on_load_changed),
                     this);
    g_signal_connect(window.window, "destroy", G_CALLBACK(&CommandBridge::on_window_destroyed),
                     this);
    return Done{};
}

// Key tests still waiting for their providers are of no use once the window
// that asked has closed; they are cancelled rather than left to time out.
void CommandBridge::on_window_destroyed(GtkWidget* /*window*/, gpointer self) {
    static_cast<CommandBridge*>(self)->m_provider_client.cancel_all();
}

// A new document starts with no subscriptions, no resources and no terminal
// sessions: the old document's handlers and ids died with it, and the new one
// may even be a page of another origin. Only the main window's page may call
// host commands, so every terminal session is that page's and ends with it.
void CommandBridge::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    auto* bridge = static_cast<CommandBridge*>(self);
    if (const auto* window = bridge->m_windows.find_web_view(web_view)) {
        bridge->m_events.forget_web_view(window->label);
        bridge->m_event_dispatcher.drop(window->label);
        bridge->m_resources.forget_owner(window->label);
        bridge->m_terminals.end_all();
    }
}

}  // namespace orvel::platform
