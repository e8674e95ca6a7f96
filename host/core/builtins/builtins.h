#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_bridge/event_hub.h"
#include "command_bridge/resource_table.h"
#include "command_bridge/router.h"
#include "permissions/file_system_scope.h"

namespace orvel::builtins {

// The window shell's built-in groups that need no toolkit: events, paths,
// application facts, images and resources. The platform layer registers the
// window, web view, dialog, file-system, notification and shell operations.

void register_event_operations(command_bridge::Router& router, command_bridge::EventHub& events);

struct PathEnvironment {
    // The directory of a named base directory ("home", "app_data", ...), or
    // nothing when the system has none.
    std::function<std::optional<std::string>(std::string_view name)> base_directory;
    std::function<std::string()> working_directory;
};

void register_path_operations(command_bridge::Router& router, const PathEnvironment& environment);

// The names a base directory may have in `path.resolve_directory`.
std::span<const std::string_view> base_directory_names();

struct ApplicationFacts {
    std::string name;
    std::string version;
    std::string identifier;
    std::string shell_version;
};

void register_application_operations(command_bridge::Router& router, const ApplicationFacts& facts);

// Pixels in 8-bit RGBA order, row by row.
struct ImagePixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// An image the page holds by resource id.
struct Image : command_bridge::Resource {
    explicit Image(ImagePixels held) : pixels(std::move(held)) {}
    ImagePixels pixels;
};

struct ImageDecoding {
    // Decodes an encoded image (PNG, JPEG, ...) into RGBA pixels.
    std::function<Result<ImagePixels>(std::span<const std::uint8_t> bytes)> decode_bytes;
    // Reads and decodes an image file; called only for paths the scope grants.
    std::function<Result<ImagePixels>(const std::string& path)> decode_file;
};

void register_image_operations(command_bridge::Router& router,
                               command_bridge::ResourceTable& resources,
                               const permissions::FileSystemScope& scope,
                               const ImageDecoding& decoding);

void register_resource_operations(command_bridge::Router& router,
                                  command_bridge::ResourceTable& resources);

// Operations that the permission set grants but that make no sense on this
// platform: they answer "<operation> is not supported on this platform".
std::span<const std::string_view> unsupported_operations();
void register_unsupported_operations(command_bridge::Router& router);

}  // namespace orvel::builtins
