/*
 * Answers queries about windows and monitors by registering named operations, each prefixed
 * "window.", on a command router. Most of them pass through one helper, which finds the window by
 * label in a shared registry and hands its GtkWindow to a small callback that returns JSON. Every
 * operation is bound to the main thread, because GTK may only be used there. The handlers keep a
 * reference to the registry, so it must outlive the router's operations. Coordinates and sizes
 * leave here in physical pixels, while GTK and GDK report logical ones.
 */
#include <gtk/gtk.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "facilities/facilities.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

using command_bridge::Affinity;
using command_bridge::field;

// Every window query names its window by label; without one it asks about
// the caller's own window.
struct WindowArguments {
    std::optional<std::string> label;
    static constexpr auto fields() { return std::tuple{field("label", &WindowArguments::label)}; }
};

// A point in physical pixels, the unit in which monitor_at compares it with each monitor's edges.
struct PointArguments {
    double x = 0;
    double y = 0;
    static constexpr auto fields() {
        return std::tuple{field("x", &PointArguments::x), field("y", &PointArguments::y)};
    }
};

// Sizes and positions are physical pixels: logical pixels times the scale.
Json size_json(int width, int height, int scale) {
    // A window of 800 by 600 at scale 2 is reported as 1600 by 1200.
    return Json{{"width", width * scale}, {"height", height * scale}};
}

Json position_json(int x, int y, int scale) {
    return Json{{"x", x * scale}, {"y", y * scale}};
}

// Null in gives JSON null out, so callers can pass on whatever GDK returns for a monitor that may
// not exist. The monitor stays owned by GDK and is not released here.
Json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) {
        return nullptr;
    }
    // Each monitor is scaled by its own factor, not by that of the window that asked.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // The work area is the geometry less what the desktop reserves, such as panels.
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    // GDK may know no model; the name is then JSON null rather than text made from a null pointer.
    return Json{{"name", model == nullptr ? Json(nullptr) : Json(model)},
                {"size", size_json(geometry.width, geometry.height, scale)},
                {"position", position_json(geometry.x, geometry.y, scale)},
                {"workArea", Json{{"position", position_json(work_area.x, work_area.y, scale)},
                                  {"size", size_json(work_area.width, work_area.height, scale)}}},
                {"scaleFactor", scale}};
}

// True when at least one bit of the mask is set. A window that is not yet realized has no
// GdkWindow and so counts as having none of these states.
bool has_state(GtkWindow* window, GdkWindowState state) {
    auto* surface = gtk_widget_get_window(GTK_WIDGET(window));
    return surface != nullptr && (gdk_window_get_state(surface) & state) != 0;
}

// The frame includes the window manager's decorations, in logical pixels. Before the window is
// realized it stays all zero, so its outer size and position are then reported as zeros.
GdkRectangle frame_of(GtkWindow* window) {
    GdkRectangle frame{};
    if (auto* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
        gdk_window_get_frame_extents(surface, &frame);
    }
    return frame;
}

// The theme follows the desktop: dark when the settings prefer it or the
// theme is a dark variant.
std::string theme_of(GtkWindow* window) {
    auto* settings = gtk_settings_get_for_screen(gtk_window_get_screen(window));
    // This must be a gboolean, which is an int: g_object_get writes a full int through the
    // pointer, more than a C++ bool holds.
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme_name, nullptr);
    // g_object_get hands out a copy of the string, which this handle frees on return.
    const GlibText owned(theme_name);
    std::string name = owned ? owned.get() : "";
    for (auto& character : name) {
        // tolower is undefined for negative values, which a plain char holds for non-ASCII bytes;
        // hence the cast to unsigned char first.
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    // The match may be anywhere in the lowered name: "Adwaita-dark" gives "dark" even when the
    // preference is off, and "Adwaita" gives "light" unless it is on.
    return prefer_dark == TRUE || name.find("dark") != std::string::npos ? "dark" : "light";
}

