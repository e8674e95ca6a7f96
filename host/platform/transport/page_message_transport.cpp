#include "transport/page_message_transport.h"

#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/caller.h"
#include "base/log_targets.h"
#include "command_bridge/page_messages.h"
#include "system/glib_handle.h"
#include "transport/framed_channel.h"

namespace orvel::platform {
namespace {

namespace messages = command_bridge::page_messages;
using command_bridge::CallOutcome;

std::string reply_text(const CallOutcome& outcome) {
    if (outcome.ok()) {
        return dump_json(outcome.value());
    }
    return dump_json(Json{{"kind", command_bridge::error_kind_name(outcome.error().kind)},
                          {"message", outcome.error().message}});
}

struct ReadyReply {
    guint64 number;
    bool succeeded;
    std::string text;
};

// A web view held without keeping it alive: answers for a window that has
// closed have nobody to go to.
class WeakWebView {
  public:
    explicit WeakWebView(WebKitWebView* web_view) { g_weak_ref_init(&m_reference, web_view); }
    WeakWebView(const WeakWebView&) = delete;
    WeakWebView& operator=(const WeakWebView&) = delete;
    WeakWebView(WeakWebView&&) = delete;
    WeakWebView& operator=(WeakWebView&&) = delete;
    ~WeakWebView() { g_weak_ref_clear(&m_reference); }

    [[nodiscard]] GlibHandle<WebKitWebView> get() {
        return adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&m_reference)));
    }

  private:
    GWeakRef m_reference{};
};

void send_replies_by_message(WeakWebView& web_view, GVariant* replies) {
    if (const auto view = web_view.get()) {
        webkit_web_view_send_message_to_page(view.get(),
                                             webkit_user_message_new(messages::replies, replies),
                                             nullptr, nullptr, nullptr);
    }
}

}  // namespace

// The answers of one way in (the messages, or one channel) that are ready but
// not yet sent. Each answer arrives on the main thread; the first one of a
// turn of the main loop schedules a send for the next, so the answers that
// finish together travel together, and none waits longer than one turn.
class ReplyOutbox : public std::enable_shared_from_this<ReplyOutbox> {
  public:
    using Deliver = std::function<void(GVariant* replies)>;

    explicit ReplyOutbox(Deliver deliver) : m_deliver(std::move(deliver)) {}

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
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE(messages::replies_parameters));
        for (const auto& reply : ready) {
            g_variant_builder_add(&builder, "(tbs)", reply.number, reply.succeeded ? TRUE : FALSE,
                                  reply.text.c_str());
        }
        const auto replies = adopt(g_variant_ref_sink(g_variant_builder_end(&builder)));
        m_deliver(replies.get());
    }

    Deliver m_deliver;
    std::vector<ReadyReply> m_ready;
};

// What the transport keeps for each web view it serves, as long as the web
// view has its signal handler.
struct PageMessageTransport::ServedView {
    PageMessageTransport* transport;
    std::shared_ptr<WeakWebView> web_view;
    std::shared_ptr<ReplyOutbox> message_outbox;
    // The channel of the web view's current web page, once it asked for one.
    std::shared_ptr<FramedChannel> channel;
};

PageMessageTransport::PageMessageTransport(Options options) : m_options(std::move(options)) {}

void PageMessageTransport::serve(WebKitWebView* web_view) {
    auto weak_view = std::make_shared<WeakWebView>(web_view);
    auto message_outbox = std::make_shared<ReplyOutbox>(
        [weak_view](GVariant* replies) { send_replies_by_message(*weak_view, replies); });
    // Owned by the signal handler, which deletes it when it is disconnected.
    auto* served = new ServedView{.transport = this,  // NOLINT(cppcoreguidelines-owning-memory)
                                  .web_view = weak_view,
                                  .message_outbox = std::move(message_outbox),
                                  .channel = nullptr};
    g_signal_connect_data(
        web_view, "user-message-received", G_CALLBACK(&PageMessageTransport::on_message), served,
        [](gpointer data, GClosure* /*closure*/) { delete static_cast<ServedView*>(data); },
        static_cast<GConnectFlags>(0));
}

// The extension has already checked the document; this second lock holds
// even if a web process were compromised: a web view whose top-level document
// is not the app's own calls as a remote page, which the permission set
// refuses.
Caller PageMessageTransport::caller_of(WebKitWebView* web_view) const {
    Caller caller;
    if (const auto* window = m_options.windows.find_web_view(web_view)) {
        caller.window_label = window->label;
        caller.web_view_label = window->label;
    }
    const gchar* top_level = webkit_web_view_get_uri(web_view);
    const bool local =
        top_level != nullptr && is_address_of_origin(top_level, m_options.page_origin);
    caller.origin = local ? m_options.page_origin : "";
    caller.content = local ? ContentOrigin::local : ContentOrigin::remote;
    return caller;
}

