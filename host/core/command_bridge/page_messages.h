#pragma once

#include <cstddef>

// The messages between the host and its web-process extension, which carries
// the command bridge between the app's page and the host. Both sides name
// each message and its parameters here once.
namespace orvel::command_bridge::page_messages {

// Page to host: the calls the page made in one turn of its event loop.
// Parameters `(ta(ss))`: the number of the first call, then each call's
// command name and arguments as JSON text; the calls are numbered on from the
// first. The extension numbers every call of its page once, across documents,
// so a reply meant for a document that has gone can never settle a call of
// the next one. No reply to the message itself: the answers come as replies.
inline constexpr const char* calls = "orvel.calls";
inline constexpr const char* calls_parameters = "(ta(ss))";

// Host to page: the answers that were ready together. Parameters `a(tbs)`:
// for each, the call's number, whether it succeeded, and the JSON result or
// the `{kind, message}` error.
inline constexpr const char* replies = "orvel.replies";
inline constexpr const char* replies_parameters = "a(tbs)";

// Page to host, once per page: asks for a channel of the page's own beside
// these messages, because a message between the processes passes through
// each one's message thread before it reaches the main thread, and a socket
// read by the main loops skips both. The reply carries one end of a connected
// stream socket as its only descriptor. On it, frames (see
// command_bridge/framed_socket.h) carry, as serialised variants, calls in the form
// of "orvel.calls" from the page and replies in the form of "orvel.replies"
// from the host. The channel is the page's, so a call on it comes from the web
// view that asked for it. Whatever does not fit in a frame, and everything
// before the channel exists, still goes by message.
inline constexpr const char* channel = "orvel.channel";
inline constexpr std::size_t largest_channel_frame = std::size_t{256} << 20U;

// Host to page: a batch of events, in order. Parameters `(saay)`: a JSON
// array of `[handler, event id, event name, payload]` deliveries, and the
// payloads of the events that carry bytes, which the text names by index
// (see command_bridge/event_batch.h); the page gets each as a Uint8Array. The
// extension replies, without parameters, once the page's runtime has had
// them, so the host sends the next batch only then.
inline constexpr const char* events = "orvel.events";
inline constexpr const char* events_parameters = "(saay)";

// The global through which the page calls: a function of the command name
// and the arguments' JSON text that returns a promise of `[ok, reply text]`.
// The extension gives it only to the main frame's document of the app's own
// origin.
inline constexpr const char* send_function = "__ORVEL_HOST_SEND__";

// The page runtime's global, whose `deliver` takes each batch of events.
inline constexpr const char* runtime_global = "__ORVEL_HOST_BRIDGE__";

}  // namespace orvel::command_bridge::page_messages
