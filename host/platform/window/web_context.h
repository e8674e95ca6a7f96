#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "system/glib_handle.h"

namespace orvel::platform {

enum class Automation { allowed, refused };

// WebKitWebDriver announces itself by starting the app with an inspector
// server address in the environment; only then may a session drive the window.
Automation automation_from_environment();

// The web view's persistent data (local storage, cookies, caches) lives in
// the user's data and cache directories, so settings and the sign-in survive
// a restart of the app.
struct WebDataDirectories {
    std::string data;
    std::string cache;
};

WebDataDirectories web_data_directories(const std::string& package_name);

GlibHandle<WebKitWebContext> create_web_context(const WebDataDirectories& directories,
                                                Automation automation);

}  // namespace orvel::platform
