#include "window/downloads.h"

#include <algorithm>
#include <utility>

#include "base/caller.h"
#include "base/log_targets.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

constexpr const char* dialog_title = "Save Download";
constexpr const char* fallback_file_name = "download";

bool is_control(char character) {
    const auto code = static_cast<unsigned char>(character);
    return code < 0x20 || code == 0x7F;
}

// Paths and names reach the log with their control characters replaced, so a
// name cannot forge log lines.
std::string printable(std::string_view text) {
    std::string shown(text);
    std::replace_if(shown.begin(), shown.end(), is_control, '?');
    return shown;
}

// The page chooses the suggested name. Only its last component is offered,
// with control characters replaced, so a suggestion cannot steer the dialog
// into another folder or put a line break into a file name; the folder is
// always the user's choice.
std::string offered_file_name(const gchar* suggested_name) {
    if (suggested_name == nullptr || *suggested_name == '\0') {
        return fallback_file_name;
    }
    const GlibText base(g_path_get_basename(suggested_name));
    std::string name(base.get());
    std::replace_if(name.begin(), name.end(), is_control, '_');
    if (name == "." || name == ".." || name == G_DIR_SEPARATOR_S) {
        return fallback_file_name;
    }
    return name;
}

// The user's download folder when there is one, else the home folder.
const gchar* starting_folder() {
    const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR) == TRUE) {
        return downloads;
    }
    return g_get_home_dir();
}

}  // namespace

// One download from its start until WebKit reports its end. The save dialog
// lives here while the user chooses.
struct Downloads::Transfer {
    Downloads* owner;
    GlibHandle<WebKitDownload> download;
    GlibHandle<GtkFileChooserNative> chooser;
    bool failed = false;
};

Downloads::Downloads(DownloadsOptions options)
    : m_context(options.context),
      m_window(options.window),
      m_web_view(options.web_view),
      m_page_origin(std::move(options.page_origin)) {
    m_started_handler =
        g_signal_connect(m_context, "download-started", G_CALLBACK(on_download_started), this);
    if (m_window == nullptr || m_web_view == nullptr) {
        m_window = nullptr;
        m_web_view = nullptr;
        return;
    }
    m_window_handler = g_signal_connect(m_window, "destroy", G_CALLBACK(on_window_destroyed), this);
}

// The event loop has ended: nothing will answer a dialog or take a finished
// transfer any more, so every unfinished download is cancelled after its
// handlers are gone.
Downloads::~Downloads() {
    g_signal_handler_disconnect(m_context, m_started_handler);
    if (m_window != nullptr) {
        g_signal_handler_disconnect(m_window, m_window_handler);
    }
    for (const auto& transfer : m_transfers) {
        if (transfer->chooser) {
            g_signal_handlers_disconnect_by_data(transfer->chooser.get(), transfer.get());
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(transfer->chooser.get()));
        }
        g_signal_handlers_disconnect_by_data(transfer->download.get(), transfer.get());
        webkit_download_cancel(transfer->download.get());
    }
}

// WebKit reports every download of the context here, whichever web view
// started it. Only the app's own page in the main window may save files;
// anything else (another web view, a page the web view navigated to) is
// cancelled before it can ask for a destination.
void Downloads::on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download,
                                    gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    if (!downloads->accepts(download)) {
        downloads_log.warn(
            "Refused a download: only the app's page in the main window may download");
        webkit_download_cancel(download);
        return;
    }
    downloads->accept(download);
}

bool Downloads::accepts(WebKitDownload* download) const {
    if (m_web_view == nullptr || webkit_download_get_web_view(download) != m_web_view) {
        return false;
    }
    const gchar* address = webkit_web_view_get_uri(m_web_view);
    return address != nullptr && is_address_of_origin(address, m_page_origin);
}

void Downloads::accept(WebKitDownload* download) {
    auto& transfer = *m_transfers.emplace_back(std::make_unique<Transfer>(
        Transfer{.owner = this, .download = retain(download), .chooser = nullptr}));
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), &transfer);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), &transfer);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), &transfer);
    downloads_log.info("Download started");
}

