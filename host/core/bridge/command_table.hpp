#pragma once

#include <span>
#include <string_view>

#include "bridge/arguments.hpp"
#include "bridge/call_outcome.hpp"
#include "commands/handle_counter.hpp"

namespace orvel::vault {
class KeyVault;
}  // namespace orvel::vault

namespace orvel::terminal {
class SessionRegistry;
}  // namespace orvel::terminal

namespace orvel::bridge {

class EventHub;

// The state that host commands share: the handle counter, the event hub for
// the benchmark build's event source, and the key vault.
struct CommandContext {
    commands::HandleCounter& handles;
    EventHub* events = nullptr;
    // The API key vault over the system keychain; none in a host that has
    // no keychain, and the vault commands then say so.
    vault::KeyVault* key_vault = nullptr;
    // The page's terminal sessions; without them the terminal commands fail.
    terminal::SessionRegistry* terminals = nullptr;
};

using CommandRunner = CallOutcome (*)(std::string_view name, const Json& arguments,
                                      CommandContext& context);

// One row of a command table: the name the page calls, and a runner that
// decodes the arguments into the command's argument struct and calls its
// handler.
struct CommandEntry {
    std::string_view name;
    CommandRunner run;
};

template <ArgumentStruct Arguments>
using CommandHandler = Result<Json> (*)(const Arguments&, CommandContext&);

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
                                return CallError{.kind = ErrorKind::InvalidArguments,
                                                 .message = decoded.error().message};
                            }
                            return CallOutcome::from(handler(decoded.value(), context));
                        }};
}

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

}  // namespace orvel::bridge
