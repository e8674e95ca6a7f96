#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "documents/document_table.h"

namespace orvel::platform {

inline constexpr const char* document_scheme = "orvel";
inline constexpr const char* document_origin = "orvel://localhost";

// Serves the packaged UI documents under the app's own scheme. The scheme is
// registered as secure and CORS-enabled so the page has a proper origin for
// local storage, module scripts and cross-origin requests to the service.
class DocumentScheme {
  public:
    DocumentScheme(documents::DocumentTable table, std::string content_security_policy);

    void register_with(WebKitWebContext* context);

  private:
    static void handle_request(WebKitURISchemeRequest* request, gpointer self);
    void serve(WebKitURISchemeRequest* request);

    documents::DocumentTable m_table;
    std::string m_content_security_policy;
};

}  // namespace orvel::platform
