#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace orvel::permissions {

// The paths that file-system operations may touch: absolute path patterns
// (GlobMode::path) that allow, and patterns that deny, a deny winning over an
// allow. A path is matched in its lexically normalised form, so "/a/../b"
// cannot reach "/b" through an allowed "/a/**".
class FileSystemScope {
  public:
    FileSystemScope(std::vector<std::string> allowed, std::vector<std::string> denied);

    // Refused with "forbidden path: " followed by the path as given.
    [[nodiscard]] Status check(std::string_view path) const;

  private:
    std::vector<std::string> m_allowed;
    std::vector<std::string> m_denied;
};

// The UI's scope grants no path at all: every file-system operation fails.
const FileSystemScope& ui_file_system_scope();

std::string forbidden_path_message(std::string_view path);

}  // namespace orvel::permissions
