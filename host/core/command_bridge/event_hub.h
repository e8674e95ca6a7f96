#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "result.h"

namespace orvel::command_bridge {

// One event on its way to one subscription in one web view. The payload is
// serialised once per emit and shared by every delivery of it.
struct EventDelivery {
    std::string web_view_label;
    std::uint32_t handler = 0;   // The page's own id for its handler function.
    std::uint32_t event_id = 0;  // The subscription's id, as `listen` answered.
    std::string event;
    // JSON text, or for an event of bytes the bytes themselves.
    std::shared_ptr<const std::string> payload;
    bool bytes = false;
};

// Event names reach the page inside a script, so they are held to a safe
// alphabet: letters, digits, '-', '/', ':' and '_', at least one character.
Status validate_event_name(std::string_view event);

// Subscriptions of pages to host events, and the routing of emitted events to
// them. Safe to use from any thread; deliveries go to the sink, which hands
// them to the main thread.
class EventHub {
  public:
    using Sink = std::function<void(std::vector<EventDelivery> deliveries)>;

    explicit EventHub(Sink sink);

    Result<std::uint32_t> listen(const std::string& web_view_label, std::string_view event,
                                 std::uint32_t handler);
    void unlisten(std::string_view web_view_label, std::uint32_t event_id);

    // To every subscription of that name, in any web view.
    Status emit(std::string_view event, const Json& payload);
    // To the subscriptions of that name in the web view labelled `target`.
    Status emit_to(std::string_view target, std::string_view event, const Json& payload);
    // To every subscription of that name, like `emit`, with bytes for its
    // payload: they reach the page as a byte array, never as text, so a
    // terminal's output costs no encoding on either side.
    Status emit_bytes(std::string_view event, std::string bytes);

    // A web view that loads a new document loses its subscriptions: the
    // handlers they name died with the old document.
    void forget_web_view(std::string_view web_view_label);

    [[nodiscard]] std::size_t subscription_count() const;

  private:
    struct Subscription {
        std::string web_view_label;
        std::string event;
        std::uint32_t handler;
        std::uint32_t event_id;
    };

    Status deliver(const std::string_view* target, std::string_view event,
                   const std::shared_ptr<const std::string>& payload, bool bytes);

    Sink m_sink;
    mutable std::mutex m_mutex;
    std::vector<Subscription> m_subscriptions;
    std::atomic<std::uint32_t> m_next_event_id{1};
};

}  // namespace orvel::command_bridge
