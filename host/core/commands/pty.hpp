/*
 * Declares the placeholder terminal commands and their argument types. Each argument type lists
 * its members in fields(), which pairs the camelCase name used by the caller with the C++ member
 * that holds the value. A new argument needs both the member and an entry in that list.
 */
#pragma once

#include <cstdint>
#include <string>

#include "bridge/command_table.hpp"

namespace orvel::commands {

// Agent terminals. Placeholders: a handle is issued, but no terminal or
// process exists behind it, and every terminal command accepts any handle.

struct SpawnTerminalArguments {
    // Used only in the log message; the handler does not look the agent up.
    std::string agent_id;
    static constexpr auto fields() {
        return std::tuple{bridge::field("agentId", &SpawnTerminalArguments::agent_id)};
    }
};

struct TerminalInputArguments {
    // The number that spawn_agent_terminal returned as id. The zero is just the value before
    // decoding, not a marker the handlers test for.
    std::uint32_t handle_id = 0;
    std::string data;
    static constexpr auto fields() {
        return std::tuple{bridge::field("handleId", &TerminalInputArguments::handle_id),
                          bridge::field("data", &TerminalInputArguments::data)};
    }
};

struct TerminalResizeArguments {
    std::uint32_t handle_id = 0;
    // Sixteen bits limit both dimensions to 65535.
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    static constexpr auto fields() {
        return std::tuple{bridge::field("handleId", &TerminalResizeArguments::handle_id),
                          bridge::field("cols", &TerminalResizeArguments::cols),
                          bridge::field("rows", &TerminalResizeArguments::rows)};
    }
};

// Holds the handle alone, for kill_pty, which needs nothing else.
struct TerminalHandleArguments {
    std::uint32_t handle_id = 0;
    static constexpr auto fields() {
        return std::tuple{bridge::field("handleId", &TerminalHandleArguments::handle_id)};
    }
};

// The one command here that uses its context, from which it takes the new handle.
Result<bridge::Json> spawn_agent_terminal(const SpawnTerminalArguments& arguments,
                                          bridge::CommandContext& context);
Result<bridge::Json> send_pty_input(const TerminalInputArguments& arguments,
                                    bridge::CommandContext& context);
Result<bridge::Json> resize_pty(const TerminalResizeArguments& arguments,
                                bridge::CommandContext& context);
Result<bridge::Json> kill_pty(const TerminalHandleArguments& arguments,
                              bridge::CommandContext& context);

}  // namespace orvel::commands
