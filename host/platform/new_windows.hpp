#pragma once

#include <webkit2/webkit2.h>

namespace orvel::platform {

// Pages in the web view never get a second window: a new window asked for by
// a user's click (a link with a target, `window.open` in a click handler)
// opens its address in the system's browser when the shell's open rule allows
// that address, and nothing opens otherwise.
void send_new_windows_to_browser(WebKitWebView* web_view);

}  // namespace orvel::platform
