#pragma once

#include <string>

#include "documents/document_table.h"
#include "result.h"
#include "window/window_configuration.h"

namespace orvel::app {

// Everything the window needs that is fixed when the app is built.
struct ApplicationContext {
    platform::ApplicationIdentity identity;
    platform::WindowConfiguration window;
    std::string content_security_policy;
    documents::DocumentTable documents;
    platform::WindowIconPixels icon;
};

Result<ApplicationContext> build_application_context();

// Builds the context on a thread of its own with an 8 MiB stack and waits
// for it, as the context's construction may need a deep stack.
Result<ApplicationContext> build_application_context_on_large_stack();

}  // namespace orvel::app
