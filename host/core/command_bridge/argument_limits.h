#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "command_bridge/call_outcome.h"

namespace orvel::command_bridge {

// The most argument text a command takes, for the commands whose cost grows
// with their arguments; none for the others, which the channel's frame limit
// bounds. The refusal comes on the main thread from the text's size alone,
// before the body is copied to a worker or parsed: a spawn with 200 MB of
// arguments used to cost seconds of work and gigabytes of memory only to fail
// later.
std::optional<std::size_t> largest_arguments_of(std::string_view name);

// The refusal for a call whose arguments text is `size` bytes, if it is too
// large for its command; it says how large it was and what the command takes.
std::optional<CallError> refuse_oversized_arguments(std::string_view name, std::size_t size);

// A call whose arguments were at least this large leaves memory behind that
// the allocator keeps unless asked to give it back.
inline constexpr std::size_t large_arguments = std::size_t{4} << 20U;

}  // namespace orvel::command_bridge
