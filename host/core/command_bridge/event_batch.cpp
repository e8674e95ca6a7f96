#include "command_bridge/event_batch.h"

#include <string_view>

#include "base/json.h"

namespace orvel::command_bridge {
namespace {

// In place of a payload: none in the text, and the index of its bytes after it.
constexpr std::string_view bytes_marker = "null,";

}  // namespace

EventBatch make_event_batch(std::span<const EventDelivery> deliveries) {
    EventBatch batch;
    std::string json = "[";
    constexpr std::size_t bytes_around_payload = 40;
    json.reserve(deliveries.size() * bytes_around_payload);
    // A burst is mostly one event name: it is quoted once, not once per delivery.
    std::string_view quoted_name_of;
    std::string quoted_name;
    for (const auto& delivery : deliveries) {
        if (delivery.event != quoted_name_of || quoted_name.empty()) {
            quoted_name = dump_json(Json(delivery.event));
            quoted_name_of = delivery.event;
        }
        if (json.size() > 1) {
            json += ',';
        }
        json += '[';
        json += std::to_string(delivery.handler);
        json += ',';
        json += std::to_string(delivery.event_id);
        json += ',';
        json += quoted_name;
        json += ',';
        if (delivery.bytes) {
            json += bytes_marker;
            json += std::to_string(batch.byte_payloads.size());
            batch.byte_payloads.push_back(delivery.payload);
        } else {
            json += *delivery.payload;
        }
        json += ']';
    }
    json += ']';
    batch.json = std::move(json);
    return batch;
}

}  // namespace orvel::command_bridge
