#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "result.h"

namespace orvel::bridge {

struct Credentials {
    std::string api_url{};
    std::string bridge_id{};
    std::string secret{};
    std::string hostname{};
};

using Environment = std::function<std::optional<std::string>(const char*)>;

// $XDG_CONFIG_HOME/orvel/bridge.json, or ~/.config/orvel/bridge.json.
std::filesystem::path credentials_path(const Environment& environment);

// None when the bridge has not been enrolled on this machine.
Result<std::optional<Credentials>> load_credentials(const std::filesystem::path& path);

// The secret lets whoever holds it act as this bridge, so the file is created
// with mode 0600 in a 0700 directory and replaced atomically.
Status save_credentials(const std::filesystem::path& path, const Credentials& credentials);

// Forgets this machine's enrolment. Removing credentials that are not there
// is not an error.
Status remove_credentials(const std::filesystem::path& path);

}  // namespace orvel::bridge
