/*
 * Registers the router's operations for application facts and for closing resources, and marks a
 * fixed list of names as unsupported. Fact values are copied into their handlers, whereas the
 * resource table is captured by reference and must outlive the operations that use it. The list of
 * unsupported names serves both the registration and the span handed to callers, so the two cannot
 * drift apart.
 */
#include <array>

#include "builtins/builtins.h"

namespace orvel::builtins {
namespace {

using command_bridge::Affinity;
using command_bridge::field;
using command_bridge::NoArguments;

// fields() pairs the key with the member; a new member needs its own entry there.
struct CloseArguments {
    std::uint32_t rid = 0;
    static constexpr auto fields() { return std::tuple{field("rid", &CloseArguments::rid)}; }
};

// Granted, but meaningless on a Linux desktop: the tray, the two macOS-only
// menu roles, the application listeners (mobile lifecycle events), and the
// notification operations that only mobile systems have (channels, scheduled
// and active notification lists, action types).
constexpr std::array<std::string_view, 22> unsupported = {
    "application.register_listener",
    "application.remove_listener",
    "menu.set_as_help_menu_for_nsapp",
    "menu.set_as_windows_menu_for_nsapp",
    "notification.create_channel",
    "notification.delete_channel",
    "notification.get_active",
    "notification.get_pending",
    "notification.list_channels",
    "notification.register_action_types",
    "notification.register_listener",
    "tray.get_by_id",
    "tray.new",
    "tray.remove_by_id",
    "tray.set_icon",
    "tray.set_icon_as_template",
    "tray.set_menu",
    "tray.set_show_menu_on_left_click",
    "tray.set_temp_dir_path",
    "tray.set_title",
    "tray.set_tooltip",
    "tray.set_visible",
};

}  // namespace

// The facts are read only during this call, so they need not outlive it, and later changes to them
// do not reach the answers.
void register_application_operations(command_bridge::Router& router,
                                     const ApplicationFacts& facts) {
    const auto fact = [&router](const std::string& name, std::string value) {
        router.add_operation(name, command_bridge::make_operation<NoArguments>(
                                       Affinity::worker, name,
                                       [value = std::move(value)](const NoArguments& /*arguments*/,
                                                                  const Caller& /*caller*/) {
                                           // The handler copies its string into the reply rather
                                           // than moving it, so the operation gives the same
                                           // answer on each call.
                                           return Result<Json>(Json(value));
                                       }));
    };
    fact("application.name", facts.name);
    fact("application.version", facts.version);
    fact("application.identifier", facts.identifier);
    fact("application.shell_version", facts.shell_version);
    // The host runs from its build tree or an installed file, never from a
    // bundle format it could name.
    router.add_operation("application.bundle_type",
                         command_bridge::make_operation<NoArguments>(
                             Affinity::worker, "application.bundle_type",
                             [](const NoArguments& /*arguments*/, const Caller& /*caller*/) {
                                 // Null is a successful answer here, so a caller asking for the
                                 // bundle type gets no error.
                                 return Result<Json>(Json(nullptr));
                             }));
}

void register_resource_operations(command_bridge::Router& router,
                                  command_bridge::ResourceTable& resources) {
    router.add_operation(
        "resources.close",
        command_bridge::make_operation<CloseArguments>(
            Affinity::worker, "resources.close",
            [&resources](const CloseArguments& arguments, const Caller& caller) -> Result<Json> {
                // The label comes from what the transport established about the caller, not from
                // the arguments, so a page supplies only the id and cannot name another web view.
                if (!resources.close(caller.web_view_label, arguments.rid)) {
                    // An id of 7 that cannot be closed gives "Resource 7 not found".
                    return make_error("Resource " + std::to_string(arguments.rid) + " not found");
                }
                return Json(nullptr);
            }));
}

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const std::string_view> unsupported_operations() {
    return unsupported;
}

void register_unsupported_operations(command_bridge::Router& router) {
    // The array's length is written out as 22: a longer list does not compile, and a shorter one
    // would register empty names here, so change the number together with the entries.
    for (const auto name : unsupported) {
        router.add_unsupported(name);
    }
}

}  // namespace orvel::builtins
