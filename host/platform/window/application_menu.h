#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "window/window_configuration.h"

namespace orvel::platform {

// Linux has no global application menu, so a menu bar in the window carries
// the usual application, Edit, View, Window and Help menus.
GtkWidget* create_application_menu_bar(GtkApplication* application, GtkWindow* window,
                                       WebKitWebView* web_view,
                                       const ApplicationIdentity& identity);

}  // namespace orvel::platform
