/*
 * Judges navigations by comparing serialised origins as exact strings. The home origin is derived
 * once from the start address, and both public checks parse the address and build its origin the
 * same way before comparing.
 */
#include "documents/navigation_rule.h"

#include <algorithm>

#include "permissions/shell_open_rule.h"
#include "url/url.h"

namespace orvel::documents {
namespace {

// The serialised origin of an address with a host (scheme, host and a port
// other than the scheme's default); empty for every other address, which
// then matches no origin.
std::string origin_of(const url::Url& address) {
    if (!address.host.has_value() || address.host->empty()) {
        return {};
    }
    std::string origin = address.scheme + "://" + *address.host;
    if (address.port.has_value()) {
        origin += ":" + std::to_string(*address.port);
    }
    return origin;
}

// An address that does not parse gives an empty origin, just like one without a host.
std::string origin_of(std::string_view address) {
    const auto parsed = url::parse(address);
    return parsed ? origin_of(parsed.value()) : std::string();
}

bool is_local_document(const url::Url& address) {
    return address.scheme == "about" || address.scheme == "data" || address.scheme == "blob";
}

}  // namespace

NavigationRule::NavigationRule(std::string_view start_address,
                               std::span<const std::string_view> frame_origins)
    : m_home_origin(origin_of(start_address)),
      m_frame_origins(frame_origins.begin(), frame_origins.end()) {}

NavigationVerdict NavigationRule::decide(std::string_view address, bool user_clicked) const {
    const auto parsed = url::parse(address);
    if (!parsed) {
        return NavigationVerdict::refuse;
    }
    const std::string origin = origin_of(parsed.value());
    // The emptiness test keeps an address without a host from matching a home origin that is
    // itself empty because the start address had none.
    const bool known_origin =
        !origin.empty() && (origin == m_home_origin ||
                            std::ranges::find(m_frame_origins, origin) != m_frame_origins.end());
    // Known origins and local documents pass with or without a click. Any other parsed address
    // passes here only without one, so the open rule below sees clicks alone.
    if (known_origin || is_local_document(parsed.value()) || !user_clicked) {
        return NavigationVerdict::allow;
    }
    return permissions::shell_open_target_allowed(address) ? NavigationVerdict::open_in_browser
                                                           : NavigationVerdict::refuse;
}

bool NavigationRule::may_show_at_top_level(std::string_view address) const {
    const auto parsed = url::parse(address);
    if (!parsed) {
        return false;
    }
    const std::string origin = origin_of(parsed.value());
    // This is narrower than decide: frame origins and data: addresses pass there but not here.
    return (!origin.empty() && origin == m_home_origin) || parsed->scheme == "about";
}

}  // namespace orvel::documents
