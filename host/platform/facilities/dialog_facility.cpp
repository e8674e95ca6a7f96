/*
 * Shows GTK message boxes and file choosers on behalf of a page and answers with JSON.
 * register_dialog_facility binds three operations to the router; each runs on the main thread,
 * builds its dialog and returns without waiting for the user. Until then the reply lives in a
 * heap-allocated PendingDialog handed to the dialog's signal handlers, which turn the GTK response
 * into a button name or file paths and send it. Who frees that state differs: for a message box it
 * is the closure of the destroy handler, for a file chooser the response handler.
 */
#include <optional>
#include <string>
#include <vector>

#include "facilities/facilities.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

using command_bridge::Affinity;
using command_bridge::CallOutcome;
using command_bridge::field;
using command_bridge::Reply;

// Arguments of dialog.message. An absent title, kind or buttons falls back to an empty title,
// "info" and "Ok" in show_message.
struct MessageArguments {
    std::string message;
    std::optional<std::string> title;
    std::optional<std::string> kind;     // "info", "warning" or "error".
    std::optional<std::string> buttons;  // "Ok", "OkCancel", "YesNo" or "YesNoCancel".
    static constexpr auto fields() {
        return std::tuple{
            field("message", &MessageArguments::message), field("title", &MessageArguments::title),
            field("kind", &MessageArguments::kind), field("buttons", &MessageArguments::buttons)};
    }
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    // Pairs each argument name with its member. The two can differ, as with defaultPath and
    // default_path below, so renaming a member must leave the quoted name alone.
    static constexpr auto fields() {
        return std::tuple{field("name", &FileFilter::name),
                          field("extensions", &FileFilter::extensions)};
    }
};

// Shared by dialog.open and dialog.save; show_file_dialog ignores directory and multiple when
// saving.
struct FileDialogArguments {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::optional<bool> directory;
    std::optional<bool> multiple;
    std::optional<std::vector<FileFilter>> filters;
    static constexpr auto fields() {
        return std::tuple{field("title", &FileDialogArguments::title),
                          field("defaultPath", &FileDialogArguments::default_path),
                          field("directory", &FileDialogArguments::directory),
                          field("multiple", &FileDialogArguments::multiple),
                          field("filters", &FileDialogArguments::filters)};
    }
};

enum class FileDialogKind { open, save };

// What a shown dialog needs until it is answered. The reply goes out once:
// on the user's answer, or when the dialog is destroyed unanswered.
struct PendingDialog {
    Reply reply;
    // Used by message boxes alone, to decide what closing the dialog means; file choosers leave it
    // empty.
    std::string buttons;
    bool multiple = false;
    bool replied = false;
    // Keeps a native chooser alive while it is shown, since GTK leaves that reference with its
    // creator. Null for message boxes, which GTK holds as toplevel windows.
    GlibHandle<GtkFileChooserNative> chooser;

    // The flag goes up before the reply is called, so a second answer, even one made from within
    // the reply, does nothing.
    void answer(CallOutcome outcome) {
        if (!replied) {
            replied = true;
            reply(std::move(outcome));
        }
    }
};

// A missing kind means info, while an unknown one gives nothing, which show_message reports as a
// failure. The match is exact, so "Error" is unknown.
std::optional<GtkMessageType> message_type(const std::optional<std::string>& kind) {
    if (!kind || *kind == "info") {
        return GTK_MESSAGE_INFO;
    }
    if (*kind == "warning") {
        return GTK_MESSAGE_WARNING;
    }
    if (*kind == "error") {
        return GTK_MESSAGE_ERROR;
    }
    return std::nullopt;
}

// The button the user chose, by name; closing the dialog counts as the
// negative answer.
std::string chosen_button(const std::string& buttons, int response) {
    switch (response) {
        case GTK_RESPONSE_OK:
            return "Ok";
        case GTK_RESPONSE_YES:
            return "Yes";
        case GTK_RESPONSE_NO:
            return "No";
        case GTK_RESPONSE_CANCEL:
            return "Cancel";
        default:
            break;
    }
    // Reached for responses that no button carries, such as the window being closed. "Ok" has no
    // negative button and yields "Ok", "YesNo" yields "No", and both sets with a Cancel button
    // yield "Cancel".
    if (buttons == "Ok") {
        return "Ok";
    }
    return buttons == "YesNo" ? "No" : "Cancel";
}

