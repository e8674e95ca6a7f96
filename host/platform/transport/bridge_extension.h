#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "result.h"

namespace orvel::platform {

// The file name of the app's web-process extension, as the build makes it.
inline constexpr const char* bridge_extension_file = "liborvel-bridge-extension.so";

// Where the app's web-process extension is, found from the executable's own
// place: beside it in a build tree, under the library directory once
// installed. The error says where it was looked for.
Result<std::string> bridge_extension_directory();

// Tells `context` to load the extension from `directory` into each web
// process it starts, serving only `page_origin`. Must run before the context
// starts its first web process.
void load_bridge_extension(WebKitWebContext* context, const std::string& directory,
                           const std::string& page_origin);

}  // namespace orvel::platform
