/*
 * Keeps a list of subscriptions, each tying a web view and an event name to a handler, and turns
 * every emit into a batch of deliveries for the sink. The three emit variants differ in who is
 * addressed and how the payload is encoded, and all meet in `deliver`. The mutex guards the list
 * alone: matches are copied out under it and the sink runs once it is released.
 */
#include "command_bridge/event_hub.h"

#include <algorithm>

namespace orvel::command_bridge {

Status validate_event_name(std::string_view event) {
    // Spelled out as ranges rather than asked of the C library, so the answer does not depend on
    // the locale.
    const auto allowed = [](char character) {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
               (character >= '0' && character <= '9') || character == '-' || character == '/' ||
               character == ':' || character == '_';
    };
    if (event.empty() || !std::all_of(event.begin(), event.end(), allowed)) {
        return make_error(
            "Event name must not be empty and may hold only letters, digits, `-`, `/`, `:` and "
            "`_`");
    }
    return Done{};
}

EventHub::EventHub(Sink sink) : m_sink(std::move(sink)) {}

Result<std::uint32_t> EventHub::listen(const std::string& web_view_label, std::string_view event,
                                       std::uint32_t handler) {
    // Checked before an id is drawn, so a refused name uses up no id and leaves the list
    // untouched.
    ORVEL_TRY(validate_event_name(event));
    // Relaxed order is enough because the counter only has to hand out distinct values; the list
    // itself is published by the mutex.
    const auto event_id = m_next_event_id.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(m_mutex);
    m_subscriptions.push_back(Subscription{.web_view_label = web_view_label,
                                           .event = std::string(event),
                                           .handler = handler,
                                           .event_id = event_id});
    return event_id;
}

void EventHub::unlisten(std::string_view web_view_label, std::uint32_t event_id) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_subscriptions, [&](const Subscription& subscription) {
        // Both must match, so a web view cannot end another's subscription by naming its id. An id
        // that is unknown or already removed changes nothing.
        return subscription.event_id == event_id && subscription.web_view_label == web_view_label;
    });
}

Status EventHub::emit(std::string_view event, const Json& payload) {
    // The null target is what makes `deliver` match every web view.
    return deliver(nullptr, event, std::make_shared<const std::string>(dump_json(payload)), false);
}

Status EventHub::emit_to(std::string_view target, std::string_view event, const Json& payload) {
    return deliver(&target, event, std::make_shared<const std::string>(dump_json(payload)), false);
}

Status EventHub::emit_bytes(std::string_view event, std::string bytes) {
    return deliver(nullptr, event, std::make_shared<const std::string>(std::move(bytes)), true);
}

Status EventHub::deliver(const std::string_view* target, std::string_view event,
                         const std::shared_ptr<const std::string>& payload, bool bytes) {
    if (auto valid = validate_event_name(event); !valid.ok()) {
        return valid;
    }
    std::vector<EventDelivery> deliveries;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& subscription : m_subscriptions) {
            if (subscription.event == event &&
                (target == nullptr || subscription.web_view_label == *target)) {
                // The strings are copied because the subscription may be erased as soon as the
                // lock is gone; the payload is only a shared pointer, so ten listeners still share
                // one text. A handler that listened twice has two entries and gets two deliveries.
                deliveries.push_back(EventDelivery{.web_view_label = subscription.web_view_label,
                                                   .handler = subscription.handler,
                                                   .event_id = subscription.event_id,
                                                   .event = subscription.event,
                                                   .payload = payload,
                                                   .bytes = bytes});
            }
        }
    }
    // An event without listeners is a success and never wakes the sink. Since the lock is no
    // longer held here, a sink that calls back into the hub does not deadlock, but a subscription
    // removed meanwhile can still get this delivery.
    if (!deliveries.empty()) {
        m_sink(std::move(deliveries));
    }
    return Done{};
}

void EventHub::forget_web_view(std::string_view web_view_label) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_subscriptions, [&](const Subscription& subscription) {
        return subscription.web_view_label == web_view_label;
    });
}

std::size_t EventHub::subscription_count() const {
    const std::lock_guard lock(m_mutex);
    return m_subscriptions.size();
}

}  // namespace orvel::command_bridge
