#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "command_bridge/arguments.h"
#include "command_bridge/call_outcome.h"

namespace orvel::command_bridge {

// The state that host commands share. The bridge only hands it through to the
// commands, so it is declared here and defined by the command set
// (commands/command_context.h): the bridge knows nothing of what any command
// depends on.
struct CommandContext;

// Delivers a call's outcome. It is called exactly once per call.
using Reply = std::function<void(CallOutcome)>;

// The answer of a host command that replies later. The handler owns it and
// calls it once, from any thread, when its work ends; the outcome reaches the
// page from the main thread. A reply dropped unanswered (a handler that
// forgot, or work that was abandoned) answers with an internal error, so the
// page's call never waits forever.
class CommandReply {
  public:
    CommandReply(Reply reply, std::string_view command_name);
    CommandReply(const CommandReply&) = delete;
    CommandReply& operator=(const CommandReply&) = delete;
    CommandReply(CommandReply&& other) noexcept;
    CommandReply& operator=(CommandReply&& other) noexcept;
    ~CommandReply();

    // Answers with the command's result: its error text is the failure.
    void operator()(Result<Json> result) &&;
    // Answers with a refusal of the bridge's own, such as undecodable
    // arguments.
    void refuse(CallError error) &&;

  private:
    Reply m_reply;
    std::string m_command_name;
};

using CommandRunner = CallOutcome (*)(std::string_view name, const Json& arguments,
                                      CommandContext& context);
using DeferredCommandRunner = void (*)(std::string_view name, const Json& arguments,
                                       CommandContext& context, CommandReply reply);

// One row of a command table: the name the page calls, and a runner that
// decodes the arguments into the command's argument struct and calls its
// handler. A row has exactly one runner: `run` answers before it returns;
// `start` begins work that answers later through its reply, so the thread
// that started it is free again as soon as `start` returns (a key test
// waiting for a slow provider holds no worker).
struct CommandEntry {
    std::string_view name;
    CommandRunner run = nullptr;
    DeferredCommandRunner start = nullptr;
};

template <ArgumentStruct Arguments>
using CommandHandler = Result<Json> (*)(const Arguments&, CommandContext&);

template <ArgumentStruct Arguments>
using DeferredCommandHandler = void (*)(const Arguments&, CommandContext&, CommandReply);

// Builds a table row from the argument struct and the handler. Decoding
// failures are refusals (the handler never starts); the handler's own error
// is the command's failure.
template <ArgumentStruct Arguments, CommandHandler<Arguments> handler>
constexpr CommandEntry command(std::string_view name) {
    return CommandEntry{.name = name,
                        .run = [](std::string_view command_name, const Json& arguments,
                                  CommandContext& context) -> CallOutcome {
                            auto decoded = decode_arguments<Arguments>(arguments, command_name);
                            if (!decoded.ok()) {
                                return CallError{.kind = ErrorKind::invalid_arguments,
                                                 .message = decoded.error().message};
                            }
                            return CallOutcome::from(handler(decoded.value(), context));
                        },
                        .start = nullptr};
}

// Builds a row whose handler answers later through the reply it is given.
// Arguments are decoded as for `command`; a refusal is answered at once.
template <ArgumentStruct Arguments, DeferredCommandHandler<Arguments> handler>
constexpr CommandEntry deferred_command(std::string_view name) {
    return CommandEntry{
        .name = name,
        .run = nullptr,
        .start = [](std::string_view command_name, const Json& arguments, CommandContext& context,
                    CommandReply reply) {
            auto decoded = decode_arguments<Arguments>(arguments, command_name);
            if (!decoded.ok()) {
                std::move(reply).refuse(CallError{.kind = ErrorKind::invalid_arguments,
                                                  .message = decoded.error().message});
                return;
            }
            handler(decoded.value(), context, std::move(reply));
        }};
}

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

}  // namespace orvel::command_bridge
