#pragma once

#include <string>
#include <string_view>

#include "bridge/router.hpp"
#include "commands/handle_counter.hpp"
#include "commands/host_commands.hpp"
#include "permissions/permission_set.hpp"

namespace orvel::testing_support {

// The packaged documents in the main window: the only caller the host serves.
inline bridge::Caller main_window_caller() {
    return bridge::Caller{.window_label = "main",
                          .web_view_label = "main",
                          .origin = "orvel://localhost",
                          .content = bridge::ContentOrigin::Local};
}

// A router over the real host commands and the UI's permission set, with its
// own handle counter, as the host builds it at start-up.
struct HostBridge {
    explicit HostBridge(std::uint32_t first_handle = 1) : handles(first_handle) {}

    bridge::CallOutcome call(std::string_view name, std::string_view body,
                             const bridge::Caller& caller = main_window_caller()) {
        bridge::CommandContext context{.handles = handles, .events = nullptr};
        return bridge::dispatch_now(router, context, caller, name, body);
    }

    commands::HandleCounter handles;
    bridge::Router router{permissions::ui_permission_set(), commands::host_commands()};
};

// "value:<json>" or "<kind>:<message>", so a table can hold either outcome.
inline std::string describe(const bridge::CallOutcome& outcome) {
    if (outcome.ok()) {
        return "value:" + bridge::dump_json(outcome.value());
    }
    return std::string(bridge::error_kind_name(outcome.error().kind)) + ":" +
           outcome.error().message;
}

}  // namespace orvel::testing_support
