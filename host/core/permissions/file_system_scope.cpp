/*
 * Admits a path only if its normalised form matches no deny pattern and at least one allow
 * pattern; the error quotes the path as it was given.
 */
#include "permissions/file_system_scope.h"

#include <algorithm>

#include "paths/posix_path.h"
#include "permissions/glob.h"

namespace orvel::permissions {

FileSystemScope::FileSystemScope(std::vector<std::string> allowed, std::vector<std::string> denied)
    : m_allowed(std::move(allowed)), m_denied(std::move(denied)) {}

std::string forbidden_path_message(std::string_view path) {
    return "forbidden path: " + std::string(path);
}

Status FileSystemScope::check(std::string_view path) const {
    const auto normalized = paths::normalized_absolute(path);
    const auto matches = [&normalized](const std::string& pattern) {
        return glob_matches(pattern, *normalized, GlobMode::path);
    };
    // The test for a missing value must come first, because the matcher dereferences the optional.
    // A relative path is therefore refused before any pattern is tried.
    if (!normalized || std::any_of(m_denied.begin(), m_denied.end(), matches) ||
        std::none_of(m_allowed.begin(), m_allowed.end(), matches)) {
        return make_error(forbidden_path_message(path));
    }
    return Done{};
}

const FileSystemScope& ui_file_system_scope() {
    // With no allow patterns none_of is true for every path, so each check fails.
    static const FileSystemScope scope({}, {});
    return scope;
}

}  // namespace orvel::permissions
