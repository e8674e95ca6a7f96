#pragma once

// The messages between the host and its web-process extension, which carries
// the command bridge between the app's page and the host. Both sides name
// each message and its parameters here once.
namespace orvel::bridge::page_messages {

// Page to host: one call. Parameters `(ss)`: the command name and its
// arguments as JSON text. The reply's parameters are `(bs)`: whether the call
// succeeded, and the JSON result or the `{kind, message}` error.
inline constexpr const char* call = "orvel.call";
inline constexpr const char* call_parameters = "(ss)";
inline constexpr const char* call_reply_parameters = "(bs)";

// Host to page: a batch of events, in order. Parameter `s`: a JSON array of
// `[handler, event id, event name, payload]` deliveries. The extension
// replies, without parameters, once the page's runtime has had them, so the
// host sends the next batch only then.
inline constexpr const char* events = "orvel.events";
inline constexpr const char* events_parameters = "s";

// The global through which the page calls: a function of the command name
// and the arguments' JSON text that returns a promise of `[ok, reply text]`.
// The extension gives it only to the main frame's document of the app's own
// origin.
inline constexpr const char* send_function = "__ORVEL_HOST_SEND__";

// The page runtime's global, whose `deliver` takes each batch of events.
inline constexpr const char* runtime_global = "__ORVEL_HOST_BRIDGE__";

}  // namespace orvel::bridge::page_messages
