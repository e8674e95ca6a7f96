/*
 * Builds the fixed set of permissions under which the user interface's main window may call the
 * host. Constant tables name the operations of each group, and a table of groups ties each list to
 * its prefix. A builder walks that table, joins prefix and operation into one dotted name per
 * grant, and adds a last grant that lists the programs that may run. The accessor runs the builder
 * on its first call, hands the result to a permission set and returns that same set from then on,
 * so a change to the tables takes effect only in a new build.
 */
#include <array>
#include <string_view>

#include "permissions/permission_set.h"

namespace orvel::permissions {
namespace {

// One row of the grant table. Both members only refer to their data and own nothing, so whatever
// they point at must outlive the row; the constant arrays at namespace scope do, while a list
// built inside a function would not.
struct GroupGrants {
    std::string_view group;
    // A span drops the array's length from the type, which lets lists of 1 to 26 names sit in the
    // same table.
    std::span<const std::string_view> operations;
};

// The window shell's built-in groups grant their queries and what a page
// needs to use events, menus, images and tray icons. Nothing that moves,
// resizes, closes or otherwise changes a window or web view is granted,
// apart from the two internal toggles (maximize on a double click of a drag
// region, developer tools).
constexpr std::array<std::string_view, 7> application = {
    "bundle_type",     "identifier", "name",         "register_listener",
    "remove_listener", "version",    "shell_version"};
// Names here carry no prefix, since the builder adds it: "emit" becomes "event.emit". Writing the
// prefix here as well would yield "event.event.emit".
constexpr std::array<std::string_view, 4> event = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 5> image = {"from_bytes", "from_path", "new", "rgba",
                                                   "size"};
// The length is part of the type and has to change with the list. With more names than the number
// says the code does not compile, but with fewer it does: the leftover elements are empty views,
// and each would become a grant named just "menu.". The same holds for the other lists of names.
constexpr std::array<std::string_view, 22> menu = {"append",
                                                   "create_default",
                                                   "get",
                                                   "insert",
                                                   "is_checked",
                                                   "is_enabled",
                                                   "items",
                                                   "new",
                                                   "popup",
                                                   "prepend",
                                                   "remove",
                                                   "remove_at",
                                                   "set_accelerator",
                                                   "set_as_app_menu",
                                                   "set_as_help_menu_for_nsapp",
                                                   "set_as_window_menu",
                                                   "set_as_windows_menu_for_nsapp",
                                                   "set_checked",
                                                   "set_enabled",
                                                   "set_icon",
                                                   "set_text",
                                                   "text"};
constexpr std::array<std::string_view, 8> path = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 1> resources = {"close"};
// "new" and "set_icon" also stand in the menu list. The group prefix keeps them apart, so taking
// "set_icon" out here withdraws "tray.set_icon" and leaves "menu.set_icon" granted.
constexpr std::array<std::string_view, 11> tray = {"get_by_id",
                                                   "new",
                                                   "remove_by_id",
                                                   "set_icon",
                                                   "set_icon_as_template",
                                                   "set_menu",
                                                   "set_show_menu_on_left_click",
                                                   "set_temp_dir_path",
                                                   "set_title",
                                                   "set_tooltip",
                                                   "set_visible"};
// An exact list rather than a pattern: an operation added to this group later stays ungranted
// until its name is written here.
constexpr std::array<std::string_view, 4> web_view = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
constexpr std::array<std::string_view, 26> window = {"available_monitors",
                                                     "current_monitor",
                                                     "cursor_position",
                                                     "get_all_windows",
                                                     "inner_position",
                                                     "inner_size",
                                                     "internal_toggle_maximize",
                                                     "is_always_on_top",
                                                     "is_closable",
                                                     "is_decorated",
                                                     "is_enabled",
                                                     "is_focused",
                                                     "is_fullscreen",
                                                     "is_maximizable",
                                                     "is_maximized",
                                                     "is_minimizable",
                                                     "is_minimized",
                                                     "is_resizable",
                                                     "is_visible",
                                                     "monitor_from_point",
                                                     "outer_position",
                                                     "outer_size",
                                                     "primary_monitor",
                                                     "scale_factor",
                                                     "theme",
                                                     "title"};

// The facilities: dialogs; file-system reads, existence tests and directory
// creation (every path still passes the file-system scope, which grants
// none); every notification operation; opening a target with the system's
// default handler.
constexpr std::array<std::string_view, 3> dialog = {"message", "open", "save"};
// Of these only mkdir changes the file system. Reading a text file by lines takes two operations,
// so the last two names have to be granted or withdrawn together.
constexpr std::array<std::string_view, 7> file_system = {"exists",
                                                         "mkdir",
                                                         "read_dir",
                                                         "read_file",
                                                         "read_text_file",
                                                         "read_text_file_lines",
                                                         "read_text_file_lines_next"};
// "register_listener" here is a separate grant from the one in the application list, because the
// full names differ: "notification.register_listener" and "application.register_listener".
constexpr std::array<std::string_view, 16> notification = {"batch",
                                                           "cancel",
                                                           "check_permissions",
                                                           "create_channel",
                                                           "delete_channel",
                                                           "get_active",
                                                           "get_pending",
                                                           "is_permission_granted",
                                                           "list_channels",
                                                           "notify",
                                                           "permission_state",
                                                           "register_action_types",
                                                           "register_listener",
                                                           "remove_active",
                                                           "request_permission",
                                                           "show"};
// The grant covers the operation by name and says nothing about its target. Which targets may be
// opened is a separate rule, the one in shell_open_target_allowed.
constexpr std::array<std::string_view, 1> shell = {"open"};

// A list above grants nothing until it has a row here, and removing a row withdraws its whole
// group. The text in a row is the prefix callers see; the name of the array plays no part. The
// rows yield 115 grants in all, in this order. If the count were larger than the number of rows,
// the extra rows would have no operations and add nothing.
constexpr std::array<GroupGrants, 13> granted_groups = {{
    {"application", application},
    {"event", event},
    {"image", image},
    {"menu", menu},
    {"path", path},
    {"resources", resources},
    {"tray", tray},
    {"web_view", web_view},
    {"window", window},
    {"dialog", dialog},
    {"file_system", file_system},
    {"notification", notification},
    {"shell", shell},
}};

// The single source of the window's label, used for every grant and for the set's own window list,
// so that the two cannot drift apart.
constexpr std::string_view main_window = "main";

// Produces one grant per operation instead of one per group, so each can be looked up by its full
// name. The group "menu" with the operation "popup" gives "menu.popup" for the window "main". The
// run-program grant comes last and makes 116.
std::vector<Grant> ui_grants() {
    std::vector<Grant> grants;
    for (const auto& group : granted_groups) {
        // The names are views into constants, so they are copied into strings here and the grants
        // own their text. The program list stays empty for these operations; only the grant after
        // the loops fills it.
        for (const auto operation : group.operations) {
            grants.push_back(
                Grant{.operation = std::string(group.group) + "." + std::string(operation),
                      .windows = {std::string(main_window)},
                      .web_views = {},
                      .programs = {}});
        }
    }
    // The bridge section asks for the machine's name, and on macOS opens the
    // terminal application; no other program and no other argument list runs.
    grants.push_back(
        Grant{.operation = std::string(run_program_operation),
              .windows = {std::string(main_window)},
              .web_views = {},
              .programs = {
                  ProgramGrant{.program = "hostname", .arguments = {}, .platform = std::nullopt},
                  ProgramGrant{.program = "open",
                               .arguments = {"-a", "Terminal"},
                               .platform = HostPlatform::mac_os},
              }});
    return grants;
}

}  // namespace

// The set is a local static: it is built on the first call, exactly once even if several threads
// arrive together, and callers share it by constant reference. The reference stays good until the
// program's static objects are destroyed, so callers need no copy.
const PermissionSet& ui_permission_set() {
    static const PermissionSet set(ui_grants(), {std::string(main_window)});
    return set;
}

}  // namespace orvel::permissions
