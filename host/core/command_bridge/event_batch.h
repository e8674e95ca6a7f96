#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "command_bridge/event_hub.h"

namespace orvel::command_bridge {

// One message's worth of deliveries for the page's runtime.
struct EventBatch {
    // The JSON array of `[handler, event id, event name, payload]`, in the
    // deliveries' order. Payloads are already JSON text and go in as they
    // are. A delivery of bytes is `[handler, event id, event name, null,
    // index]` instead, its bytes being `byte_payloads[index]`: they travel
    // beside the text and reach the page as a byte array.
    std::string json;
    std::vector<std::shared_ptr<const std::string>> byte_payloads;
};

EventBatch make_event_batch(std::span<const EventDelivery> deliveries);

}  // namespace orvel::command_bridge
