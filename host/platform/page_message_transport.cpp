#include "platform/page_message_transport.hpp"

#include <cstring>
#include <memory>
#include <utility>

#include "bridge/caller.hpp"
#include "bridge/page_messages.hpp"
#include "platform/glib_handle.hpp"

namespace orvel::platform {
namespace {

namespace messages = bridge::page_messages;
using bridge::CallOutcome;

std::string reply_text(const CallOutcome& outcome) {
    if (outcome.ok()) {
        return bridge::dump_json(outcome.value());
    }
    return bridge::dump_json(bridge::Json{{"kind", bridge::error_kind_name(outcome.error().kind)},
                                          {"message", outcome.error().message}});
}

// Answers on the main thread, where the dispatcher calls it.
void reply(WebKitUserMessage* message, const CallOutcome& outcome) {
    const std::string text = reply_text(outcome);
    webkit_user_message_send_reply(
        message, webkit_user_message_new(messages::call,
                                         g_variant_new(messages::call_reply_parameters,
                                                       outcome.ok() ? TRUE : FALSE, text.c_str())));
}

}  // namespace

PageMessageTransport::PageMessageTransport(Options options) : m_options(std::move(options)) {}

void PageMessageTransport::serve(WebKitWebView* web_view) {
    g_signal_connect(web_view, "user-message-received",
                     G_CALLBACK(&PageMessageTransport::on_message), this);
}

// The extension has already checked the document; this second lock holds
// even if a web process were compromised: a web view whose top-level document
// is not the app's own calls as a remote page, which the permission set
// refuses.
bridge::Caller PageMessageTransport::caller_of(WebKitWebView* web_view) const {
    bridge::Caller caller;
    if (const auto* window = m_options.windows.find_web_view(web_view)) {
        caller.window_label = window->label;
        caller.web_view_label = window->label;
    }
    const gchar* top_level = webkit_web_view_get_uri(web_view);
    const bool local =
        top_level != nullptr && bridge::is_address_of_origin(top_level, m_options.page_origin);
    caller.origin = local ? m_options.page_origin : "";
    caller.content = local ? bridge::ContentOrigin::Local : bridge::ContentOrigin::Remote;
    return caller;
}

gboolean PageMessageTransport::on_message(WebKitWebView* web_view, WebKitUserMessage* message,
                                          gpointer self) {
    if (std::strcmp(webkit_user_message_get_name(message), messages::call) != 0) {
        return FALSE;
    }
    auto* transport = static_cast<PageMessageTransport*>(self);
    auto held = retain(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr ||
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::call_parameters)) == FALSE) {
        reply(message, bridge::CallError{.kind = bridge::ErrorKind::InvalidArguments,
                                         .message = "a call names its command and arguments"});
        return TRUE;
    }
    const char* command = nullptr;
    const char* arguments = nullptr;
    g_variant_get(parameters, "(&s&s)", &command, &arguments);
    auto shared_message = std::make_shared<GlibHandle<WebKitUserMessage>>(std::move(held));
    transport->m_options.dispatcher.dispatch(IncomingCall{
        .caller = transport->caller_of(web_view),
        .name = command,
        .read_body = [body = std::string(arguments)] { return body; },
        .finish = [shared_message](
                      const CallOutcome& outcome) { reply(shared_message->get(), outcome); }});
    return TRUE;
}

}  // namespace orvel::platform
