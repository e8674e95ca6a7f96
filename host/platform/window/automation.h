#pragma once

#include <webkit2/webkit2.h>

#include "window/window_configuration.h"

namespace orvel::platform {

// Hands the main web view to a WebDriver session. Connected only when the
// app was started by WebKitWebDriver; a normal start never allows automation.
void connect_automation(WebKitWebContext* context, WebKitWebView* web_view,
                        const ApplicationIdentity& identity);

}  // namespace orvel::platform
