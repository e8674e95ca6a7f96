/*
 * Builds a private desktop in a temporary directory, points the process's environment at it, runs
 * the tests and removes the directory again. The tests read the resulting paths through
 * desktop_sandbox, chiefly the log to which the recording browser appends each address it is
 * given. The environment is changed before any test runs, because GLib looks up its base
 * directories once and keeps the answer.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_sandbox.h"
#include "system/glib_handle.h"

namespace orvel::testing_support {
namespace {

DesktopSandbox sandbox;

void write_file(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is made executable or launched.
    std::ofstream(path) << text;
}

}  // namespace

const DesktopSandbox& desktop_sandbox() {
    return sandbox;
}

void set_up_desktop_sandbox() {
    const platform::GlibText home(g_dir_make_tmp("orvel-platform-tests-XXXXXX", nullptr));
    sandbox.home = home.get();
    const auto data = sandbox.home + "/data";
    const auto config = sandbox.home + "/config";
    g_mkdir_with_parents((data + "/applications").c_str(), 0700);
    g_mkdir_with_parents(config.c_str(), 0700);
    // The system's MIME database stays visible (image loaders need it to
    // recognise formats), its applications do not.
    g_mkdir_with_parents((sandbox.home + "/system").c_str(), 0700);
    symlink("/usr/share/mime", (sandbox.home + "/system/mime").c_str());
    // Just the path is set here; the script's `>>` creates the file at the first launch.
    sandbox.opened_log = sandbox.home + "/opened.log";

    const auto browser = sandbox.home + "/record-open";
    write_file(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + sandbox.opened_log + "'\n");
    g_chmod(browser.c_str(), 0700);
    // GIO replaces `%u` with the one address being opened, which the script sees as `$1`.
    write_file(data + "/applications/recording-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=" + browser +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    write_file(config + "/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\n"
               "x-scheme-handler/http=recording-browser.desktop\n");

    g_setenv("HOME", sandbox.home.c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", data.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
    // With the system directories pointing into the sandbox, applications installed on the machine
    // cannot be picked as handlers.
    g_setenv("XDG_DATA_DIRS", (sandbox.home + "/system").c_str(), TRUE);
    g_setenv("XDG_CONFIG_DIRS", (sandbox.home + "/system").c_str(), TRUE);
    g_setenv("GIO_USE_VFS", "local", TRUE);
    // No desktop session: GIO launches the handler itself.
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    g_unsetenv("DISPLAY");
    g_unsetenv("WAYLAND_DISPLAY");
}

}  // namespace orvel::testing_support

int main(int argc, char** argv) {
    orvel::testing_support::set_up_desktop_sandbox();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, and the tests' status is
    // returned either way. The link to the MIME database is removed as a link; its target stays.
    std::filesystem::remove_all(orvel::testing_support::desktop_sandbox().home, ignored);
    return status;
}
