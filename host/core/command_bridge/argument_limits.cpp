#include "command_bridge/argument_limits.h"

#include <array>
#include <string>
#include <utility>

namespace orvel::command_bridge {
namespace {

constexpr std::size_t kibibyte = 1024;
constexpr std::size_t mebibyte = kibibyte * kibibyte;

// A terminal's spawn carries its arguments and environment, a write the
// input of one paste piece (the view sends large pastes in pieces); the
// other terminal calls carry a few numbers.
constexpr std::array<std::pair<std::string_view, std::size_t>, 5> limits{{
    {"pty_spawn", mebibyte},
    {"pty_write", mebibyte},
    {"pty_resize", 4 * kibibyte},
    {"pty_kill", 4 * kibibyte},
    {"pty_ack", 4 * kibibyte},
}};

std::string size_text(std::size_t bytes) {
    if (bytes >= mebibyte && bytes % mebibyte == 0) {
        return std::to_string(bytes / mebibyte) + " MiB";
    }
    if (bytes >= kibibyte && bytes % kibibyte == 0) {
        return std::to_string(bytes / kibibyte) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::optional<std::size_t> largest_arguments_of(std::string_view name) {
    for (const auto& [command, largest] : limits) {
        if (command == name) {
            return largest;
        }
    }
    return std::nullopt;
}

std::optional<CallError> refuse_oversized_arguments(std::string_view name, std::size_t size) {
    const auto largest = largest_arguments_of(name);
    if (!largest || size <= *largest) {
        return std::nullopt;
    }
    return CallError{.kind = ErrorKind::invalid_arguments,
                     .message = "invalid args for command `" + std::string(name) +
                                "`: the arguments are " + std::to_string(size) +
                                " bytes, more than the " + size_text(*largest) +
                                " this command takes"};
}

}  // namespace orvel::command_bridge
