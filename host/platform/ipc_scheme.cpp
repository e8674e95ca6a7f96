#include "platform/ipc_scheme.hpp"

#include <libsoup/soup.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/caller.hpp"
#include "platform/glib_handle.hpp"

namespace orvel::platform {
namespace {

using bridge::CallOutcome;
using bridge::ErrorKind;

int status_for(const CallOutcome& outcome) {
    if (outcome.ok()) {
        return SOUP_STATUS_OK;
    }
    switch (outcome.error().kind) {
        case ErrorKind::NotFound:
            return SOUP_STATUS_NOT_FOUND;
        case ErrorKind::InvalidArguments:
            return SOUP_STATUS_BAD_REQUEST;
        case ErrorKind::NotAllowed:
            return SOUP_STATUS_FORBIDDEN;
        case ErrorKind::Failed:
            break;
    }
    return SOUP_STATUS_UNPROCESSABLE_ENTITY;
}

std::string body_for(const CallOutcome& outcome) {
    if (outcome.ok()) {
        return bridge::dump_json(outcome.value());
    }
    return bridge::dump_json(bridge::Json{{"kind", bridge::error_kind_name(outcome.error().kind)},
                                          {"message", outcome.error().message}});
}

// How to answer one request: the request itself, which is only ever
// touched (and released) on the main thread, and whether its caller may read
// the answer.
struct Answer {
    GlibHandle<WebKitURISchemeRequest> request;
    bridge::ContentOrigin content;
    std::string page_origin;
};

// Finishes the request on the main thread. The CORS header names the app's
// origin only for its own documents: every other caller's script sees a
// network error, not the refusal's text.
void finish(const Answer& answer, const CallOutcome& outcome) {
    auto text = body_for(outcome);
    const auto size = static_cast<gint64>(text.size());
    const auto bytes = bytes_owning(std::move(text));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), status_for(outcome), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (answer.content == bridge::ContentOrigin::Local) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                    answer.page_origin.c_str());
    }
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes over the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(answer.request.get(), response.get());
}

std::string read_all(GInputStream* stream) {
    std::string text;
    if (stream == nullptr) {
        return text;
    }
    std::array<char, 16384> buffer{};
    for (;;) {
        const auto count =
            g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, nullptr);
        if (count <= 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

std::string command_name(WebKitURISchemeRequest* request) {
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    const GlibText unescaped(
        g_uri_unescape_segment(path.data(), path.data() + path.size(), nullptr));
    return unescaped ? std::string(unescaped.get()) : std::string(path);
}

}  // namespace

IpcScheme::IpcScheme(Options options) : m_options(std::move(options)) {}

void IpcScheme::register_with(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, ipc_scheme, &IpcScheme::handle_request, this,
                                           nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    // Secure, so the app's secure page may call it without mixed content;
    // CORS-enabled, so the engine applies the same-origin policy and sends
    // the Origin header the host relies on.
    webkit_security_manager_register_uri_scheme_as_secure(security, ipc_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc_scheme);
}

void IpcScheme::handle_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<IpcScheme*>(self)->handle(request);
}

bridge::Caller IpcScheme::caller_of(WebKitURISchemeRequest* request) const {
    bridge::Caller caller;
    if (const auto* window =
            m_options.windows.find_web_view(webkit_uri_scheme_request_get_web_view(request))) {
        caller.window_label = window->label;
        caller.web_view_label = window->label;
    }
    // The engine sets Origin for every cross-origin request and the page
    // cannot change it; a request without one (a navigation, an image) is
    // treated as remote.
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin =
        headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Origin");
    caller.origin = origin == nullptr ? "" : origin;
    // The app's own document counts only while it is the web view's
    // top-level document: framed by a page the window was navigated to, it
    // would run its commands on that page's behalf.
    const gchar* top_level =
        webkit_web_view_get_uri(webkit_uri_scheme_request_get_web_view(request));
    const bool local = caller.origin == m_options.page_origin && top_level != nullptr &&
                       bridge::is_address_of_origin(top_level, m_options.page_origin);
    caller.content = local ? bridge::ContentOrigin::Local : bridge::ContentOrigin::Remote;
    return caller;
}

// Calls are POST requests to ipc://localhost/<command> and nothing else: a
// navigation, an image or a preflight addressed to the scheme is no call,
// and it is refused before its caller or its body is looked at.
bool IpcScheme::is_call(WebKitURISchemeRequest* request) {
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view address = webkit_uri_scheme_request_get_uri(request);
    return method != nullptr && std::string_view(method) == "POST" &&
           address.starts_with(call_address_prefix) && address.size() > call_address_prefix.size();
}

void IpcScheme::handle(WebKitURISchemeRequest* request) {
    if (!is_call(request)) {
        const GlibHandle<GError> error(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "not a command call"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto caller = caller_of(request);
    auto answer = std::make_shared<Answer>(Answer{.request = retain(request),
                                                  .content = caller.content,
                                                  .page_origin = m_options.page_origin});
    auto body = std::make_shared<GlibHandle<GInputStream>>(
        adopt(webkit_uri_scheme_request_get_http_body(request)));
    m_options.dispatcher.dispatch(
        IncomingCall{.caller = std::move(caller),
                     .name = command_name(request),
                     .read_body = [body] { return read_all(body->get()); },
                     .finish = [answer](const CallOutcome& outcome) { finish(*answer, outcome); }});
}

}  // namespace orvel::platform
