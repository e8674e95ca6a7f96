/*
 * Builds the WebKit context that the web view runs in, with storage that outlasts the process. The
 * package name yields the data and cache directories; these and the automation choice read from
 * the environment then shape the context.
 */
#include "window/web_context.h"

#include <cstdlib>

namespace orvel::platform {

Automation automation_from_environment() {
    const char* inspector =
        std::getenv("WEBKIT_INSPECTOR_SERVER");  // NOLINT(concurrency-mt-unsafe)
    // A variable that is set but empty counts as unset, so automation stays refused.
    return inspector != nullptr && *inspector != '\0' ? Automation::allowed : Automation::refused;
}

WebDataDirectories web_data_directories(const std::string& package_name) {
    // With the default XDG directories, "orvel" gives ~/.local/share/orvel here and ~/.cache/orvel
    // below.
    const GlibText data(g_build_filename(g_get_user_data_dir(), package_name.c_str(), nullptr));
    const GlibText cache(g_build_filename(g_get_user_cache_dir(), package_name.c_str(), nullptr));
    return {.data = data.get(), .cache = cache.get()};
}

GlibHandle<WebKitWebContext> create_web_context(const WebDataDirectories& directories,
                                                Automation automation) {
    auto manager = adopt(webkit_website_data_manager_new(
        "base-data-directory", directories.data.c_str(), "base-cache-directory",
        directories.cache.c_str(), nullptr));
    auto* cookies = webkit_website_data_manager_get_cookie_manager(manager.get());
    const GlibText cookie_file(
        g_build_filename(directories.data.c_str(), "cookies.sqlite", nullptr));
    // The base directories alone do not make cookies persistent: without this call they stay in
    // memory and are lost at exit.
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.get(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_web_context_set_automation_allowed(context.get(),
                                              automation == Automation::allowed ? TRUE : FALSE);
    return context;
}

}  // namespace orvel::platform
