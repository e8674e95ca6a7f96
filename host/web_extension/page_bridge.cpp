#include "web_extension/page_bridge.hpp"

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "bridge/caller.hpp"
#include "bridge/page_messages.hpp"
#include "platform/glib_handle.hpp"

namespace orvel::web_extension {
namespace {

namespace messages = bridge::page_messages;
using platform::adopt;
using platform::GlibHandle;
using platform::GlibText;
using platform::retain;

// Made once per document from the native send function below: the entry
// point returns a promise, which the native side settles with the host's
// reply. Evaluated in the page's world, where it is the first script to run.
constexpr std::string_view entry_point_maker =
    "(function (send) {"
    "  return function (command, argumentsText) {"
    "    return new Promise(function (resolve, reject) {"
    "      send(command, argumentsText, resolve, reject);"
    "    });"
    "  };"
    "})";

// The promise of one call, kept until the host replies.
struct PendingCall {
    GlibHandle<JSCValue> resolve;
    GlibHandle<JSCValue> reject;
};

// A call that throws would leave its exception on the context for the next
// unrelated evaluation to find: each one here is settled on the spot.
void call_function(JSCValue* function, JSCValue* argument) {
    const auto ignored =
        adopt(jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_NONE));
    jsc_context_clear_exception(jsc_value_get_context(function));
}

void reject_call(const PendingCall& pending, const char* reason) {
    auto error = adopt(jsc_value_new_string(jsc_value_get_context(pending.reject.get()), reason));
    call_function(pending.reject.get(), error.get());
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
    GError* raw_error = nullptr;
    const auto reply = adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &raw_error));
    const GlibHandle<GError> error(raw_error);
    if (!reply) {
        reject_call(*pending, error ? error->message : "the host did not answer");
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    if (parameters == nullptr ||
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::call_reply_parameters)) ==
            FALSE) {
        reject_call(*pending, "the host's reply is not one of a call");
        return;
    }
    gboolean succeeded = FALSE;
    const char* text = nullptr;
    g_variant_get(parameters, "(b&s)", &succeeded, &text);
    auto answer =
        adopt(jsc_value_new_array(jsc_value_get_context(pending->resolve.get()), G_TYPE_BOOLEAN,
                                  succeeded, G_TYPE_STRING, text, G_TYPE_NONE));
    call_function(pending->resolve.get(), answer.get());
}

// The native half of the entry point. Whatever the page passes is sent as
// text: the host parses and checks the arguments as it would any others.
void send_call(const char* command, const char* arguments_text, JSCValue* resolve, JSCValue* reject,
               gpointer page) {
    auto* pending =
        new PendingCall{.resolve = retain(resolve), .reject = retain(reject)};  // NOLINT
    WebKitUserMessage* message = webkit_user_message_new(
        messages::call, g_variant_new(messages::call_parameters, command == nullptr ? "" : command,
                                      arguments_text == nullptr ? "" : arguments_text));
    webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, &on_reply,
                                         pending);
}

GlibText evaluate_to_text(JSCContext* context, std::string_view script) {
    const auto value =
        adopt(jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size())));
    jsc_context_clear_exception(context);
    if (!value || jsc_value_is_string(value.get()) == FALSE) {
        return nullptr;
    }
    return GlibText(jsc_value_to_string(value.get()));
}

}  // namespace

PageBridge::PageBridge(WebKitWebPage* page, std::string allowed_origin,
                       WebKitScriptWorld* isolated_world)
    : m_page(page), m_allowed_origin(std::move(allowed_origin)), m_isolated_world(isolated_world) {}

void PageBridge::on_window_object_cleared(WebKitFrame* frame) {
    m_served_context.reset();
    if (document_is_the_apps(frame)) {
        m_served_context = adopt(webkit_frame_get_js_context(frame));
        install_entry_point(m_served_context.get());
    }
}

// Both the address and the document's own origin must be the app's. The
// origin is read in a world of the extension's own, whose objects the page's
// scripts cannot reach or redefine; and it is the document's origin, not its
// address's: a document the app's scheme serves with a sandboxing policy has
// an opaque origin, "null".
bool PageBridge::document_is_the_apps(WebKitFrame* frame) const {
    const gchar* address = webkit_frame_get_uri(frame);
    if (address == nullptr || !bridge::is_address_of_origin(address, m_allowed_origin)) {
        return false;
    }
    const auto context =
        adopt(webkit_frame_get_js_context_for_script_world(frame, m_isolated_world));
    const GlibText origin = evaluate_to_text(context.get(), "self.origin");
    return origin && m_allowed_origin == origin.get();
}

void PageBridge::install_entry_point(JSCContext* context) {
    const auto send = adopt(jsc_value_new_function(context, nullptr, G_CALLBACK(&send_call), m_page,
                                                   nullptr, G_TYPE_NONE, 4, G_TYPE_STRING,
                                                   G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    const auto maker = adopt(jsc_context_evaluate(context, entry_point_maker.data(),
                                                  static_cast<gssize>(entry_point_maker.size())));
    const auto entry_point =
        adopt(jsc_value_function_call(maker.get(), JSC_TYPE_VALUE, send.get(), G_TYPE_NONE));
    const auto global = adopt(jsc_context_get_global_object(context));
    // Neither writable nor configurable: no later script can swap it for its
    // own function or remove it.
    jsc_value_object_define_property_data(global.get(), messages::send_function,
                                          static_cast<JSCValuePropertyFlags>(0), entry_point.get());
    jsc_context_clear_exception(context);
}

bool PageBridge::on_message(WebKitUserMessage* message) {
    if (std::strcmp(webkit_user_message_get_name(message), messages::events) != 0) {
        return false;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (m_served_context && parameters != nullptr &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::events_parameters)) != FALSE) {
        deliver(g_variant_get_string(parameters, nullptr));
    }
    webkit_user_message_send_reply(message, webkit_user_message_new(messages::events, nullptr));
    return true;
}

void PageBridge::deliver(const char* batch_text) {
    JSCContext* context = m_served_context.get();
    const auto global = adopt(jsc_context_get_global_object(context));
    const auto runtime =
        adopt(jsc_value_object_get_property(global.get(), messages::runtime_global));
    if (!runtime || jsc_value_is_object(runtime.get()) == FALSE) {
        return;
    }
    const auto batch = adopt(jsc_value_new_from_json(context, batch_text));
    if (batch) {
        const auto ignored = adopt(jsc_value_object_invoke_method(
            runtime.get(), "deliver", JSC_TYPE_VALUE, batch.get(), G_TYPE_NONE));
    }
    jsc_context_clear_exception(context);
}

}  // namespace orvel::web_extension
