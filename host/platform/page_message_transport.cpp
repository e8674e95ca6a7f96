#include "platform/page_message_transport.hpp"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/caller.hpp"
#include "bridge/page_messages.hpp"
#include "orvel/logger.h"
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

struct ReadyReply {
    guint64 number;
    bool succeeded;
    std::string text;
};

}  // namespace

// The answers of one web view's calls that are ready but not yet sent. Each
// answer arrives on the main thread; the first one of a turn of the main
// loop schedules a send for the next, so the answers that finish together
// travel together, and none waits longer than one turn.
class ReplyOutbox : public std::enable_shared_from_this<ReplyOutbox> {
  public:
    explicit ReplyOutbox(WebKitWebView* web_view) { g_weak_ref_init(&m_web_view, web_view); }
    ReplyOutbox(const ReplyOutbox&) = delete;
    ReplyOutbox& operator=(const ReplyOutbox&) = delete;
    ReplyOutbox(ReplyOutbox&&) = delete;
    ReplyOutbox& operator=(ReplyOutbox&&) = delete;
    ~ReplyOutbox() { g_weak_ref_clear(&m_web_view); }

    void add(guint64 number, const CallOutcome& outcome) {
        m_ready.push_back(
            ReadyReply{.number = number, .succeeded = outcome.ok(), .text = reply_text(outcome)});
        if (m_ready.size() == 1) {
            // The source holds the outbox until it has run.
            auto* held = new std::shared_ptr<ReplyOutbox>(shared_from_this());  // NOLINT
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    (*static_cast<std::shared_ptr<ReplyOutbox>*>(data))->send();
                    return G_SOURCE_REMOVE;
                },
                held,
                [](gpointer data) { delete static_cast<std::shared_ptr<ReplyOutbox>*>(data); });
        }
    }

  private:
    void send() {
        std::vector<ReadyReply> ready;
        ready.swap(m_ready);
        // A web view that has gone takes its page, and so its waiting calls,
        // with it: the answers have nobody to go to.
        const auto web_view = adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&m_web_view)));
        if (!web_view) {
            return;
        }
        GVariantBuilder replies;
        g_variant_builder_init(&replies, G_VARIANT_TYPE(messages::replies_parameters));
        for (const auto& reply : ready) {
            g_variant_builder_add(&replies, "(tbs)", reply.number, reply.succeeded ? TRUE : FALSE,
                                  reply.text.c_str());
        }
        webkit_web_view_send_message_to_page(
            web_view.get(),
            webkit_user_message_new(messages::replies, g_variant_builder_end(&replies)), nullptr,
            nullptr, nullptr);
    }

    GWeakRef m_web_view{};
    std::vector<ReadyReply> m_ready;
};

struct PageMessageTransport::ServedView {
    PageMessageTransport* transport;
    std::shared_ptr<ReplyOutbox> outbox;
};

PageMessageTransport::PageMessageTransport(Options options) : m_options(std::move(options)) {}

void PageMessageTransport::serve(WebKitWebView* web_view) {
    auto* served = new ServedView{.transport = this,  // NOLINT: owned by the signal handler.
                                  .outbox = std::make_shared<ReplyOutbox>(web_view)};
    g_signal_connect_data(
        web_view, "user-message-received", G_CALLBACK(&PageMessageTransport::on_message), served,
        [](gpointer data, GClosure* /*closure*/) { delete static_cast<ServedView*>(data); },
        static_cast<GConnectFlags>(0));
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
                                          gpointer served) {
    if (std::strcmp(webkit_user_message_get_name(message), messages::calls) != 0) {
        return FALSE;
    }
    const auto* view = static_cast<const ServedView*>(served);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr ||
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::calls_parameters)) == FALSE) {
        // Without numbers there is nobody to answer; only a web process that
        // is not running the app's extension sends such a message.
        constexpr std::string_view target = "orvel_ai_desktop_lib::bridge";
        if (logging::log_enabled(logging::Level::Warn, target)) {
            logging::log(logging::Level::Warn, target,
                         "Ignored calls from a page that came in an unknown form");
        }
        return TRUE;
    }
    view->transport->dispatch_calls(web_view, parameters, view->outbox);
    return TRUE;
}

void PageMessageTransport::dispatch_calls(WebKitWebView* web_view, GVariant* parameters,
                                          const std::shared_ptr<ReplyOutbox>& outbox) {
    const auto caller = caller_of(web_view);
    guint64 number = 0;
    GVariantIter* calls = nullptr;
    g_variant_get(parameters, messages::calls_parameters, &number, &calls);
    const char* command = nullptr;
    const char* arguments = nullptr;
    while (g_variant_iter_next(calls, "(&s&s)", &command, &arguments) != FALSE) {
        m_options.dispatcher.dispatch(IncomingCall{
            .caller = caller,
            .name = command,
            .read_body = [body = std::string(arguments)] { return body; },
            .finish = [outbox,
                       number](const CallOutcome& outcome) { outbox->add(number, outcome); }});
        ++number;
    }
    g_variant_iter_free(calls);
}

}  // namespace orvel::platform
