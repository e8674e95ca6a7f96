#include "documents/navigation_rule.hpp"

#include <algorithm>

#include "permissions/shell_open_rule.hpp"
#include "url/url.hpp"

namespace orvel::documents {
namespace {

// The serialised origin of an address with a host (scheme, host and a port
// other than the scheme's default); empty for every other address, which
// then matches no origin.
std::string origin_of(std::string_view address) {
    const auto parsed = url::parse(address);
    if (!parsed || !parsed->host.has_value() || parsed->host->empty()) {
        return {};
    }
    std::string origin = parsed->scheme + "://" + *parsed->host;
    if (parsed->port.has_value()) {
        origin += ":" + std::to_string(*parsed->port);
    }
    return origin;
}

bool has_scheme(std::string_view address, std::string_view scheme) {
    const auto parsed = url::parse(address);
    return parsed && parsed->scheme == scheme;
}

bool is_local_document(std::string_view address) {
    return has_scheme(address, "about") || has_scheme(address, "data") ||
           has_scheme(address, "blob");
}

}  // namespace

NavigationRule::NavigationRule(std::string_view start_address,
                               std::span<const std::string_view> frame_origins)
    : m_home_origin(origin_of(start_address)),
      m_frame_origins(frame_origins.begin(), frame_origins.end()) {}

NavigationVerdict NavigationRule::decide(std::string_view address, bool user_clicked) const {
    if (!url::parse(address)) {
        return NavigationVerdict::Refuse;
    }
    const std::string origin = origin_of(address);
    const bool known_origin =
        !origin.empty() && (origin == m_home_origin ||
                            std::ranges::find(m_frame_origins, origin) != m_frame_origins.end());
    if (known_origin || is_local_document(address) || !user_clicked) {
        return NavigationVerdict::Allow;
    }
    return permissions::shell_open_target_allowed(address) ? NavigationVerdict::OpenInBrowser
                                                           : NavigationVerdict::Refuse;
}

bool NavigationRule::may_show_at_top_level(std::string_view address) const {
    const std::string origin = origin_of(address);
    return (!origin.empty() && origin == m_home_origin) || has_scheme(address, "about");
}

}  // namespace orvel::documents
