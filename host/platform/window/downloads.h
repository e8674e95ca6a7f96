#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

struct DownloadsOptions {
    WebKitWebContext* context;
    // A null window or web view stands for a window that is already gone:
    // every download is then refused.
    GtkWindow* window;
    WebKitWebView* web_view;
    // Only a page of this origin in the web view may download.
    std::string page_origin;
};

// Saves what the main web view downloads (a log the page builds, say) where
// the user chooses in the system's save dialog. Downloads from anywhere else
// are cancelled. It owns every download from its start until it ends, and
// lives from the window's creation until the event loop has ended.
class Downloads {
  public:
    explicit Downloads(DownloadsOptions options);
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;
    Downloads(Downloads&&) = delete;
    Downloads& operator=(Downloads&&) = delete;
    ~Downloads();

  private:
    struct Transfer;

    static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                    gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested_name,
                                          gpointer transfer);
    static void on_dialog_response(GtkNativeDialog* dialog, int response, gpointer transfer);
    static void on_failed(WebKitDownload* download, GError* error, gpointer transfer);
    static void on_finished(WebKitDownload* download, gpointer transfer);
    static void on_window_destroyed(GtkWidget* window, gpointer self);

    [[nodiscard]] bool accepts(WebKitDownload* download) const;
    void accept(WebKitDownload* download);
    void ask_destination(Transfer& transfer, const gchar* suggested_name);
    void forget(const Transfer& transfer);

    WebKitWebContext* m_context;  // Outlives this object.
    GtkWindow* m_window;          // Null once the window is destroyed.
    WebKitWebView* m_web_view;    // Null once the window is destroyed.
    std::string m_page_origin;
    gulong m_started_handler = 0;
    gulong m_window_handler = 0;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
};

}  // namespace orvel::platform
