#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "documents/navigation_rule.h"

namespace orvel::platform {

// Keeps remote pages out of the window. A new window asked for by a user's
// click (a link with a target, `window.open` in a click handler), or a click
// that would take a frame to an address the app does not show, opens that
// address in the system's browser when the shell's open rule allows it;
// nothing opens otherwise. Whoever asks for it, the main frame shows only the
// app's own documents. The rule lives as long as the web view.
void send_pages_outside_to_browser(WebKitWebView* web_view,
                                   std::unique_ptr<documents::NavigationRule> rule);

}  // namespace orvel::platform
