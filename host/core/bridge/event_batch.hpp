#pragma once

#include <span>
#include <string>

#include "bridge/event_hub.hpp"

namespace orvel::bridge {

// The JSON array of `[handler, event id, event name, payload]` that carries
// `deliveries` to the page's runtime in one message, in their order. Payloads
// are already JSON text and go in as they are.
std::string event_batch_json(std::span<const EventDelivery> deliveries);

}  // namespace orvel::bridge