Json cursor_position(GtkWindow* window) {
    auto* display = gtk_widget_get_display(GTK_WIDGET(window));
    // The seat and the pointer device are borrowed from the display and must not be unreferenced.
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

Json monitor_at(GtkWindow* window, double x, double y) {
    auto* display = gtk_widget_get_display(GTK_WIDGET(window));
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        auto* monitor = gdk_display_get_monitor(display, index);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        // The left and top edges belong to a monitor, the right and bottom ones do not, so
        // neighbours never both claim a point. With two 1920 wide monitors side by side at scale
        // 1, x = 1919 falls on the first and x = 1920 on the second.
        if (x >= geometry.x * scale && x < (geometry.x + geometry.width) * scale &&
            y >= geometry.y * scale && y < (geometry.y + geometry.height) * scale) {
            return monitor_json(monitor);
        }
    }
    // A point outside every monitor is no error: the answer is null.
    return nullptr;
}

using Query = std::function<Json(GtkWindow* window)>;

// Turns a callback on a GtkWindow into a complete operation. The label is looked up anew at each
// call, so no window pointer is kept between calls and an unknown label becomes an error before
// the callback runs.
void add_query(command_bridge::Router& router, const WindowRegistry& windows,
               const std::string& name, Query query) {
    router.add_operation(
        "window." + name,
        command_bridge::make_operation<WindowArguments>(
            Affinity::main_thread, "window." + name,
            [&windows, query = std::move(query)](const WindowArguments& arguments,
                                                 const Caller& caller) -> Result<Json> {
                // Only an absent label falls back to the caller's window; an empty one is looked
                // up as it stands.
                const auto label = arguments.label.value_or(caller.window_label);
                const auto* window = windows.find_label(label);
                if (window == nullptr) {
                    return make_error("window `" + label + "` not found");
                }
                return query(window->window);
            }));
}

int scale_of(GtkWindow* window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

void add_state_queries(command_bridge::Router& router, const WindowRegistry& windows) {
    // Wraps a yes-or-no test as a query. It captures by reference, which holds because it is
    // called only within this function; the stored callback owns its test.
    const auto flag = [&](const std::string& name, std::function<bool(GtkWindow*)> test) {
        add_query(router, windows, name,
                  [test = std::move(test)](GtkWindow* window) { return Json(test(window)); });
    };
    // This state is read from GDK, so it tells what the window manager has applied, not what was
    // last requested.
    flag("is_always_on_top",
         [](GtkWindow* window) { return has_state(window, GDK_WINDOW_STATE_ABOVE); });
    flag("is_closable", [](GtkWindow* window) { return gtk_window_get_deletable(window) == TRUE; });
    flag("is_decorated",
         [](GtkWindow* window) { return gtk_window_get_decorated(window) == TRUE; });
    // This is the window's own sensitivity flag.
    flag("is_enabled",
         [](GtkWindow* window) { return gtk_widget_get_sensitive(GTK_WIDGET(window)) == TRUE; });
    flag("is_focused", [](GtkWindow* window) { return gtk_window_is_active(window) == TRUE; });
    flag("is_fullscreen",
         [](GtkWindow* window) { return has_state(window, GDK_WINDOW_STATE_FULLSCREEN); });
    // GTK has no separate maximize switch: a window maximizes when it resizes.
    flag("is_maximizable",
         [](GtkWindow* window) { return gtk_window_get_resizable(window) == TRUE; });
    flag("is_maximized", [](GtkWindow* window) { return gtk_window_is_maximized(window) == TRUE; });
    // A normal toplevel can always be minimized by the window manager.
    flag("is_minimizable", [](GtkWindow* window) {
        return gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
    });
    flag("is_minimized",
         [](GtkWindow* window) { return has_state(window, GDK_WINDOW_STATE_ICONIFIED); });
    flag("is_resizable",
         [](GtkWindow* window) { return gtk_window_get_resizable(window) == TRUE; });
    // Visible means shown in GTK's sense: a window covered by others still counts.
    flag("is_visible",
         [](GtkWindow* window) { return gtk_widget_get_visible(GTK_WIDGET(window)) == TRUE; });
}

void add_geometry_queries(command_bridge::Router& router, const WindowRegistry& windows) {
    add_query(router, windows, "inner_size", [](GtkWindow* window) {
        int width = 0;
        int height = 0;
        // This size leaves out the window manager's frame, which outer_size includes.
        gtk_window_get_size(window, &width, &height);
        return size_json(width, height, scale_of(window));
    });
    add_query(router, windows, "outer_size", [](GtkWindow* window) {
        const auto frame = frame_of(window);
        return size_json(frame.width, frame.height, scale_of(window));
    });
    add_query(router, windows, "inner_position", [](GtkWindow* window) {
        int x = 0;
        int y = 0;
        // The origin is that of the GdkWindow itself, inside any window manager frame. Without one
        // the answer is zero for both coordinates.
        if (auto* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
            gdk_window_get_origin(surface, &x, &y);
        }
        return position_json(x, y, scale_of(window));
    });
    add_query(router, windows, "outer_position", [](GtkWindow* window) {
        const auto frame = frame_of(window);
        return position_json(frame.x, frame.y, scale_of(window));
    });
    // GTK 3 scales are whole numbers; the cast makes the JSON value a floating-point one, such as
    // 2.0.
    add_query(router, windows, "scale_factor",
              [](GtkWindow* window) { return Json(static_cast<double>(scale_of(window))); });
    add_query(router, windows, "cursor_position", &cursor_position);
}

void add_monitor_queries(command_bridge::Router& router, const WindowRegistry& windows) {
    add_query(router, windows, "current_monitor", [](GtkWindow* window) {
        auto* surface = gtk_widget_get_window(GTK_WIDGET(window));
        // An unrealized window is on no monitor yet, which is answered with null.
        return surface == nullptr ? Json(nullptr)
                                  : monitor_json(gdk_display_get_monitor_at_window(
                                        gtk_widget_get_display(GTK_WIDGET(window)), surface));
    });
    add_query(router, windows, "primary_monitor", [](GtkWindow* window) {
        // A display may have no primary monitor; monitor_json then yields null.
        return monitor_json(
            gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window))));
    });
    add_query(router, windows, "available_monitors", [](GtkWindow* window) {
        auto* display = gtk_widget_get_display(GTK_WIDGET(window));
        auto monitors = Json::array();
        for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
            monitors.push_back(monitor_json(gdk_display_get_monitor(display, index)));
        }
        return monitors;
    });
    // Registered directly because add_query's callbacks receive only the window, not a point. The
    // caller's own window serves just to find the display whose monitors are searched.
    router.add_operation(
        "window.monitor_from_point",
        command_bridge::make_operation<PointArguments>(
            Affinity::main_thread, "window.monitor_from_point",
            [&windows](const PointArguments& arguments, const Caller& caller) -> Result<Json> {
                const auto* window = windows.find_label(caller.window_label);
                if (window == nullptr) {
                    return make_error("window `" + caller.window_label + "` not found");
                }
                return monitor_at(window->window, arguments.x, arguments.y);
            }));
}

}  // namespace

