/*
 * Declares the agent terminal commands and the arguments they decode. The page calls
 * spawn_agent_terminal first, which takes a number from the context's shared counter, then sends
 * that number back as handleId for input, resizing and killing.
 */
#pragma once

#include <cstdint>
#include <string>

#include "commands/command_context.h"

namespace orvel::commands {

// Agent terminals. Placeholders: a handle is issued, but no terminal or
// process exists behind it, and every terminal command accepts any handle.

struct SpawnTerminalArguments {
    std::string agent_id;
    // Pairs the page's JSON key with the member: "agentId" fills agent_id. The member can be
    // renamed freely, but the key is part of what the page sends.
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("agentId", &SpawnTerminalArguments::agent_id)};
    }
};

struct TerminalInputArguments {
    std::uint32_t handle_id = 0;
    std::string data;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("handleId", &TerminalInputArguments::handle_id),
                          command_bridge::field("data", &TerminalInputArguments::data)};
    }
};

struct TerminalResizeArguments {
    std::uint32_t handle_id = 0;
    // Columns come before rows, as in 80 by 24. A size of zero is accepted, since resize_pty only
    // logs it.
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("handleId", &TerminalResizeArguments::handle_id),
                          command_bridge::field("cols", &TerminalResizeArguments::cols),
                          command_bridge::field("rows", &TerminalResizeArguments::rows)};
    }
};

struct TerminalHandleArguments {
    std::uint32_t handle_id = 0;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("handleId", &TerminalHandleArguments::handle_id)};
    }
};

// With the counter at its default start, the first two calls answer ids 1 and 2.
Result<Json> spawn_agent_terminal(const SpawnTerminalArguments& arguments,
                                  command_bridge::CommandContext& context);
Result<Json> send_pty_input(const TerminalInputArguments& arguments,
                            command_bridge::CommandContext& context);
Result<Json> resize_pty(const TerminalResizeArguments& arguments,
                        command_bridge::CommandContext& context);
// The handle is not given back to the counter, and killing it twice answers null both times.
Result<Json> kill_pty(const TerminalHandleArguments& arguments,
                      command_bridge::CommandContext& context);

}  // namespace orvel::commands
