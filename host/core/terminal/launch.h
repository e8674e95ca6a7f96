#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvel/child_process.h"
#include "orvel/file_descriptor.h"
#include "result.h"

namespace orvel::terminal {

using common::FileDescriptor;

struct WindowSize {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
};

// What the page asked to run, as it asked: `working_directory` may still
// start with "~", and `environment` holds only the page's own entries.
struct SpawnRequest {
    std::string command;
    std::vector<std::string> arguments;
    std::string working_directory = "~";
    std::vector<std::pair<std::string, std::string>> environment;
};

// A process running in a pseudo-terminal of its own, as the leader of its
// own session (so its pid names its process group), with the terminal's
// master side (non-blocking).
struct LaunchedProcess {
    common::ChildProcess child;
    FileDescriptor master;
};

// "~" alone or "~/…" become the user's home (`home`); anything else must
// already be absolute. The directory must exist: a session never silently
// starts somewhere else.
Result<std::string> resolve_working_directory(std::string_view requested,
                                              const std::optional<std::string>& home);

// The host's own environment (`inherited`, "NAME=value" entries), then the
// page's entries, then the terminal's type and colour support, each later
// entry replacing an earlier one of the same name.
Result<std::vector<std::string>> session_environment(
    const std::vector<std::string>& inherited,
    const std::vector<std::pair<std::string, std::string>>& requested);

// The home directory: $HOME, else the password database's entry.
std::optional<std::string> home_directory();

// The host's environment as "NAME=value" entries.
std::vector<std::string> host_environment();

// Starts `request.command` directly (no shell in between) with its
// arguments, as the leader of a new session whose controlling terminal is a
// new pseudo-terminal of `size`, in the resolved working directory, with the
// session environment. A command that cannot start is an error that says
// why: "No such file or directory: /bin/nonexistent".
Result<LaunchedProcess> launch_in_terminal(const SpawnRequest& request, WindowSize size);

}  // namespace orvel::terminal
