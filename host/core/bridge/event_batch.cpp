/*
 * Appends the batch as text without building a JSON tree, so two events become
 * [[7,1,"tick",{}],[7,2,"tick",{}]] and no deliveries give [].
 */
#include "bridge/event_batch.hpp"

#include <string_view>

#include "bridge/json.hpp"

namespace orvel::bridge {

std::string event_batch_json(std::span<const EventDelivery> deliveries) {
    std::string batch = "[";
    constexpr std::size_t bytes_around_payload = 40;
    batch.reserve(deliveries.size() * bytes_around_payload);
    // A burst is mostly one event name: it is quoted once, not once per delivery.
    std::string_view quoted_name_of;
    std::string quoted_name;
    for (const auto& delivery : deliveries) {
        // The empty check covers a first delivery whose event name is empty: it equals the initial
        // view, yet still needs its quotes.
        if (delivery.event != quoted_name_of || quoted_name.empty()) {
            quoted_name = dump_json(Json(delivery.event));
            quoted_name_of = delivery.event;
        }
        // Only the opening bracket is there before the first delivery, so that one gets no comma.
        if (batch.size() > 1) {
            batch += ',';
        }
        batch += '[';
        batch += std::to_string(delivery.handler);
        batch += ',';
        batch += std::to_string(delivery.event_id);
        batch += ',';
        batch += quoted_name;
        batch += ',';
        batch += *delivery.payload;
        batch += ']';
    }
    batch += ']';
    return batch;
}

}  // namespace orvel::bridge
