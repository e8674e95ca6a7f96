#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "terminal/session_registry.h"

namespace orvel::command_bridge {

class EventHub;

// A session's environment entries: a JSON object whose every value is a string.
template <>
struct ArgumentCodec<std::map<std::string, std::string>> {
    static std::string expected() { return "an object of strings"; }
    static Result<std::map<std::string, std::string>> decode(const Json& value) {
        if (!value.is_object()) {
            return make_error(invalid_type(value, expected()));
        }
        std::map<std::string, std::string> entries;
        for (const auto& [name, entry] : value.items()) {
            if (!entry.is_string()) {
                return make_error("in entry `" + name + "`: " + invalid_type(entry, "a string"));
            }
            entries.emplace(name, entry.get<std::string>());
        }
        return entries;
    }
};

}  // namespace orvel::command_bridge

namespace orvel::commands {

// The page's terminal: real processes in pseudo-terminals, served by the
// session registry in the command context. Output reaches the page as the
// events "pty:data:<id>", whose payload is the output's bytes as they came
// (a Uint8Array in the page), and the end of the process as "pty:exit:<id>"
// ({code, signal}); the page acknowledges the bytes it has shown with
// `pty_ack`, and its first acknowledgement says it is listening.

struct PtySpawnArguments {
    std::string command;
    std::optional<std::vector<std::string>> args;
    std::optional<std::string> cwd;
    std::optional<std::map<std::string, std::string>> env;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("command", &PtySpawnArguments::command),
                          command_bridge::field("args", &PtySpawnArguments::args),
                          command_bridge::field("cwd", &PtySpawnArguments::cwd),
                          command_bridge::field("env", &PtySpawnArguments::env)};
    }
};

struct PtyWriteArguments {
    terminal::SessionId session_id = 0;
    std::string data;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("sessionId", &PtyWriteArguments::session_id),
                          command_bridge::field("data", &PtyWriteArguments::data)};
    }
};

struct PtyResizeArguments {
    terminal::SessionId session_id = 0;
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("sessionId", &PtyResizeArguments::session_id),
                          command_bridge::field("rows", &PtyResizeArguments::rows),
                          command_bridge::field("cols", &PtyResizeArguments::cols)};
    }
};

struct PtySessionArguments {
    terminal::SessionId session_id = 0;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("sessionId", &PtySessionArguments::session_id)};
    }
};

struct PtyAcknowledgeArguments {
    terminal::SessionId session_id = 0;
    std::uint64_t bytes = 0;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("sessionId", &PtyAcknowledgeArguments::session_id),
                          command_bridge::field("bytes", &PtyAcknowledgeArguments::bytes)};
    }
};

Result<Json> pty_spawn(const PtySpawnArguments& arguments, command_bridge::CommandContext& context);
Result<Json> pty_write(const PtyWriteArguments& arguments, command_bridge::CommandContext& context);
Result<Json> pty_resize(const PtyResizeArguments& arguments,
                        command_bridge::CommandContext& context);
Result<Json> pty_kill(const PtySessionArguments& arguments,
                      command_bridge::CommandContext& context);
Result<Json> pty_ack(const PtyAcknowledgeArguments& arguments,
                     command_bridge::CommandContext& context);

// "pty:data:<id>" and "pty:exit:<id>"
std::string terminal_output_event(terminal::SessionId id);
std::string terminal_exit_event(terminal::SessionId id);

// Publishes every session's output and end through `events`, and logs each end.
terminal::SessionEvents terminal_session_events(command_bridge::EventHub& events);

}  // namespace orvel::commands
