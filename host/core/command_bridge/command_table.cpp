/*
 * Finds commands by name and sees that a call is answered: a CommandReply that is destroyed while
 * it still holds its reply function sends a failure.
 */
#include "command_bridge/command_table.h"

#include <algorithm>
#include <utility>

namespace orvel::command_bridge {

CommandReply::CommandReply(Reply reply, std::string_view command_name)
    : m_reply(std::move(reply)), m_command_name(command_name) {}

// The exchange leaves the source empty for certain; after a plain move it might still be callable,
// and its destructor could answer too.
CommandReply::CommandReply(CommandReply&& other) noexcept
    : m_reply(std::exchange(other.m_reply, nullptr)),
      m_command_name(std::move(other.m_command_name)) {}

CommandReply& CommandReply::operator=(CommandReply&& other) noexcept {
    // Without this test, self-assignment would answer the call with a failure and lose the reply.
    if (this != &other) {
        // The reply being replaced is answered first, as if it were dropped.
        CommandReply dropped(std::move(*this));
        m_reply = std::exchange(other.m_reply, nullptr);
        m_command_name = std::move(other.m_command_name);
    }
    return *this;
}

CommandReply::~CommandReply() {
    if (m_reply) {
        std::exchange(m_reply, nullptr)(
            CallOutcome::failed("internal error: `" + m_command_name + "` ended without replying"));
    }
}

// The object must still hold its reply. Clearing it before the call stops the destructor from
// answering again.
void CommandReply::operator()(Result<Json> result) && {
    std::exchange(m_reply, nullptr)(CallOutcome::from(std::move(result)));
}

void CommandReply::refuse(CallError error) && {
    std::exchange(m_reply, nullptr)(std::move(error));
}

// Returns a pointer into the table, or null when no entry has the name; the first match wins.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
    const auto found = std::find_if(table.begin(), table.end(), [name](const CommandEntry& entry) {
        return entry.name == name;
    });
    return found == table.end() ? nullptr : &*found;
}

}  // namespace orvel::command_bridge
