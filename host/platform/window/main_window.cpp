#include "window/main_window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "window/application_menu.h"
#include "window/software_painting.h"

namespace orvel::platform {
namespace {

// The pixels are copied, not handed over: they belong to the application
// context, and the window (which GTK keeps alive on its own terms) holds the
// icon for as long as it lives, which may be longer than the context.
GlibHandle<GdkPixbuf> icon_pixbuf(const WindowIconPixels& pixels) {
    const auto bytes = adopt(g_bytes_new(pixels.data(), pixels.size()));
    return adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                           window_icon_side, window_icon_side,
                                           window_icon_side * 4));
}

WebKitWebView* create_web_view(WebKitWebContext* context, Automation automation) {
    const auto settings = adopt(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout", FALSE,
        "javascript-can-access-clipboard", TRUE, nullptr));
    if (paints_in_software(automation)) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                        settings.get(), "is-controlled-by-automation",
                                        automation == Automation::allowed ? TRUE : FALSE, nullptr));
}

// A close asked of the web view (by a driver ending its session, or by the
// page's own window.close()) closes the window as its close button does, so
// the application quits instead of living on without a window to show.
void close_window(WebKitWebView* /*web_view*/, gpointer window) {
    gtk_window_close(GTK_WINDOW(window));
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, const MainWindowOptions& options)
    : m_window(GTK_WINDOW(gtk_application_window_new(application))),
      m_web_view(create_web_view(options.context, options.automation)) {
    const auto& configuration = options.configuration;
    gtk_window_set_title(m_window, configuration.title.c_str());
    gtk_window_set_resizable(m_window, TRUE);
    gtk_window_set_decorated(m_window, TRUE);
    gtk_window_set_icon(m_window, icon_pixbuf(options.icon).get());
    gtk_widget_set_name(GTK_WIDGET(m_window), configuration.label.c_str());

    auto* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    auto* menu_bar =
        create_application_menu_bar(application, m_window, m_web_view, options.identity);
    gtk_box_pack_start(GTK_BOX(layout), menu_bar, FALSE, FALSE, 0);
    // The web view is the window's inner area: its minimum is the window's
    // minimum inner size, and the window opens with it at the start size.
    gtk_widget_set_size_request(GTK_WIDGET(m_web_view), configuration.minimum_inner_size.width,
                                configuration.minimum_inner_size.height);
    gtk_box_pack_start(GTK_BOX(layout), GTK_WIDGET(m_web_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), layout);
    g_signal_connect(m_web_view, "close", G_CALLBACK(close_window), m_window);

    int menu_height = 0;
    gtk_widget_show_all(menu_bar);
    gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
    gtk_window_set_default_size(m_window, configuration.inner_size.width,
                                configuration.inner_size.height + menu_height);
}

void MainWindow::load_start_address(const std::string& address) {
    webkit_web_view_load_uri(m_web_view, address.c_str());
}

void MainWindow::show() {
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
    gtk_widget_grab_focus(GTK_WIDGET(m_web_view));
}

}  // namespace orvel::platform
