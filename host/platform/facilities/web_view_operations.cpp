/*
 * Answers questions about the web view in a window and toggles its developer tools. Apart from the
 * listing, the operations go through `add_query`, which finds the window by label and hands it to
 * a small function that asks GTK or WebKit. They run on the main thread, where GTK must be used,
 * and reference the registry, which must outlive the router's operations.
 */
#include <optional>
#include <string>

#include "facilities/facilities.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

using command_bridge::Affinity;
using command_bridge::field;

// Without a label the call concerns the web view that made it.
struct WebViewArguments {
    std::optional<std::string> label;
    static constexpr auto fields() { return std::tuple{field("label", &WebViewArguments::label)}; }
};

using Query = std::function<Result<Json>(const AttachedWindow& window)>;

void add_query(command_bridge::Router& router, const WindowRegistry& windows,
               const std::string& name, Query query) {
    router.add_operation(
        name, command_bridge::make_operation<WebViewArguments>(
                  Affinity::main_thread, name,
                  [&windows, query = std::move(query)](const WebViewArguments& arguments,
                                                       const Caller& caller) -> Result<Json> {
                      // Only an absent label falls back to the caller; an empty string is a label
                      // like any other and is looked up as such.
                      const auto label = arguments.label.value_or(caller.web_view_label);
                      const auto* window = windows.find_label(label);
                      if (window == nullptr) {
                          return make_error("web view `" + label + "` not found");
                      }
                      // The window is borrowed from the registry for this call only, so a query
                      // must not keep the reference.
                      return query(*window);
                  }));
}

// GTK measures in logical pixels, and this whole-number factor converts them to physical ones.
int scale_of(const AttachedWindow& window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window.web_view));
}

}  // namespace

void register_web_view_operations(command_bridge::Router& router, const WindowRegistry& windows) {
    router.add_operation(
        "web_view.get_all_webviews",
        command_bridge::make_operation<command_bridge::NoArguments>(
            Affinity::main_thread, "web_view.get_all_webviews",
            [&windows](const command_bridge::NoArguments& /*arguments*/, const Caller& /*caller*/) {
                auto views = Json::array();
                // A window and its web view share one label here, so both fields carry the same
                // value.
                for (const auto& window : windows.all()) {
                    views.push_back(Json{{"label", window.label}, {"windowLabel", window.label}});
                }
                return Result<Json>(views);
            }));
    // The web view's place and size inside its window, in physical pixels.
    add_query(router, windows, "web_view.webview_position", [](const AttachedWindow& window) {
        // These zeros remain the answer when GTK cannot translate the point, for instance before
        // the widgets are realized.
        int x = 0;
        int y = 0;
        // Maps the view's top left corner into the window's coordinates. A view 40 logical pixels
        // below the window's top gives y = 40, reported as 80 at scale 2.
        gtk_widget_translate_coordinates(GTK_WIDGET(window.web_view), GTK_WIDGET(window.window), 0,
                                         0, &x, &y);
        const int scale = scale_of(window);
        return Result<Json>(Json{{"x", x * scale}, {"y", y * scale}});
    });
    add_query(router, windows, "web_view.webview_size", [](const AttachedWindow& window) {
        // This is the space GTK last gave the view, not a size it asked for: 800 by 600 at scale 2
        // is reported as 1600 by 1200.
        GtkAllocation allocation{};
        gtk_widget_get_allocation(GTK_WIDGET(window.web_view), &allocation);
        const int scale = scale_of(window);
        return Result<Json>(
            Json{{"width", allocation.width * scale}, {"height", allocation.height * scale}});
    });
    // Developer tools exist only where the web view's settings enable them;
    // the app's own build does not.
    add_query(router, windows, "web_view.internal_toggle_devtools",
              [](const AttachedWindow& window) -> Result<Json> {
                  // The settings, like the inspector below, belong to the web view and must not be
                  // released here.
                  auto* settings = webkit_web_view_get_settings(window.web_view);
                  if (webkit_settings_get_enable_developer_extras(settings) == FALSE) {
                      return make_error("developer tools are disabled in this build");
                  }
                  auto* inspector = webkit_web_view_get_inspector(window.web_view);
                  // An inspector on display has a web view of its own, so a non-null one is taken
                  // to mean open and is closed; otherwise the inspector is shown.
                  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
                      webkit_web_inspector_close(inspector);
                  } else {
                      webkit_web_inspector_show(inspector);
                  }
                  return Json(nullptr);
              });
}

}  // namespace orvel::platform
