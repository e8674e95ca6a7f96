#pragma once

#include "command_bridge/command_table.h"
#include "commands/placeholders/handle_counter.h"

namespace orvel::vault {
class KeyVault;
}  // namespace orvel::vault

namespace orvel::terminal {
class SessionRegistry;
}  // namespace orvel::terminal

namespace orvel::commands {
class DesktopNotices;
}  // namespace orvel::commands

namespace orvel::command_bridge {

class EventHub;

// The state that host commands share: the handle counter, the event hub for
// the benchmark build's event source, and the key vault. The command bridge
// only passes it on to the commands, so what they depend on is written here,
// with the commands, and not in the bridge.
struct CommandContext {
    commands::HandleCounter& handles;
    EventHub* events = nullptr;
    // The API key vault over the system keychain; none in a host that has
    // no keychain, and the vault commands then say so.
    vault::KeyVault* key_vault = nullptr;
    // The page's terminal sessions; without them the terminal commands fail.
    terminal::SessionRegistry* terminals = nullptr;
    // The desktop's notification service; without it notices fail.
    commands::DesktopNotices* desktop_notices = nullptr;
};

}  // namespace orvel::command_bridge
