/*
 * Checks the permission set the page runs under: which operations it grants, to which callers, and
 * which programs it lets them run. A request meets up to three questions here: whether the caller
 * is admitted at all, whether the operation is granted to that caller, and, for running a program,
 * whether the program, its arguments and the platform fit a grant. The tests read the one shared
 * set through its accessor and vary a valid main-window caller one property at a time. The
 * expected counts and texts are exact, so widening or narrowing the set has to be repeated here.
 */
#include "permissions/permission_set.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge_test_support.h"

namespace orvel::permissions {
namespace {

using testing_support::main_window_caller;

// Counts the grants by group, so one added or removed operation changes a number even if no other
// test names it. The counts do not tell which operation changed within a group.
TEST(UiPermissionSet, GrantsExactlyTheDocumentedOperations) {
    std::map<std::string, int> per_group;
    for (const auto& grant : ui_permission_set().grants()) {
        // Running a program is left out of the tally, so the single shell entry below stands for a
        // different operation.
        if (grant.operation == run_program_operation) {
            continue;
        }
        // The group is the text before the first dot: "window.title" counts under "window".
        ++per_group[grant.operation.substr(0, grant.operation.find('.'))];
    }
    const std::map<std::string, int> expected = {
        {"application", 7}, {"event", 4},         {"image", 5},    {"menu", 22},   {"path", 8},
        {"resources", 1},   {"tray", 11},         {"web_view", 4}, {"window", 26}, {"dialog", 3},
        {"file_system", 7}, {"notification", 16}, {"shell", 1}};
    EXPECT_EQ(per_group, expected);
    int total = 0;
    for (const auto& [group, count] : per_group) {
        total += count;
    }
    EXPECT_EQ(total, 115);
}

// Each altered caller differs from the valid one in a single field, so a refusal can only come
// from the window label or from the content's origin.
TEST(UiPermissionSet, EveryGrantIsForTheMainWindowAndLocalContentOnly) {
    const auto caller = main_window_caller();
    auto other_window = caller;
    other_window.window_label = "settings";
    auto remote = caller;
    remote.content = ContentOrigin::remote;
    for (const auto& grant : ui_permission_set().grants()) {
        EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << grant.operation;
        EXPECT_TRUE(ui_permission_set().check(grant.operation, caller).ok()) << grant.operation;
        const auto refused = ui_permission_set().check(grant.operation, other_window);
        ASSERT_FALSE(refused.ok()) << grant.operation;
        EXPECT_EQ(refused.error().message, "Command " + grant.operation + " not allowed by ACL");
        EXPECT_FALSE(ui_permission_set().check(grant.operation, remote).ok()) << grant.operation;
    }
}

class RefusedOperations : public ::testing::TestWithParam<std::string_view> {};

// Names must match a grant exactly: a missing half, an extra segment or another letter case is
// refused like an unknown operation. The refused name is repeated unchanged in the text, even when
// it is empty.
TEST_P(RefusedOperations, FailWithTheNotAllowedText) {
    const auto refused = ui_permission_set().check(GetParam(), main_window_caller());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "Command " + std::string(GetParam()) + " not allowed by ACL");
}

// A sample of what is not granted from every group, and groups of facilities
// the host does not register at all.
INSTANTIATE_TEST_SUITE_P(
    EveryGroup, RefusedOperations,
    ::testing::Values("application.exit", "application.restart", "event.emit_all", "image.write",
                      "menu.destroy", "path.home_dir", "resources.close_all", "tray.destroy",
                      "web_view.set_webview_size", "web_view.create_webview", "window.set_title",
                      "window.set_size", "window.close", "window.destroy", "window.start_dragging",
                      "dialog.ask_everything", "file_system.write_file", "file_system.remove",
                      "file_system.rename", "file_system.copy_file", "notification.everything",
                      "shell.spawn", "shell.kill", "shell.stdin_write", "store.get", "store.set",
                      "os.platform", "updater.check", "clipboard.read_text", "", ".", "window.",
                      ".title", "window.title.extra", "WINDOW.title"));

TEST(ProgramScope, RunsOnlyTheGrantedProgramsWithExactlyTheirArguments) {
    const auto& set = ui_permission_set();
    const std::vector<std::string> none;
    const std::vector<std::string> terminal = {"-a", "Terminal"};
    // The operation being granted is only the first answer; check_program then decides about the
    // particular program.
    EXPECT_TRUE(set.check(run_program_operation, main_window_caller()).ok());
    EXPECT_TRUE(
        set.check_program(run_program_operation, "hostname", none, HostPlatform::gnu_linux).ok());
    EXPECT_TRUE(
        set.check_program(run_program_operation, "hostname", none, HostPlatform::mac_os).ok());
    EXPECT_TRUE(
        set.check_program(run_program_operation, "open", terminal, HostPlatform::mac_os).ok());

    struct Refused {
        std::string program;
        std::vector<std::string> arguments;
        HostPlatform platform;
    };
    // Programs and arguments are compared as whole text. A single empty argument differs from no
    // arguments, a full path differs from the bare name, and "open" with the right arguments still
    // fails on Linux because its grant holds for macOS.
    const std::vector<Refused> refused = {
        {"hostname", {"-f"}, HostPlatform::gnu_linux},
        {"hostname", {""}, HostPlatform::gnu_linux},
        {"hostname", {"newname"}, HostPlatform::gnu_linux},
        {"/bin/hostname", {}, HostPlatform::gnu_linux},
        {"Hostname", {}, HostPlatform::gnu_linux},
        {"open", {"-a", "Terminal"}, HostPlatform::gnu_linux},
        {"open", {"-a"}, HostPlatform::mac_os},
        {"open", {"-a", "Terminal", "--args", "x"}, HostPlatform::mac_os},
        {"open", {"-a", "Calculator"}, HostPlatform::mac_os},
        {"sh", {"-c", "hostname"}, HostPlatform::gnu_linux},
        {"", {}, HostPlatform::gnu_linux},
    };
    for (const auto& call : refused) {
        const auto outcome =
            set.check_program(run_program_operation, call.program, call.arguments, call.platform);
        ASSERT_FALSE(outcome.ok()) << call.program;
        // The text is the same whichever part failed to match, so the page does not learn which
        // one it was.
        EXPECT_EQ(outcome.error().message, "Command shell.execute not allowed by ACL");
    }
}

// Admission looks at the caller alone, without an operation. The label has to equal "main";
// "main2" shows that a shared beginning is not enough.
TEST(Callers, OnlyThePackagedDocumentsOfTheMainWindowAreAdmitted) {
    auto caller = main_window_caller();
    EXPECT_TRUE(ui_permission_set().admits_caller(caller));
    caller.content = ContentOrigin::remote;
    EXPECT_FALSE(ui_permission_set().admits_caller(caller));
    caller = main_window_caller();
    caller.window_label = "";
    EXPECT_FALSE(ui_permission_set().admits_caller(caller));
    caller.window_label = "main2";
    EXPECT_FALSE(ui_permission_set().admits_caller(caller));
}

}  // namespace
}  // namespace orvel::permissions