gboolean PageMessageTransport::on_message(WebKitWebView* web_view, WebKitUserMessage* message,
                                          gpointer served) {
    auto& view = *static_cast<ServedView*>(served);
    const char* name = webkit_user_message_get_name(message);
    if (std::strcmp(name, messages::channel) == 0) {
        hand_over_channel(view, message);
        return TRUE;
    }
    if (std::strcmp(name, messages::calls) != 0) {
        return FALSE;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr ||
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::calls_parameters)) == FALSE) {
        // Without numbers there is nobody to answer; only a web process that
        // is not running the app's extension sends such a message.
        bridge_log.warn("Ignored calls from a page that came in an unknown form");
        return TRUE;
    }
    view.transport->dispatch_calls(web_view, parameters, view.message_outbox);
    return TRUE;
}

// A page asks once, when the web process makes it; a new page of the same web
// view (after its web process ended) replaces the channel of the old one.
// Answers still due on the old channel go by message.
void PageMessageTransport::hand_over_channel(ServedView& view, WebKitUserMessage* request) {
    // A reply without a descriptor leaves the page on messages.
    const auto answer_without_channel = [request] {
        webkit_user_message_send_reply(request,
                                       webkit_user_message_new(messages::channel, nullptr));
    };
    std::array<int, 2> ends{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        bridge_log.warn("The page's bridge channel could not be made; its calls go by message");
        answer_without_channel();
        return;
    }
    const auto page_end = adopt(g_unix_fd_list_new());
    const bool handed = g_unix_fd_list_append(page_end.get(), ends[1], nullptr) >= 0;
    ::close(ends[1]);
    if (!handed) {
        ::close(ends[0]);
        answer_without_channel();
        return;
    }
    auto* transport = view.transport;
    const auto web_view = view.web_view;
    auto channel = std::make_shared<FramedChannel>(
        ends[0], messages::largest_channel_frame, FramedChannel::FrameHandler{},
        [](const std::string& reason) {
            // Ends when the page goes, too; only then is that expected.
            bridge_log.debug(
                "A page's bridge channel ended ({}); its answers still due go by message", reason);
        });
    const std::weak_ptr<FramedChannel> weak_channel = channel;
    auto outbox = std::make_shared<ReplyOutbox>([weak_channel, web_view](GVariant* replies) {
        const auto open = weak_channel.lock();
        const std::string_view frame(static_cast<const char*>(g_variant_get_data(replies)),
                                     g_variant_get_size(replies));
        if (!open || !open->send(frame)) {
            send_replies_by_message(*web_view, replies);
        }
    });
    channel->set_frame_handler([transport, web_view, outbox](std::string_view frame) {
        const auto view = web_view->get();
        if (!view) {
            return;
        }
        const auto bytes = adopt(g_bytes_new(frame.data(), frame.size()));
        const auto calls = adopt(g_variant_ref_sink(g_variant_new_from_bytes(
            G_VARIANT_TYPE(messages::calls_parameters), bytes.get(), FALSE)));
        transport->dispatch_calls(view.get(), calls.get(), outbox);
    });
    view.channel = std::move(channel);
    webkit_user_message_send_reply(
        request, webkit_user_message_new_with_fd_list(messages::channel, nullptr, page_end.get()));
}

void PageMessageTransport::dispatch_calls(WebKitWebView* web_view, GVariant* parameters,
                                          const std::shared_ptr<ReplyOutbox>& outbox) {
    const auto caller = caller_of(web_view);
    // Each call reads its arguments from the batch itself, on its worker: a
    // call refused for its size is never copied, and the main thread copies
    // nothing.
    const std::shared_ptr<GVariant> batch(g_variant_ref(parameters), g_variant_unref);
    guint64 number = 0;
    GVariantIter* calls = nullptr;
    g_variant_get(parameters, messages::calls_parameters, &number, &calls);
    const char* command = nullptr;
    const char* arguments = nullptr;
    while (g_variant_iter_next(calls, "(&s&s)", &command, &arguments) != FALSE) {
        const std::string_view body(arguments);
        m_options.dispatcher.dispatch(IncomingCall{
            .caller = caller,
            .name = command,
            .body_size = body.size(),
            .read_body = [batch, body] { return std::string(body); },
            .finish = [outbox,
                       number](const CallOutcome& outcome) { outbox->add(number, outcome); }});
        ++number;
    }
    g_variant_iter_free(calls);
}

}  // namespace orvel::platform
