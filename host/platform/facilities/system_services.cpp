/*
 * Supplies the built-in groups with what they need from the system: decoded images, base
 * directories and the web engine's version. Both image decoders end in `pixels_of`, so bytes and
 * files yield the same pixel layout whatever the source format. Directory names are resolved by
 * `base_directory` from GLib's answers, two environment variables and the package name. The public
 * functions only bundle these helpers into the structures that the built-ins take.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <map>
#include <string>

#include "facilities/facilities.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

// Converts whatever the loader produced into tightly packed 8-bit RGBA rows.
Result<builtins::ImagePixels> pixels_of(GdkPixbuf* pixbuf) {
    // With FALSE no colour is turned transparent and the three zeros are ignored. The result is a
    // new image with four channels, fully opaque if the source had no alpha, so the code below can
    // count on 4 bytes per pixel.
    auto with_alpha = adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    if (!with_alpha || gdk_pixbuf_get_bits_per_sample(with_alpha.get()) != 8) {
        return make_error("the image has an unsupported pixel format");
    }
    const auto width = gdk_pixbuf_get_width(with_alpha.get());
    const auto height = gdk_pixbuf_get_height(with_alpha.get());
    const auto stride = gdk_pixbuf_get_rowstride(with_alpha.get());
    const auto* data = gdk_pixbuf_read_pixels(with_alpha.get());
    builtins::ImagePixels pixels{.width = static_cast<std::uint32_t>(width),
                                 .height = static_cast<std::uint32_t>(height),
                                 .rgba = {}};
    // The stride may exceed the bytes in use, so rows are copied one by one without padding. For a
    // width of 3, `row_bytes` is 12; with a stride of 16, row 2 starts at byte 32 and the last 4
    // bytes of each row are skipped.
    const auto row_bytes = static_cast<std::size_t>(width) * 4U;
    pixels.rgba.reserve(row_bytes * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        const auto* start = data + static_cast<std::ptrdiff_t>(row) * stride;
        pixels.rgba.insert(pixels.rgba.end(), start,
                           start + static_cast<std::ptrdiff_t>(row_bytes));
    }
    return pixels;
}

Result<builtins::ImagePixels> decode_bytes(std::span<const std::uint8_t> bytes) {
    auto loader = adopt(gdk_pixbuf_loader_new());
    GError* raw_error = nullptr;
    // Closing tells the loader that the data is complete, and some errors, such as a truncated
    // image, may surface only then. If the write fails, the close in this condition is not
    // reached.
    if (gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error) == FALSE ||
        gdk_pixbuf_loader_close(loader.get(), &raw_error) == FALSE) {
        const GlibHandle<GError> error(raw_error);
        // A loader must be closed before its last reference goes, also after a failed write.
        // Closing one that is already closed has no effect, and the null leaves the first error as
        // the one reported.
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return make_error(std::string("the bytes are not an image: ") +
                          (error ? error->message : "unknown format"));
    }
    // The image belongs to the loader and is not released here. `pixels_of` copies the pixels
    // before the loader goes at return.
    auto* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) {
        return make_error("the bytes are not an image");
    }
    return pixels_of(pixbuf);
}

// Unlike the loader's image, this one is owned by the caller, so it is adopted.
Result<builtins::ImagePixels> decode_file(const std::string& path) {
    GError* raw_error = nullptr;
    auto pixbuf = adopt(gdk_pixbuf_new_from_file(path.c_str(), &raw_error));
    if (!pixbuf) {
        const GlibHandle<GError> error(raw_error);
        return make_error(error->message);
    }
    return pixels_of(pixbuf.get());
}

// GLib gives null for a user folder that is not configured, which becomes an empty optional. The
// text belongs to GLib and is copied.
std::optional<std::string> special(GUserDirectory directory) {
    const char* path = g_get_user_special_dir(directory);
    return path == nullptr ? std::nullopt : std::optional<std::string>(path);
}

std::string joined(const std::string& base, const char* child) {
    const GlibText path(g_build_filename(base.c_str(), child, nullptr));
    return path.get();
}

// The link names the running program: for `/opt/app/bin/host` the result is `/opt/app/bin`. If it
// cannot be read, the current directory stands in.
std::string executable_directory() {
    const GlibText target(g_file_read_link("/proc/self/exe", nullptr));
    if (!target) {
        const GlibText current(g_get_current_dir());
        return current.get();
    }
    const GlibText directory(g_path_get_dirname(target.get()));
    return directory.get();
}

// The XDG base directories; GLib already honours the XDG_* variables.
std::optional<std::string> base_directory(const std::string& package_name, std::string_view name) {
    // The full table is built on each lookup, and nothing checks that a directory exists. With
    // data in `/home/u/.local/share` and the package `demo`, `app_log` is
    // `/home/u/.local/share/demo/logs`. An empty environment variable counts as unset:
    // `executable` then falls back to `.local/bin` in the home directory, while `runtime` has no
    // value.
    const std::string data = g_get_user_data_dir();
    const std::string config = g_get_user_config_dir();
    const std::string cache = g_get_user_cache_dir();
    const auto* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
    const auto* binaries = std::getenv("XDG_BIN_HOME");    // NOLINT(concurrency-mt-unsafe)
    // The app keeps its own data where its web data lives: the package name
    // under each base directory.
    const std::map<std::string_view, std::optional<std::string>> directories = {
        {"audio", special(G_USER_DIRECTORY_MUSIC)},
        {"cache", cache},
        {"config", config},
        {"data", data},
        {"local_data", data},
        {"document", special(G_USER_DIRECTORY_DOCUMENTS)},
        {"download", special(G_USER_DIRECTORY_DOWNLOAD)},
        {"picture", special(G_USER_DIRECTORY_PICTURES)},
        {"public", special(G_USER_DIRECTORY_PUBLIC_SHARE)},
        {"video", special(G_USER_DIRECTORY_VIDEOS)},
        {"template", special(G_USER_DIRECTORY_TEMPLATES)},
        {"desktop", special(G_USER_DIRECTORY_DESKTOP)},
        {"resource", executable_directory()},
        {"temp", std::string(g_get_tmp_dir())},
        {"home", std::string(g_get_home_dir())},
        {"font", joined(data, "fonts")},
        {"executable", binaries != nullptr && *binaries != '\0'
                           ? std::string(binaries)
                           : joined(std::string(g_get_home_dir()), ".local/bin")},
        {"runtime", runtime != nullptr && *runtime != '\0' ? std::optional<std::string>(runtime)
                                                           : std::nullopt},
        {"app_config", joined(config, package_name.c_str())},
        {"app_data", joined(data, package_name.c_str())},
        {"app_local_data", joined(data, package_name.c_str())},
        {"app_cache", joined(cache, package_name.c_str())},
        {"app_log", joined(joined(data, package_name.c_str()), "logs")},
    };
    // An unknown name and a known directory without a value give the same empty result, so the
    // caller cannot tell them apart.
    const auto found = directories.find(name);
    return found == directories.end() ? std::nullopt : found->second;
}

}  // namespace

builtins::ImageDecoding toolkit_image_decoding() {
    return builtins::ImageDecoding{.decode_bytes = &decode_bytes, .decode_file = &decode_file};
}

// The package name is captured by value, so the returned functions stay usable after the argument
// is gone. The working directory is read at each call and follows later changes.
builtins::PathEnvironment system_path_environment(const std::string& package_name) {
    return builtins::PathEnvironment{
        .base_directory =
            [package_name](std::string_view name) { return base_directory(package_name, name); },
        .working_directory =
            [] {
                const GlibText directory(g_get_current_dir());
                return std::string(directory.get());
            }};
}

// Asks the library loaded at run time, which can differ from the headers the host was built with.
std::string web_engine_version() {
    return std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

}  // namespace orvel::platform
