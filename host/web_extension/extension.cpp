// The app's web-process extension. The web engine loads it into each web
// process it starts for the app; it carries the command bridge between the
// app's page and the host and holds no logic beyond that transport.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "page_bridge.h"

namespace orvel::web_extension {
namespace {

constexpr const char* page_bridge_key = "orvel-page-bridge";

// What every page of the process shares. The web process ends without
// unloading its extensions, so this lives as long as the process does.
struct ExtensionState {
    std::string allowed_origin;
    WebKitScriptWorld* isolated_world;
};

gboolean on_page_message(WebKitWebPage* /*page*/, WebKitUserMessage* message, gpointer bridge) {
    return static_cast<PageBridge*>(bridge)->on_message(message) ? TRUE : FALSE;
}

void on_page_created(WebKitWebExtension* /*extension*/, WebKitWebPage* page, gpointer data) {
    const auto* state = static_cast<const ExtensionState*>(data);
    auto* bridge = new PageBridge(page, state->allowed_origin, state->isolated_world);  // NOLINT
    g_object_set_data_full(G_OBJECT(page), page_bridge_key, bridge, [](gpointer owned) {
        delete static_cast<PageBridge*>(owned);  // NOLINT(cppcoreguidelines-owning-memory)
    });
    g_signal_connect(page, "user-message-received", G_CALLBACK(&on_page_message), bridge);
}

// Only the main frame's documents are considered: a frame, even of the app's
// own origin, never gets the entry point.
void on_window_object_cleared(WebKitScriptWorld* /*world*/, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer /*data*/) {
    auto* bridge = static_cast<PageBridge*>(g_object_get_data(G_OBJECT(page), page_bridge_key));
    if (bridge != nullptr && webkit_frame_is_main_frame(frame) != FALSE) {
        bridge->on_window_object_cleared(frame);
    }
}

}  // namespace
}  // namespace orvel::web_extension

// The host hands over the one origin whose documents may call it. Without
// it no document gets the entry point.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
    using namespace orvel::web_extension;           // NOLINT(google-build-using-namespace)
    auto* data = const_cast<GVariant*>(user_data);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    if (data == nullptr || g_variant_is_of_type(data, G_VARIANT_TYPE_STRING) == FALSE) {
        g_warning("The command bridge was given no origin to serve; no page can call the host");
        return;
    }
    auto* state =
        new ExtensionState{.allowed_origin = g_variant_get_string(data, nullptr),  // NOLINT
                           .isolated_world = webkit_script_world_new()};
    g_signal_connect(extension, "page-created", G_CALLBACK(&on_page_created), state);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(&on_window_object_cleared), nullptr);
}
