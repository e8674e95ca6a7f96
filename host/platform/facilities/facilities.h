#pragma once

#include <gtk/gtk.h>

#include <string>

#include "builtins/builtins.h"
#include "command_bridge/resource_table.h"
#include "command_bridge/router.h"
#include "permissions/file_system_scope.h"
#include "permissions/permission_set.h"
#include "window/window_registry.h"

namespace orvel::platform {

// The four facilities the host registers, in start-up order, and the window
// shell's built-in groups that need the toolkit. Each adds its operations to
// the router; the permission set decides which of them a page may call.

// File-system reads, existence tests and directory creation, each path first
// tested against `scope`.
void register_file_system_facility(command_bridge::Router& router,
                                   command_bridge::ResourceTable& resources,
                                   const permissions::FileSystemScope& scope);

// Message, open-file and save-file dialogs, parented to the calling window.
void register_dialog_facility(command_bridge::Router& router, const WindowRegistry& windows);

// Opening a target with the system's default handler, and running the
// programs the permission set grants.
void register_shell_facility(command_bridge::Router& router,
                             const permissions::PermissionSet& permissions);

// Desktop notifications through the application's notification service.
void register_notification_facility(command_bridge::Router& router, GApplication* application);

// Window and web view queries, and the two internal toggles.
void register_window_operations(command_bridge::Router& router, const WindowRegistry& windows);
void register_web_view_operations(command_bridge::Router& router, const WindowRegistry& windows);

// Decoding images with the toolkit's image loaders.
builtins::ImageDecoding toolkit_image_decoding();

// The system's base directories, for `path.resolve_directory`.
builtins::PathEnvironment system_path_environment(const std::string& package_name);

// "major.minor.micro" of the web engine that renders the page.
std::string web_engine_version();

}  // namespace orvel::platform
