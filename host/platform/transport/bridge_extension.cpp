/*
 * Locates the directory that holds the web-process extension and configures a web context to load
 * it from there. The search tries fixed places relative to the running executable and takes the
 * first with the file, so a build tree's copy wins over an installed one. The directory found is
 * what the caller then passes on to the context together with the page origin.
 */
#include "transport/bridge_extension.h"

#include <array>
#include <string_view>

#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

// Relative to the executable's directory: the build tree's layout first,
// then the installed one (set by the build from its library directory).
constexpr std::array<std::string_view, 2> extension_places = {
    "web-extensions",
#ifdef ORVEL_INSTALLED_WEB_EXTENSIONS
    ORVEL_INSTALLED_WEB_EXTENSIONS,
#else
    "../lib/orvel-ai-desktop/web-extensions",
#endif
};

}  // namespace

Result<std::string> bridge_extension_directory() {
    // Resolved through the process's own link, so the result doesn't depend on the working
    // directory or on how the app was started.
    const GlibText executable(g_file_read_link("/proc/self/exe", nullptr));
    if (!executable) {
        return make_error("the app cannot tell where its executable is");
    }
    const GlibText executable_directory(g_path_get_dirname(executable.get()));
    std::string looked_in;
    for (const auto place : extension_places) {
        const GlibText directory(
            g_build_filename(executable_directory.get(), std::string(place).c_str(), nullptr));
        // Testing for the file rather than its directory lets an empty or stale directory fall
        // through to the next place.
        const GlibText file(g_build_filename(directory.get(), bridge_extension_file, nullptr));
        if (g_file_test(file.get(), G_FILE_TEST_IS_REGULAR) != FALSE) {
            return std::string(directory.get());
        }
        looked_in += looked_in.empty() ? "" : ", ";
        looked_in += directory.get();
    }
    return make_error(std::string("the web-process extension ") + bridge_extension_file +
                      " is missing (looked in " + looked_in + ")");
}

// Neither setter reports a failure, so the file must have been found beforehand.
void load_bridge_extension(WebKitWebContext* context, const std::string& directory,
                           const std::string& page_origin) {
    webkit_web_context_set_web_extensions_directory(context, directory.c_str());
    // The context takes the floating reference.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(page_origin.c_str()));
}

}  // namespace orvel::platform
