#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "system/glib_handle.h"
#include "window/web_context.h"
#include "window/window_configuration.h"

namespace orvel::platform {

struct MainWindowOptions {
    const WindowConfiguration& configuration;
    const ApplicationIdentity& identity;
    const WindowIconPixels& icon;
    WebKitWebContext* context;
    Automation automation;
};

// The one window: a menu bar over the web view that shows the UI. GTK owns
// the window once it is shown; the application quits when it closes.
class MainWindow {
  public:
    MainWindow(GtkApplication* application, const MainWindowOptions& options);

    [[nodiscard]] GtkWindow* window() const { return m_window; }
    [[nodiscard]] WebKitWebView* web_view() const { return m_web_view; }

    void load_start_address(const std::string& address);
    void show();

  private:
    GtkWindow* m_window;        // Owned by GTK's toplevel list until destroyed.
    WebKitWebView* m_web_view;  // Owned by its container.
};

}  // namespace orvel::platform