// Answered later, from the dialog's response: WebKit holds the transfer until
// a destination is set or the download is cancelled, and the main thread
// stays free while the user chooses.
gboolean Downloads::on_decide_destination(WebKitDownload* /*download*/, const gchar* suggested_name,
                                          gpointer transfer) {
    auto& deciding = *static_cast<Transfer*>(transfer);
    deciding.owner->ask_destination(deciding, suggested_name);
    return TRUE;
}

void Downloads::ask_destination(Transfer& transfer, const gchar* suggested_name) {
    if (m_window == nullptr) {
        downloads_log.info("Download cancelled: the window is closed");
        webkit_download_cancel(transfer.download.get());
        return;
    }
    transfer.chooser = adopt(gtk_file_chooser_native_new(
        dialog_title, m_window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    auto* chooser = GTK_FILE_CHOOSER(transfer.chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, starting_folder());
    gtk_file_chooser_set_current_name(chooser, offered_file_name(suggested_name).c_str());
    g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), &transfer);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void Downloads::on_dialog_response(GtkNativeDialog* dialog, int response, gpointer transfer) {
    auto& answered = *static_cast<Transfer*>(transfer);
    // The dialog is released when this handler returns; the signal holds its
    // own reference until then.
    const auto chooser = std::move(answered.chooser);
    g_signal_handlers_disconnect_by_data(dialog, transfer);
    const GlibText path(response == GTK_RESPONSE_ACCEPT
                            ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                            : nullptr);
    if (path) {
        // The dialog has asked before replacing an existing file, so WebKit
        // may write over it.
        webkit_download_set_allow_overwrite(answered.download.get(), TRUE);
        webkit_download_set_destination(answered.download.get(), path.get());
        downloads_log.info("Download saving to {}", printable(path.get()));
        return;
    }
    downloads_log.info("Download cancelled in the save dialog");
    // Last: the cancellation may end the transfer at once.
    webkit_download_cancel(answered.download.get());
}

void Downloads::on_failed(WebKitDownload* /*download*/, GError* error, gpointer transfer) {
    static_cast<Transfer*>(transfer)->failed = true;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) ==
        TRUE) {
        return;  // Logged where it was cancelled.
    }
    downloads_log.warn("Download failed: {}",
                       printable(error == nullptr ? "unknown error" : error->message));
}

// WebKit reports the end of every download here, after `failed` when it
// failed or was cancelled.
void Downloads::on_finished(WebKitDownload* download, gpointer transfer) {
    auto& ended = *static_cast<Transfer*>(transfer);
    if (!ended.failed) {
        const gchar* destination = webkit_download_get_destination(download);
        downloads_log.info("Download saved to {} ({} bytes)",
                           printable(destination == nullptr ? "" : destination),
                           webkit_download_get_received_data_length(download));
    }
    ended.owner->forget(ended);
}

// Without the window there is no parent for a dialog and no page to save for:
// open dialogs close and their downloads are cancelled. Transfers already
// writing go on until they end or the event loop does.
void Downloads::on_window_destroyed(GtkWidget* /*window*/, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    downloads->m_window = nullptr;
    downloads->m_web_view = nullptr;
    std::vector<GlibHandle<WebKitDownload>> undecided;
    for (const auto& transfer : downloads->m_transfers) {
        if (transfer->chooser) {
            g_signal_handlers_disconnect_by_data(transfer->chooser.get(), transfer.get());
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(transfer->chooser.get()));
            transfer->chooser.reset();
            undecided.push_back(retain(transfer->download.get()));
        }
    }
    // Cancelled after the walk: a cancellation may end its transfer at once,
    // which changes the list.
    for (const auto& download : undecided) {
        downloads_log.info("Download cancelled: the window is closed");
        webkit_download_cancel(download.get());
    }
}

void Downloads::forget(const Transfer& transfer) {
    const auto found =
        std::find_if(m_transfers.begin(), m_transfers.end(),
                     [&transfer](const auto& candidate) { return candidate.get() == &transfer; });
    if (found == m_transfers.end()) {
        return;
    }
    // Keeps the transfer alive until its handlers and dialog are gone.
    const std::unique_ptr<Transfer> ending = std::move(*found);
    m_transfers.erase(found);
    if (ending->chooser) {
        g_signal_handlers_disconnect_by_data(ending->chooser.get(), ending.get());
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(ending->chooser.get()));
    }
    g_signal_handlers_disconnect_by_data(ending->download.get(), ending.get());
}

}  // namespace orvel::platform
