/*
 * Scans for an exact name and returns a pointer into the caller's table, or null when no row
 * matches.
 */
#include "bridge/command_table.hpp"

#include <algorithm>

namespace orvel::bridge {

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
    const auto found = std::find_if(table.begin(), table.end(), [name](const CommandEntry& entry) {
        return entry.name == name;
    });
    return found == table.end() ? nullptr : &*found;
}

}  // namespace orvel::bridge
