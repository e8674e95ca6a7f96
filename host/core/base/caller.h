#pragma once

#include <string>
#include <string_view>

namespace orvel {

// Where a page's document came from. Only documents served from the packaged
// UI are local; everything else (a remote page, an iframe of another origin,
// an opaque origin) is remote.
enum class ContentOrigin { local, remote };

// Who made a call, as the transport established it from facts the page
// cannot forge: the web view the request arrived from and the Origin header
// that the web engine set.
struct Caller {
    std::string window_label;    // Empty when the web view belongs to no known window.
    std::string web_view_label;  // Empty likewise.
    std::string origin;          // The serialised origin, for the log only.
    ContentOrigin content = ContentOrigin::remote;
};

// Whether an address is the origin itself or a path beneath it: how the host
// tells that a web view's top-level document is one of the app's own.
inline bool is_address_of_origin(std::string_view address, std::string_view origin) {
    return address == origin || (address.size() > origin.size() && address.starts_with(origin) &&
                                 address[origin.size()] == '/');
}

}  // namespace orvel