void register_window_operations(command_bridge::Router& router, const WindowRegistry& windows) {
    router.add_operation(
        "window.get_all_windows",
        command_bridge::make_operation<command_bridge::NoArguments>(
            Affinity::main_thread, "window.get_all_windows",
            [&windows](const command_bridge::NoArguments& /*arguments*/, const Caller& /*caller*/) {
                auto labels = Json::array();
                for (const auto& window : windows.all()) {
                    labels.push_back(window.label);
                }
                return Result<Json>(labels);
            }));
    add_query(router, windows, "title", [](GtkWindow* window) {
        const char* title = gtk_window_get_title(window);
        // An untitled window answers with an empty string, not null.
        return Json(title == nullptr ? "" : title);
    });
    add_query(router, windows, "theme", [](GtkWindow* window) { return Json(theme_of(window)); });
    // A double click on a drag region maximizes or restores, if the window
    // may change size at all.
    add_query(router, windows, "internal_toggle_maximize", [](GtkWindow* window) {
        // A window of fixed size is left as it is, and the answer is null either way. The window
        // manager carries out the change later, so is_maximized may still give the old state right
        // afterwards.
        if (gtk_window_get_resizable(window) == TRUE) {
            if (gtk_window_is_maximized(window) == TRUE) {
                gtk_window_unmaximize(window);
            } else {
                gtk_window_maximize(window);
            }
        }
        return Json(nullptr);
    });
    add_state_queries(router, windows);
    add_geometry_queries(router, windows);
    add_monitor_queries(router, windows);
}

}  // namespace orvel::platform
