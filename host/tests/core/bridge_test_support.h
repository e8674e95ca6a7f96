#pragma once

#include <string>
#include <string_view>

#include "command_bridge/router.h"
#include "commands/command_context.h"
#include "commands/host_commands.h"
#include "permissions/permission_set.h"

namespace orvel::testing_support {

// The packaged documents in the main window: the only caller the host serves.
inline Caller main_window_caller() {
    return Caller{.window_label = "main",
                  .web_view_label = "main",
                  .origin = "orvel://localhost",
                  .content = ContentOrigin::local};
}

// A router over the real host commands and the UI's permission set, with its
// own handle counter, as the host builds it at start-up.
struct HostBridge {
    explicit HostBridge(std::uint32_t first_handle = 1) : handles(first_handle) {}

    command_bridge::CallOutcome call(std::string_view name, std::string_view body,
                                     const Caller& caller = main_window_caller()) {
        command_bridge::CommandContext context{.handles = handles, .events = nullptr};
        return command_bridge::dispatch_now(router, context, caller, name, body);
    }

    commands::HandleCounter handles;
    command_bridge::Router router{permissions::ui_permission_set(), commands::host_commands()};
};

// "value:<json>" or "<kind>:<message>", so a table can hold either outcome.
inline std::string describe(const command_bridge::CallOutcome& outcome) {
    if (outcome.ok()) {
        return "value:" + dump_json(outcome.value());
    }
    return std::string(command_bridge::error_kind_name(outcome.error().kind)) + ":" +
           outcome.error().message;
}

}  // namespace orvel::testing_support
