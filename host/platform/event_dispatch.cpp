/*
 * Queues event deliveries and turns them into JavaScript for the pages to evaluate. Control runs
 * from enqueue to flush on the main thread, on through delivery_script and evaluate, and back
 * through on_evaluated, which starts the next flush if more has queued up meanwhile. The mutex
 * guards the queue and the scheduled flag; the in-flight count is used without it, so flush,
 * evaluate and on_evaluated must stay on the main thread.
 */
#include "platform/event_dispatch.hpp"

#include <map>

#include "platform/main_thread.hpp"

namespace orvel::platform {
namespace {

// Large enough that a burst needs few evaluations, small enough that one
// evaluation never holds the page for long.
constexpr std::size_t deliveries_per_script = 4096;

}  // namespace

std::string delivery_script(const std::vector<bridge::EventDelivery>& deliveries,
                            std::string_view page_origin) {
    // dump_json turns the origin into a quoted literal. The second test makes the script do
    // nothing in a document that has no bridge object.
    std::string script = "if(location.origin===" + bridge::dump_json(bridge::Json(page_origin)) +
                         "&&window.__ORVEL_HOST_BRIDGE__)window.__ORVEL_HOST_BRIDGE__.deliver([";
    constexpr std::size_t bytes_around_payload = 40;
    script.reserve(script.size() + deliveries.size() * bytes_around_payload);
    // A burst is mostly one event name: it is quoted once, not once per delivery.
    std::string_view quoted_name_of;
    std::string quoted_name;
    bool first = true;
    for (const auto& delivery : deliveries) {
        // Compares with the previous name only: tick, tick, tock, tick is quoted three times.
        if (delivery.event != quoted_name_of) {
            quoted_name = bridge::dump_json(bridge::Json(delivery.event));
            quoted_name_of = delivery.event;
        }
        if (!first) {
            script += ',';
        }
        first = false;
        script += '[';
        script += std::to_string(delivery.handler);
        script += ',';
        script += std::to_string(delivery.event_id);
        script += ',';
        script += quoted_name;
        script += ',';
        // The payload goes in as it stands, so it must be non-null and already hold JSON text.
        // Handler 7, event id 3, name tick and payload {} give [7,3,"tick",{}].
        script += *delivery.payload;
        script += ']';
    }
    script += "]);";
    return script;
}

EventDispatcher::EventDispatcher(const WindowRegistry& windows, std::string page_origin)
    : m_windows(windows),
      m_page_origin(std::move(page_origin)),
      m_cancellable(adopt(g_cancellable_new())) {}

EventDispatcher::~EventDispatcher() {
    // Evaluations still running hold a raw pointer to this object. Cancelling makes them complete
    // with the cancelled error, on which on_evaluated leaves without using that pointer.
    g_cancellable_cancel(m_cancellable.get());
}

void EventDispatcher::enqueue(std::vector<bridge::EventDelivery> deliveries) {
    bool schedule = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_pending.empty()) {
            m_pending.swap(deliveries);
        } else {
            m_pending.insert(m_pending.end(), std::make_move_iterator(deliveries.begin()),
                             std::make_move_iterator(deliveries.end()));
        }
        // The flag stays up until flush takes the queue, so a burst from several threads posts one
        // flush, not one per call.
        if (!m_flush_scheduled) {
            m_flush_scheduled = true;
            schedule = true;
        }
    }
    // Posted after the lock is released, because flush takes the same non-recursive mutex.
    if (schedule) {
        run_on_main_thread([this] { flush(); });
    }
}

void EventDispatcher::drop(const std::string& label) {
    const std::lock_guard lock(m_mutex);
    // Reaches only what is still queued; a script already passed to evaluate is not recalled.
    std::erase_if(m_pending, [&label](const bridge::EventDelivery& delivery) {
        return delivery.web_view_label == label;
    });
}

void EventDispatcher::flush() {
    if (m_in_flight > 0) {
        // The batch in evaluation flushes again when it completes.
        return;
    }
    std::vector<bridge::EventDelivery> taken;
    {
        // The queue is emptied and the flag lowered under one lock, so a concurrent enqueue either
        // lands in this batch or schedules another flush.
        const std::lock_guard lock(m_mutex);
        taken.swap(m_pending);
        m_flush_scheduled = false;
    }
    // Grouping keeps the queued order within each web view, but not between different ones.
    std::map<std::string, std::vector<bridge::EventDelivery>> by_web_view;
    for (auto& delivery : taken) {
        by_web_view[delivery.web_view_label].push_back(std::move(delivery));
    }
    for (auto& [label, deliveries] : by_web_view) {
        const auto* window = m_windows.find_label(label);
        if (window == nullptr) {
            continue;
        }
        // 10000 deliveries for one page become three scripts, covering 0 to 4096, 4096 to 8192 and
        // 8192 to 10000, each end excluded. All three are in flight together.
        for (std::size_t start = 0; start < deliveries.size(); start += deliveries_per_script) {
            const auto end = std::min(deliveries.size(), start + deliveries_per_script);
            const std::vector<bridge::EventDelivery> chunk(
                std::make_move_iterator(deliveries.begin() + static_cast<std::ptrdiff_t>(start)),
                std::make_move_iterator(deliveries.begin() + static_cast<std::ptrdiff_t>(end)));
            evaluate(window->web_view, delivery_script(chunk, m_page_origin));
        }
    }
}

void EventDispatcher::evaluate(WebKitWebView* web_view, const std::string& script) {
    ++m_in_flight;
    // The two nulls select the page's main world, where the bridge object lives, and give no
    // source URI.
    webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, m_cancellable.get(),
                                        &EventDispatcher::on_evaluated, this);
}

void EventDispatcher::on_evaluated(GObject* web_view, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    const auto value = adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, &raw_error));
    const GlibHandle<GError> error(raw_error);
    // A cancelled evaluation means the dispatcher is gone: touch nothing.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;
    }
    // Any other error still counts as a completed batch: its deliveries are not sent again.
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
    // With three scripts in flight, the first two completions only count down and the last one
    // flushes.
    if (pending && dispatcher->m_in_flight == 0) {
        dispatcher->flush();
    }
}

}  // namespace orvel::platform
