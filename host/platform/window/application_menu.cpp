/*
 * Builds a window's menu bar and connects its items to actions that work on that window and its
 * web view. create_application_menu_bar first attaches one MenuContext to the window, then
 * registers action_entries with that context as their data and inserts them into the window under
 * the prefix "menu". The menu model refers to those actions by name alone, so a name in a menu or
 * shortcut table must match an entry in action_entries. Activating an item or a bound key leads
 * through the window's action group to a handler, which casts its data back to the shared context.
 */
#include "window/application_menu.h"

#include <array>
#include <string>

#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

// Borrowed pointers only: deleting the context releases none of them. The identity is read each
// time About is chosen, so the caller's object must stay valid for as long as the menu can be
// used.
struct MenuContext {
    GtkWindow* window;
    WebKitWebView* web_view;
    const ApplicationIdentity* identity;
};

void show_about(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
    const auto* context = static_cast<const MenuContext*>(data);
    // The arguments are property name and value pairs, and the closing null ends the list.
    gtk_show_about_dialog(context->window, "program-name", context->identity->product_name.c_str(),
                          "version", context->identity->version.c_str(), "logo-icon-name",
                          "application-x-executable", nullptr);
}

// The command acts inside the page, on its current focus and selection; the page needs no code of
// its own for it.
void edit_command(const gpointer data, const char* command) {
    webkit_web_view_execute_editing_command(static_cast<const MenuContext*>(data)->web_view,
                                            command);
}

void toggle_full_screen(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
    auto* window = static_cast<const MenuContext*>(data)->window;
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that is not realized yet has no GdkWindow. It counts as not full screen, so the
    // toggle then asks for full screen.
    const bool full = gdk_window != nullptr &&
                      (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
}

void toggle_maximize(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
    auto* window = static_cast<const MenuContext*>(data)->window;
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
}

// The size must equal the number of entries: a larger one would leave zeroed entries at the end,
// and these would be registered too because the count is taken from size(). The three nulls after
// each handler mean no parameter, no state and no state change handler.
const std::array<GActionEntry, 12> action_entries = {{
    {"about", show_about, nullptr, nullptr, nullptr, {}},
    {"quit",
     [](GSimpleAction*, GVariant*, gpointer data) {
         // Asks the window to close, just as "close" does, instead of stopping the application
         // directly, so a delete-event handler can still keep it open.
         gtk_window_close(static_cast<const MenuContext*>(data)->window);
     },
     nullptr,
     nullptr,
     nullptr,
     {}},
    {"undo",
     [](GSimpleAction*, GVariant*, gpointer data) {
         edit_command(data, WEBKIT_EDITING_COMMAND_UNDO);
     },
     nullptr,
     nullptr,
     nullptr,
     {}},
    {"redo",
     [](GSimpleAction*, GVariant*, gpointer data) {
         edit_command(data, WEBKIT_EDITING_COMMAND_REDO);
     },
     nullptr,
     nullptr,
     nullptr,
     {}},
    {"cut",
     [](GSimpleAction*, GVariant*, gpointer data) {
         edit_command(data, WEBKIT_EDITING_COMMAND_CUT);
     },
     nullptr,
     nullptr,
     nullptr,
     {}},
    {"copy",
     [](GSimpleAction*, GVariant*, gpointer data) {
         edit_command(data, WEBKIT_EDITING_COMMAND_COPY);
     },
     nullptr,
     nullptr,
     nullptr,
     {}},
    {"paste",
     [](GSimpleAction*, GVariant*, gpointer data) {
         edit_command(data, WEBKIT_EDITING_COMMAND_PASTE);
     },
     nullptr,
     nullptr,
     nullptr,
     {}},
    {"select-all",
     [](GSimpleAction*, GVariant*, gpointer data) {
         edit_command(data, WEBKIT_EDITING_COMMAND_SELECT_ALL);
     },
     nullptr,
     nullptr,
     nullptr,
     {}},
    {"full-screen", toggle_full_screen, nullptr, nullptr, nullptr, {}},
    {"minimize",
     [](GSimpleAction*, GVariant*, gpointer data) {
         gtk_window_iconify(static_cast<const MenuContext*>(data)->window);
     },
     nullptr,
     nullptr,
     nullptr,
     {}},
    {"maximize", toggle_maximize, nullptr, nullptr, nullptr, {}},
    {"close",
     [](GSimpleAction*, GVariant*, gpointer data) {
         gtk_window_close(static_cast<const MenuContext*>(data)->window);
     },
     nullptr,
     nullptr,
     nullptr,
     {}},
}};

// Holds borrowed text that has to last only until section() returns, since the menu model copies
// it.
struct MenuItem {
    const char* label;
    const char* action;
    const char* accelerator;  // May be null.
};

// Shortcuts shown beside an item; the edit ones are handled by the web view
// itself, so they are only displayed, never bound a second time.
GMenu* section(std::initializer_list<MenuItem> items) {
    // The new menu goes to the caller with its reference; append_submenu adopts it.
    auto* menu = g_menu_new();
    for (const auto& item : items) {
        // Adds the prefix under which the window holds the group: "about" becomes "menu.about".
        const std::string detailed = std::string("menu.") + item.action;
        auto menu_item = adopt(g_menu_item_new(item.label, detailed.c_str()));
        if (item.accelerator != nullptr) {
            // This attribute is only for display. A key that should also trigger the action needs
            // an entry in the accelerators table below.
            g_menu_item_set_attribute(menu_item.get(), "accel", "s", item.accelerator);
        }
        // Appending copies the item's attributes and links, so the item itself can be released at
        // the end of each round.
        g_menu_append_item(menu, menu_item.get());
    }
    return menu;
}

void append_submenu(GMenu* bar, const char* label, std::initializer_list<MenuItem> items) {
    auto submenu = adopt(section(items));
    // The bar takes its own reference to the submenu, so the local one can go.
    g_menu_append_submenu(bar, label, G_MENU_MODEL(submenu.get()));
}

}  // namespace

