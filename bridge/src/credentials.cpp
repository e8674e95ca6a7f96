/*
 * Keeps the bridge's enrolment in one JSON file and reports file trouble as error values.
 * credentials_path picks the place, and the other functions work on whatever path they are given.
 * Loading tells three cases apart: no file, a file that cannot be used, and complete credentials.
 * Saving writes a second file beside the first and renames it into place, so a save that fails
 * part-way leaves the former credentials as they were.
 */
#include "credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace orvel::bridge {

namespace {

using nlohmann::json;

Error system_error(const std::string& action) {
    return make_error(action + ": " + std::strerror(errno));
}

// One write may take only part of the text, so each round goes on from the bytes already written.
// A call interrupted by a signal (EINTR) is simply repeated.
Status write_all(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const auto count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return system_error("write");
        }
        written += static_cast<std::size_t>(count);
    }
    return Done{};
}

}  // namespace

std::filesystem::path credentials_path(const Environment& environment) {
    std::filesystem::path base;
    // An empty XDG_CONFIG_HOME counts as unset. With HOME=/home/u the result is then
    // /home/u/.config/orvel/bridge.json; without HOME it is relative to the working directory.
    if (auto config_home = environment("XDG_CONFIG_HOME"); config_home && !config_home->empty()) {
        base = *config_home;
    } else {
        base = std::filesystem::path(environment("HOME").value_or(".")) / ".config";
    }
    return base / "orvel" / "bridge.json";
}

Result<std::optional<Credentials>> load_credentials(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) {
        // Only an absent file means "not enrolled". One that exists but cannot be opened is an
        // error, so callers do not mistake it for a fresh machine.
        if (!std::filesystem::exists(path)) {
            return std::optional<Credentials>();
        }
        return make_error("cannot read " + path.string());
    }
    std::stringstream text;
    text << file.rdbuf();
    // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
    // object either, so one check covers both.
    const json document = json::parse(text.str(), nullptr, false);
    if (!document.is_object()) {
        return make_error(path.string() + " is not a JSON object");
    }
    Credentials credentials;
    for (const auto& [name, target] :
         {std::pair{"api_url", &credentials.api_url},
          std::pair{"bridge_id", &credentials.bridge_id}, std::pair{"secret", &credentials.secret},
          std::pair{"hostname", &credentials.hostname}}) {
        // A field that is absent, not a string or empty fails the whole load, so callers never get
        // half-filled credentials.
        const auto found = document.find(name);
        if (found == document.end() || !found->is_string() ||
            found->get_ref<const std::string&>().empty()) {
            return make_error(path.string() + " lacks " + name);
        }
        *target = found->get<std::string>();
    }
    return std::optional<Credentials>(std::move(credentials));
}

Status save_credentials(const std::filesystem::path& path, const Credentials& credentials) {
    const auto directory = path.parent_path();
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        return make_error("cannot create " + directory.string() + ": " + error.message());
    }
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    const std::string text = json{{"api_url", credentials.api_url},
                                  {"bridge_id", credentials.bridge_id},
                                  {"secret", credentials.secret},
                                  {"hostname", credentials.hostname}}
                                 .dump(2) +
                             "\n";
    // The temporary file lies in the same directory because rename replaces atomically only within
    // one file system. A leftover from an earlier save is unlinked first, since O_EXCL refuses a
    // name that exists.
    const auto temporary = path.string() + ".new";
    ::unlink(temporary.c_str());
    const int descriptor =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return system_error("cannot create " + temporary);
    }
    auto written = write_all(descriptor, text);
    // The content is flushed before the rename, so the real name is not given to data still
    // waiting to be written.
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!written.ok() || !synced) {
        ::unlink(temporary.c_str());
        return written.ok() ? system_error("fsync " + temporary) : written.error();
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return system_error("cannot replace " + path.string());
    }
    return Done{};
}

Status remove_credentials(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return system_error("cannot remove " + path.string());
    }
    return Done{};
}

}  // namespace orvel::bridge
