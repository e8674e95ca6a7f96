#include "page_bridge.h"

#include <gio/gunixfdlist.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "base/caller.h"
#include "command_bridge/page_messages.h"
#include "entry_point_maker.h"
#include "system/glib_handle.h"

namespace orvel::web_extension {
namespace {

namespace messages = command_bridge::page_messages;
using platform::adopt;
using platform::GlibHandle;
using platform::GlibText;

// The native half of a turn's calls: `texts` holds each call's command name
// and arguments text in turn. Whatever the page passes is sent as text: the
// host parses and checks the arguments as it would any others. Returns the
// number of the first call.
double send_calls_of_turn(GStrv texts, gpointer bridge) {
    return static_cast<PageBridge*>(bridge)->send_calls(texts);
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

// Each payload of bytes becomes a Uint8Array of its own. It is copied once,
// into memory the page's engine owns: the page may keep or change the array,
// and the message's memory goes when the message does.
GlibHandle<JSCValue> byte_arrays_of(JSCContext* context, GVariant* byte_payloads) {
    auto arrays = adopt(jsc_value_new_array(context, G_TYPE_NONE));
    const gsize count = g_variant_n_children(byte_payloads);
    for (gsize index = 0; index < count; ++index) {
        const auto payload = adopt(g_variant_get_child_value(byte_payloads, index));
        gsize size = 0;
        const void* bytes = g_variant_get_fixed_array(payload.get(), &size, sizeof(guint8));
        const auto array = adopt(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
        if (!array) {
            break;
        }
        if (size > 0) {
            std::memcpy(jsc_value_typed_array_get_data(array.get(), nullptr), bytes, size);
        }
        jsc_value_object_set_property_at_index(arrays.get(), static_cast<guint>(index),
                                               array.get());
    }
    return arrays;
}

}  // namespace

PageBridge::PageBridge(WebKitWebPage* page, std::string allowed_origin,
                       WebKitScriptWorld* isolated_world)
    : m_page(page),
      m_allowed_origin(std::move(allowed_origin)),
      m_isolated_world(isolated_world),
      m_cancellable(adopt(g_cancellable_new())) {
    webkit_web_page_send_message_to_view(m_page,
                                         webkit_user_message_new(messages::channel, nullptr),
                                         m_cancellable.get(), &PageBridge::on_channel_reply, this);
}

PageBridge::~PageBridge() {
    g_cancellable_cancel(m_cancellable.get());
}

// A cancelled request means the page, and this bridge with it, has gone.
void PageBridge::on_channel_reply(GObject* page, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    const auto reply = adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &raw_error));
    const GlibHandle<GError> error(raw_error);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE) {
        return;
    }
    if (reply) {
        static_cast<PageBridge*>(self)->open_channel(reply.get());
    }
}

// Without a channel, calls keep going by message: nothing is lost when the
// host hands none over.
void PageBridge::open_channel(WebKitUserMessage* reply) {
    GUnixFDList* descriptors = webkit_user_message_get_fd_list(reply);
    if (descriptors == nullptr || g_unix_fd_list_get_length(descriptors) != 1) {
        return;
    }
    const int descriptor = g_unix_fd_list_get(descriptors, 0, nullptr);
    if (descriptor < 0) {
        return;
    }
    m_channel = std::make_unique<platform::FramedChannel>(
        descriptor, messages::largest_channel_frame,
        [this](std::string_view frame) { on_channel_frame(frame); });
}

void PageBridge::on_channel_frame(std::string_view frame) {
    if (!m_settle) {
        return;
    }
    const auto bytes = adopt(g_bytes_new(frame.data(), frame.size()));
    const auto replies = adopt(g_variant_ref_sink(g_variant_new_from_bytes(
        G_VARIANT_TYPE(messages::replies_parameters), bytes.get(), FALSE)));
    settle(replies.get());
}

void PageBridge::on_window_object_cleared(WebKitFrame* frame) {
    m_served_context.reset();
    m_settle.reset();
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
    if (address == nullptr || !is_address_of_origin(address, m_allowed_origin)) {
        return false;
    }
    const auto context =
        adopt(webkit_frame_get_js_context_for_script_world(frame, m_isolated_world));
    const GlibText origin = evaluate_to_text(context.get(), "self.origin");
    return origin && m_allowed_origin == origin.get();
}