// Buttons appear in the order they are added, and the default response is the one Enter picks. The
// response codes must match the cases in chosen_button, which derives the reported name from the
// code and not from the label.
void add_buttons(GtkDialog* dialog, const std::string& buttons) {
    if (buttons == "OkCancel" || buttons == "YesNoCancel") {
        gtk_dialog_add_button(dialog, "_Cancel", GTK_RESPONSE_CANCEL);
    }
    if (buttons == "YesNo" || buttons == "YesNoCancel") {
        gtk_dialog_add_button(dialog, "_No", GTK_RESPONSE_NO);
        gtk_dialog_add_button(dialog, "_Yes", GTK_RESPONSE_YES);
        gtk_dialog_set_default_response(dialog, GTK_RESPONSE_YES);
        // Without this return, the Yes and No sets would also get an OK button.
        return;
    }
    gtk_dialog_add_button(dialog, "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
}

// Null when the caller's window is no longer registered; GTK then shows the dialog without a
// parent.
GtkWindow* parent_of(const WindowRegistry& windows, const Caller& caller) {
    const auto* window = windows.find_label(caller.window_label);
    return window == nullptr ? nullptr : window->window;
}

void show_message(const WindowRegistry& windows, const MessageArguments& arguments,
                  const Caller& caller, Reply reply) {
    const auto type = message_type(arguments.kind);
    const auto buttons = arguments.buttons.value_or("Ok");
    // An empty type implies that kind has a value, because a missing kind maps to info, so it can
    // be dereferenced here. Both checks come before any widget exists, so a refusal leaves nothing
    // to clean up.
    if (!type) {
        reply(CallOutcome::failed("unknown dialog kind `" + *arguments.kind + "`"));
        return;
    }
    if (buttons != "Ok" && buttons != "OkCancel" && buttons != "YesNo" &&
        buttons != "YesNoCancel") {
        reply(CallOutcome::failed("unknown dialog buttons `" + buttons + "`"));
        return;
    }
    // The "%s" format keeps percent signs in the page's message from being read as format
    // directives. Destroying the parent destroys the dialog too, and the destroy handler below
    // then sends the answer.
    auto* dialog = gtk_message_dialog_new(
        parent_of(windows, caller),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), *type,
        GTK_BUTTONS_NONE, "%s", arguments.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), arguments.title.value_or("").c_str());
    add_buttons(GTK_DIALOG(dialog), buttons);
    auto* pending = new PendingDialog{.reply = std::move(reply),  // NOLINT: owned by the dialog.
                                      .buttons = buttons,
                                      .multiple = false,
                                      .replied = false,
                                      .chooser = nullptr};
    // Answers first, then destroys. If the user clicks Yes, "Yes" is sent here, and the destroy
    // handler's own "No" or "Cancel" is dropped because replied is already set. The pending state
    // may be freed once gtk_widget_destroy returns, so it must not be used after that call.
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkDialog* shown, int response, gpointer data) {
            static_cast<PendingDialog*>(data)->answer(
                Json(chosen_button(static_cast<PendingDialog*>(data)->buttons, response)));
            gtk_widget_destroy(GTK_WIDGET(shown));
        }),
        pending);
    // Covers a dialog that goes away with no response, for instance along with its parent. The
    // closure's notifier is the one place that deletes the state, and it runs when the handler is
    // disconnected, after destroy has been emitted.
    g_signal_connect_data(
        dialog, "destroy", G_CALLBACK(+[](GtkWidget* /*shown*/, gpointer data) {
            auto* state = static_cast<PendingDialog*>(data);
            state->answer(Json(chosen_button(state->buttons, GTK_RESPONSE_DELETE_EVENT)));
        }),
        pending,
        [](gpointer data, GClosure* /*closure*/) { delete static_cast<PendingDialog*>(data); },
        G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& described : filters) {
        auto* filter = gtk_file_filter_new();  // The chooser takes the floating reference.
        gtk_file_filter_set_name(filter, described.name.c_str());
        for (const auto& extension : described.extensions) {
            // Extensions come without the dot: "png" becomes the pattern "*.png".
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// The result's shape follows the request and not the number of files. With multiple set, one
// chosen file still gives an array; otherwise the reply is a plain path, or null when GTK reports
// no local path.
Json chosen_files(GtkFileChooser* chooser, bool multiple) {
    const TextList names(gtk_file_chooser_get_filenames(chooser));
    auto paths = Json::array();
    for (const auto* item = names.get(); item != nullptr; item = item->next) {
        paths.push_back(static_cast<const gchar*>(item->data));
    }
    if (multiple) {
        return paths;
    }
    return paths.empty() ? Json(nullptr) : paths.front();
}

void show_file_dialog(const WindowRegistry& windows, FileDialogKind kind,
                      const FileDialogArguments& arguments, const Caller& caller, Reply reply) {
    // Folder selection applies to opening only, so a save request with directory set still gets an
    // ordinary save dialog.
    const bool directory = arguments.directory.value_or(false) && kind == FileDialogKind::open;
    const auto action = kind == FileDialogKind::save ? GTK_FILE_CHOOSER_ACTION_SAVE
                        : directory                  ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
    // A null title and null button labels leave the choice to GTK's defaults.
    auto chooser =
        adopt(gtk_file_chooser_native_new(arguments.title ? arguments.title->c_str() : nullptr,
                                          parent_of(windows, caller), action, nullptr, nullptr));
    auto* as_chooser = GTK_FILE_CHOOSER(chooser.get());
    const bool multiple = arguments.multiple.value_or(false) && kind == FileDialogKind::open;
    gtk_file_chooser_set_select_multiple(as_chooser, multiple ? TRUE : FALSE);
    if (kind == FileDialogKind::save) {
        gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    }
    if (arguments.default_path) {
        const auto& path = *arguments.default_path;
        // An existing directory becomes the starting folder in either mode. When saving,
        // /tmp/report.txt is split into the folder /tmp and the suggested name report.txt, because
        // the file need not exist yet; when opening, the file itself is selected.
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) == TRUE) {
            gtk_file_chooser_set_current_folder(as_chooser, path.c_str());
        } else if (kind == FileDialogKind::save) {
            const GlibText folder(g_path_get_dirname(path.c_str()));
            const GlibText name(g_path_get_basename(path.c_str()));
            gtk_file_chooser_set_current_folder(as_chooser, folder.get());
            gtk_file_chooser_set_current_name(as_chooser, name.get());
        } else {
            gtk_file_chooser_set_filename(as_chooser, path.c_str());
        }
    }
    add_filters(as_chooser, arguments.filters.value_or(std::vector<FileFilter>{}));
    // Takes over the chooser handle, so from here on the local one is empty and the dialog is
    // reached through pending.
    auto* pending = new PendingDialog{.reply = std::move(reply),  // NOLINT: freed on response.
                                      .buttons = "",
                                      .multiple = multiple,
                                      .replied = false,
                                      .chooser = std::move(chooser)};
    g_signal_connect(
        pending->chooser.get(), "response",
        G_CALLBACK(+[](GtkNativeDialog* shown, int response, gpointer data) {
            // Takes ownership, so the state and its chooser reference are released when the
            // handler ends, after chosen_files has read the selection. Cancelling or closing
            // answers null, even when multiple files were asked for.
            const std::unique_ptr<PendingDialog> state(static_cast<PendingDialog*>(data));
            state->answer(response == GTK_RESPONSE_ACCEPT
                              ? chosen_files(GTK_FILE_CHOOSER(shown), state->multiple)
                              : Json(nullptr));
        }),
        pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->chooser.get()));
}

}  // namespace

// The operations capture the window registry by reference, so it must outlive the router's use of
// them. They need the main thread because they call GTK directly.
void register_dialog_facility(command_bridge::Router& router, const WindowRegistry& windows) {
    router.add_operation(
        "dialog.message",
        command_bridge::make_operation<MessageArguments>(
            Affinity::main_thread, "dialog.message",
            [&windows](const MessageArguments& arguments, const Caller& caller, Reply reply) {
                show_message(windows, arguments, caller, std::move(reply));
            }));
    router.add_operation(
        "dialog.open",
        command_bridge::make_operation<FileDialogArguments>(
            Affinity::main_thread, "dialog.open",
            [&windows](const FileDialogArguments& arguments, const Caller& caller, Reply reply) {
                show_file_dialog(windows, FileDialogKind::open, arguments, caller,
                                 std::move(reply));
            }));
    router.add_operation(
        "dialog.save",
        command_bridge::make_operation<FileDialogArguments>(
            Affinity::main_thread, "dialog.save",
            [&windows](const FileDialogArguments& arguments, const Caller& caller, Reply reply) {
                show_file_dialog(windows, FileDialogKind::save, arguments, caller,
                                 std::move(reply));
            }));
}

}  // namespace orvel::platform