GtkWidget* create_application_menu_bar(GtkApplication* application, GtkWindow* window,
                                       WebKitWebView* web_view,
                                       const ApplicationIdentity& identity) {
    // The menu context lives as long as the window: it is freed with it.
    auto* context =
        new MenuContext{.window = window, .web_view = web_view, .identity = &identity};  // NOLINT
    g_object_set_data_full(G_OBJECT(window), "orvel-menu-context", context,
                           [](gpointer data) { delete static_cast<MenuContext*>(data); });
    auto group = adopt(g_simple_action_group_new());
    // The context becomes the user data of every action registered here, which is why the handlers
    // can cast to MenuContext without a check.
    g_action_map_add_action_entries(G_ACTION_MAP(group.get()), action_entries.data(),
                                    static_cast<gint>(action_entries.size()), context);
    // The window keeps its own reference to the group after the local handle is released.
    gtk_widget_insert_action_group(GTK_WIDGET(window), "menu", G_ACTION_GROUP(group.get()));

    const std::string about = "About " + identity.product_name;
    const std::string quit = "Quit " + identity.product_name;
    auto bar = adopt(g_menu_new());
    append_submenu(bar.get(), identity.product_name.c_str(),
                   {{about.c_str(), "about", nullptr}, {quit.c_str(), "quit", "<Control>q"}});
    append_submenu(bar.get(), "Edit",
                   {{"Undo", "undo", "<Control>z"},
                    {"Redo", "redo", "<Control><Shift>z"},
                    {"Cut", "cut", "<Control>x"},
                    {"Copy", "copy", "<Control>c"},
                    {"Paste", "paste", "<Control>v"},
                    {"Select All", "select-all", "<Control>a"}});
    append_submenu(bar.get(), "View", {{"Toggle Full Screen", "full-screen", "F11"}});
    append_submenu(bar.get(), "Window",
                   {{"Minimize", "minimize", "<Control>m"},
                    {"Maximize", "maximize", nullptr},
                    {"Close Window", "close", "<Control>w"}});
    append_submenu(bar.get(), "Help", {{about.c_str(), "about", nullptr}});

    // The keys that are really bound. The Edit shortcuts are absent because binding them here as
    // well would compete with the web view's own handling. Shown and bound keys are separate
    // lists, so changing Quit from <Control>q means editing both.
    struct Accelerator {
        const char* action;
        const char* keys;
    };
    static constexpr std::array<Accelerator, 5> accelerators = {{{"menu.quit", "<Control>q"},
                                                                 {"menu.full-screen", "F11"},
                                                                 {"menu.minimize", "<Control>m"},
                                                                 {"menu.close", "<Control>w"},
                                                                 {"menu.about", "F1"}}};
    for (const auto& accelerator : accelerators) {
        // GTK expects a null-terminated list of keys; this one holds a single key, and setting it
        // replaces earlier keys of the action.
        const std::array<const char*, 2> keys = {accelerator.keys, nullptr};
        gtk_application_set_accels_for_action(application, accelerator.action, keys.data());
    }
    // The widget keeps the model alive. It has to be placed inside the same window, because its
    // items find the "menu" group by searching up through their parent widgets.
    return gtk_menu_bar_new_from_model(G_MENU_MODEL(bar.get()));
}

}  // namespace orvel::platform