void PageBridge::install_entry_point(JSCContext* context) {
    const auto send =
        adopt(jsc_value_new_function(context, nullptr, G_CALLBACK(&send_calls_of_turn), this,
                                     nullptr, G_TYPE_DOUBLE, 1, G_TYPE_STRV));
    const auto global = adopt(jsc_context_get_global_object(context));
    const auto defer = adopt(jsc_value_object_get_property(global.get(), "queueMicrotask"));
    // The script of entry_point_maker.js, which says what the two functions do.
    const auto maker = adopt(jsc_context_evaluate(context, entry_point_maker.data(),
                                                  static_cast<gssize>(entry_point_maker.size())));
    const auto made = adopt(jsc_value_function_call(maker.get(), JSC_TYPE_VALUE, send.get(),
                                                    JSC_TYPE_VALUE, defer.get(), G_TYPE_NONE));
    const auto entry_point = adopt(jsc_value_object_get_property_at_index(made.get(), 0));
    m_settle = adopt(jsc_value_object_get_property_at_index(made.get(), 1));
    // Neither writable nor configurable: no later script can swap it for its
    // own function or remove it.
    jsc_value_object_define_property_data(global.get(), messages::send_function,
                                          static_cast<JSCValuePropertyFlags>(0), entry_point.get());
    jsc_context_clear_exception(context);
}

double PageBridge::send_calls(const char* const* texts) {
    const auto first = m_next_call;
    GVariantBuilder calls;
    g_variant_builder_init(&calls, G_VARIANT_TYPE("a(ss)"));
    for (const char* const* text = texts; text != nullptr && *text != nullptr && text[1] != nullptr;
         text += 2) {
        g_variant_builder_add(&calls, "(ss)", text[0], text[1]);
        ++m_next_call;
    }
    const auto parameters =
        adopt(g_variant_ref_sink(g_variant_new(messages::calls_parameters, first, &calls)));
    const bool sent_on_channel =
        m_channel && m_channel->send(std::string_view(
                         static_cast<const char*>(g_variant_get_data(parameters.get())),
                         g_variant_get_size(parameters.get())));
    if (!sent_on_channel) {
        webkit_web_page_send_message_to_view(
            m_page, webkit_user_message_new(messages::calls, parameters.get()), nullptr, nullptr,
            nullptr);
    }
    return static_cast<double>(first);
}

bool PageBridge::on_message(WebKitUserMessage* message) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (std::strcmp(name, messages::replies) == 0) {
        if (m_settle && parameters != nullptr &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::replies_parameters)) !=
                FALSE) {
            settle(parameters);
        }
        return true;
    }
    if (std::strcmp(name, messages::events) != 0) {
        return false;
    }
    if (m_served_context && parameters != nullptr &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::events_parameters)) != FALSE) {
        const char* batch_text = nullptr;
        GVariant* byte_payloads = nullptr;
        g_variant_get(parameters, "(&s@aay)", &batch_text, &byte_payloads);
        const GlibHandle<GVariant> owned_payloads(byte_payloads);
        deliver(batch_text, owned_payloads.get());
    }
    webkit_user_message_send_reply(message, webkit_user_message_new(messages::events, nullptr));
    return true;
}

// Answers to calls of a document that has gone find nobody waiting: the
// numbers never repeat within the page.
void PageBridge::settle(GVariant* replies) {
    GVariantIter iterator;
    g_variant_iter_init(&iterator, replies);
    guint64 number = 0;
    gboolean succeeded = FALSE;
    const char* text = nullptr;
    while (g_variant_iter_next(&iterator, "(tb&s)", &number, &succeeded, &text) != FALSE) {
        const auto ignored = adopt(
            jsc_value_function_call(m_settle.get(), G_TYPE_DOUBLE, static_cast<double>(number),
                                    G_TYPE_BOOLEAN, succeeded, G_TYPE_STRING, text, G_TYPE_NONE));
    }
    jsc_context_clear_exception(m_served_context.get());
}

void PageBridge::deliver(const char* batch_text, GVariant* byte_payloads) {
    JSCContext* context = m_served_context.get();
    const auto global = adopt(jsc_context_get_global_object(context));
    const auto runtime =
        adopt(jsc_value_object_get_property(global.get(), messages::runtime_global));
    if (!runtime || jsc_value_is_object(runtime.get()) == FALSE) {
        return;
    }
    const auto batch = adopt(jsc_value_new_from_json(context, batch_text));
    if (batch) {
        const auto byte_arrays = byte_arrays_of(context, byte_payloads);
        const auto ignored = adopt(
            jsc_value_object_invoke_method(runtime.get(), "deliver", JSC_TYPE_VALUE, batch.get(),
                                           JSC_TYPE_VALUE, byte_arrays.get(), G_TYPE_NONE));
    }
    jsc_context_clear_exception(context);
}

}  // namespace orvel::web_extension
