/*
 * Answers page requests for packaged documents from memory. register_with routes the scheme's
 * requests to serve, which looks up the path and starts a GTask; decode_on_worker decompresses the
 * document, and the task's callback builds the response. Decoded carries the result from the
 * worker to the callback, while Pending keeps what the callback needs from the request.
 */
#include "window/document_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

// What a worker thread hands back to the main thread for one request.
struct Decoded {
    std::string bytes;
    std::string content_type;
    bool html = false;
};

// Runs off the main thread, so it touches only the task and the packaged document, never the
// request or other WebKit objects.
void decode_on_worker(GTask* task, gpointer /*source*/, gpointer task_data,
                      GCancellable* /*cancellable*/) {
    const auto* document = static_cast<const documents::PackagedDocument*>(task_data);
    auto bytes = documents::decompress(*document);
    if (!bytes.ok()) {
        // The message is passed as an argument to "%s", so a percent sign in it is not read as a
        // format.
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "%s",
                                bytes.error().message.c_str());
        return;
    }
    auto* decoded =
        new Decoded{.bytes = std::move(bytes).value(),  // NOLINT: owned by the task.
                    .content_type = std::string(documents::content_type_for(document->path)),
                    .html = documents::is_html(document->path)};
    // The deleter runs only if nobody collects the result; otherwise ownership passes to the
    // callback.
    g_task_return_pointer(task, decoded, [](gpointer data) { delete static_cast<Decoded*>(data); });
}

}  // namespace

DocumentScheme::DocumentScheme(documents::DocumentTable table, std::string content_security_policy)
    : m_table(table), m_content_security_policy(std::move(content_security_policy)) {}

void DocumentScheme::register_with(WebKitWebContext* context) {
    // WebKit keeps a plain pointer to this object, with no destroy notification, so the object
    // must outlive the requests of this context.
    webkit_web_context_register_uri_scheme(context, document_scheme,
                                           &DocumentScheme::handle_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, document_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, document_scheme);
}

void DocumentScheme::handle_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<DocumentScheme*>(self)->serve(request);
}

// Decompression runs on a worker so a large module never stalls the window;
// the response is finished back on the main thread, where WebKit wants it.
void DocumentScheme::serve(WebKitURISchemeRequest* request) {
    const auto* document = m_table.lookup(webkit_uri_scheme_request_get_path(request));
    if (document == nullptr) {
        GlibHandle<GError> error(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no entry document"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // Carries its own reference to the request and a copy of the policy, so the callback does not
    // have to reach back into DocumentScheme.
    struct Pending {
        GlibHandle<WebKitURISchemeRequest> request;
        std::string content_security_policy;
    };
    auto* pending = new Pending{.request = retain(request),  // NOLINT: owned by the callback.
                                .content_security_policy = m_content_security_policy};
    // The callback runs in the main context that was the thread's default when the task was
    // created, so serve must be called on the thread that finishes requests.
    auto task = adopt(g_task_new(
        nullptr, nullptr,
        [](GObject* /*source*/, GAsyncResult* result, gpointer data) {
            // Frees the pending data, and with it the reference to the request, on both the error
            // and the success path.
            const std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
            GError* raw_error = nullptr;
            const std::unique_ptr<Decoded> decoded(
                static_cast<Decoded*>(g_task_propagate_pointer(G_TASK(result), &raw_error)));
            const GlibHandle<GError> error(raw_error);
            // The worker returns either a result or an error, so a null result means that error is
            // set. An empty document is still a non-null Decoded.
            if (!decoded) {
                webkit_uri_scheme_request_finish_error(owned->request.get(), error.get());
                return;
            }
            // The decompressed document is handed to the response, not copied.
            const auto size = static_cast<gint64>(decoded->bytes.size());
            // The size has to be read before this line, because moving the string out leaves it
            // without its contents.
            const auto bytes = bytes_owning(std::move(decoded->bytes));
            auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
            auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
            webkit_uri_scheme_response_set_content_type(response.get(),
                                                        decoded->content_type.c_str());
            auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            // The policy governs a document, so it goes out with HTML only; scripts, styles and
            // images are covered by the policy of the page that loads them.
            if (decoded->html) {
                soup_message_headers_append(headers, "Content-Security-Policy",
                                            owned->content_security_policy.c_str());
            }
            // The response takes over the headers (it owns them from here on).
            webkit_uri_scheme_response_set_http_headers(response.get(), headers);
            webkit_uri_scheme_request_finish_with_response(owned->request.get(), response.get());
        },
        pending));
    // The cast only satisfies the untyped parameter; the worker restores const. There is no
    // deleter because the task does not own the document, which must stay in place until the
    // worker has finished.
    g_task_set_task_data(task.get(), const_cast<documents::PackagedDocument*>(document), nullptr);
    // Task data must be set before this call, since the worker may start at once. The running task
    // holds its own reference, so the local handle may go out of scope.
    g_task_run_in_thread(task.get(), &decode_on_worker);
}

}  // namespace orvel::platform
