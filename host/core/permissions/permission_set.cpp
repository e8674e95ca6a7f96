/*
 * Answers permission questions from a list of grants sorted by operation name. Both checks look up
 * the grant by binary search and then test it: one against the caller, the other against a program
 * with its arguments. Admission of a caller uses the trusted window patterns alone and looks at no
 * grant.
 */
#include "permissions/permission_set.h"

#include <algorithm>

#include "permissions/glob.h"

namespace orvel::permissions {
namespace {

bool any_matches(std::span<const std::string> patterns, std::string_view label) {
    // An empty pattern list matches no label.
    return std::any_of(patterns.begin(), patterns.end(), [label](const std::string& pattern) {
        return glob_matches(pattern, label, GlobMode::label);
    });
}

}  // namespace

HostPlatform current_platform() {
#ifdef __APPLE__
    return HostPlatform::mac_os;
#else
    return HostPlatform::gnu_linux;
#endif
}

std::string not_allowed_message(std::string_view operation) {
    return "Command " + std::string(operation) + " not allowed by ACL";
}

PermissionSet::PermissionSet(std::vector<Grant> grants, std::vector<std::string> trusted_windows)
    : m_grants(std::move(grants)), m_trusted_windows(std::move(trusted_windows)) {
    // The lookup's binary search needs this order. It returns a single grant per name, so the
    // windows and programs of one operation belong together in one Grant.
    std::sort(m_grants.begin(), m_grants.end(), [](const Grant& left, const Grant& right) {
        return left.operation < right.operation;
    });
}

bool PermissionSet::admits_caller(const Caller& caller) const {
    return caller.content == ContentOrigin::local &&
           any_matches(m_trusted_windows, caller.window_label);
}

// The pointer refers into m_grants, and is null when the operation has no grant.
const Grant* PermissionSet::find(std::string_view operation) const {
    const auto found = std::lower_bound(
        m_grants.begin(), m_grants.end(), operation,
        [](const Grant& grant, std::string_view name) { return grant.operation < name; });
    return found != m_grants.end() && found->operation == operation ? &*found : nullptr;
}

Status PermissionSet::check(std::string_view operation, const Caller& caller) const {
    const auto* grant = find(operation);
    // The null test guards the accesses after it. An empty web view list admits any web view,
    // whereas an empty window list admits no window.
    const bool granted =
        grant != nullptr && caller.content == ContentOrigin::local &&
        any_matches(grant->windows, caller.window_label) &&
        (grant->web_views.empty() || any_matches(grant->web_views, caller.web_view_label));
    if (!granted) {
        return make_error(not_allowed_message(operation));
    }
    return Done{};
}

Status PermissionSet::check_program(std::string_view operation, std::string_view program,
                                    std::span<const std::string> arguments,
                                    HostPlatform platform) const {
    // The caller plays no part here: this settles which program may run, while check settles who
    // may ask.
    const auto* grant = find(operation);
    if (grant != nullptr) {
        for (const auto& allowed : grant->programs) {
            // Passing both ends of both ranges makes the comparison cover the length too, so a
            // grant for "-a" does not admit "-a" "-b", nor an empty argument list.
            if (allowed.program == program &&
                (!allowed.platform || *allowed.platform == platform) &&
                std::equal(allowed.arguments.begin(), allowed.arguments.end(), arguments.begin(),
                           arguments.end())) {
                return Done{};
            }
        }
    }
    return make_error(not_allowed_message(operation));
}

}  // namespace orvel::permissions
