#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/call_dispatcher.hpp"
#include "platform/window_registry.hpp"

namespace orvel::platform {

inline constexpr const char* ipc_scheme = "ipc";
inline constexpr std::string_view call_address_prefix = "ipc://localhost/";

// The page's side of a call is `fetch("ipc://localhost/<command>", {method:
// "POST", body: <JSON arguments>})`; an empty body means no arguments. The host learns who is
// calling from two facts the page cannot forge: the web view the request came from, and the Origin
// header that the web engine sets. The answer is the JSON result with status 200, or `{"kind",
// "message"}` with an error status; only the app's own origin is named in
// Access-Control-Allow-Origin, so no other origin can even read a refusal.
class IpcScheme {
  public:
    struct Options {
        CallDispatcher& dispatcher;
        const WindowRegistry& windows;
        std::string page_origin;
    };

    explicit IpcScheme(Options options);

    void register_with(WebKitWebContext* context);

  private:
    static void handle_request(WebKitURISchemeRequest* request, gpointer self);
    static bool is_call(WebKitURISchemeRequest* request);
    void handle(WebKitURISchemeRequest* request);
    [[nodiscard]] bridge::Caller caller_of(WebKitURISchemeRequest* request) const;

    Options m_options;
};

}  // namespace orvel::platform
