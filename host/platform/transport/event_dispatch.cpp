#include "transport/event_dispatch.h"

#include <map>
#include <memory>
#include <span>
#include <string>

#include "command_bridge/event_batch.h"
#include "command_bridge/page_messages.h"
#include "system/main_thread.h"

namespace orvel::platform {
namespace {

// Large enough that a burst needs few messages, small enough that one batch
// never holds the page for long.
constexpr std::size_t deliveries_per_batch = 4096;

// A byte array over the payload's own memory, which it keeps alive until the
// message is gone: a terminal's output is copied once more on its way to the
// page, by the engine, and not here as well.
GVariant* byte_array_of(const std::shared_ptr<const std::string>& bytes) {
    auto* kept =
        new std::shared_ptr<const std::string>(bytes);  // NOLINT(cppcoreguidelines-owning-memory)
    return g_variant_new_from_data(
        G_VARIANT_TYPE_BYTESTRING, bytes->data(), bytes->size(), TRUE,
        [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, kept);
}

}  // namespace

EventDispatcher::EventDispatcher(const WindowRegistry& windows)
    : m_windows(windows), m_cancellable(adopt(g_cancellable_new())) {}

EventDispatcher::~EventDispatcher() {
    g_cancellable_cancel(m_cancellable.get());
}

void EventDispatcher::enqueue(std::vector<command_bridge::EventDelivery> deliveries) {
    bool schedule = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_pending.empty()) {
            m_pending.swap(deliveries);
        } else {
            m_pending.insert(m_pending.end(), std::make_move_iterator(deliveries.begin()),
                             std::make_move_iterator(deliveries.end()));
        }
        if (!m_flush_scheduled) {
            m_flush_scheduled = true;
            schedule = true;
        }
    }
    if (schedule) {
        run_on_main_thread([this] { flush(); });
    }
}

void EventDispatcher::drop(const std::string& label) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_pending, [&label](const command_bridge::EventDelivery& delivery) {
        return delivery.web_view_label == label;
    });
}

void EventDispatcher::flush() {
    if (m_in_flight > 0) {
        // The batch in evaluation flushes again when it completes.
        return;
    }
    std::vector<command_bridge::EventDelivery> taken;
    {
        const std::lock_guard lock(m_mutex);
        taken.swap(m_pending);
        m_flush_scheduled = false;
    }
    std::map<std::string, std::vector<command_bridge::EventDelivery>> by_web_view;
    for (auto& delivery : taken) {
        by_web_view[delivery.web_view_label].push_back(std::move(delivery));
    }
    for (auto& [label, deliveries] : by_web_view) {
        const auto* window = m_windows.find_label(label);
        if (window == nullptr) {
            continue;
        }
        for (std::size_t start = 0; start < deliveries.size(); start += deliveries_per_batch) {
            const auto end = std::min(deliveries.size(), start + deliveries_per_batch);
            const std::span<const command_bridge::EventDelivery> chunk(deliveries.data() + start,
                                                                       end - start);
            send(window->web_view, command_bridge::make_event_batch(chunk));
        }
    }
}

void EventDispatcher::send(WebKitWebView* web_view, const command_bridge::EventBatch& batch) {
    ++m_in_flight;
    GVariantBuilder byte_payloads;
    g_variant_builder_init(&byte_payloads, G_VARIANT_TYPE("aay"));
    for (const auto& bytes : batch.byte_payloads) {
        g_variant_builder_add_value(&byte_payloads, byte_array_of(bytes));
    }
    webkit_web_view_send_message_to_page(
        web_view,
        webkit_user_message_new(command_bridge::page_messages::events,
                                g_variant_new(command_bridge::page_messages::events_parameters,
                                              batch.json.c_str(), &byte_payloads)),
        m_cancellable.get(), &EventDispatcher::on_delivered, this);
}

// The page's extension replies once the runtime has had the batch; a page
// that is gone or busy loading answers with an error, and the events are
// dropped with it, as its subscriptions are.
void EventDispatcher::on_delivered(GObject* web_view, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    const auto reply = adopt(
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(web_view), result, &raw_error));
    const GlibHandle<GError> error(raw_error);
    // A cancelled message means the dispatcher is gone: touch nothing.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;
    }
    auto* dispatcher = static_cast<EventDispatcher*>(self);
    --dispatcher->m_in_flight;
    bool pending = false;
    {
        const std::lock_guard lock(dispatcher->m_mutex);
        pending = !dispatcher->m_pending.empty();
        if (pending) {
            dispatcher->m_flush_scheduled = true;
        }
    }
    if (pending && dispatcher->m_in_flight == 0) {
        dispatcher->flush();
    }
}

}  // namespace orvel::platform
