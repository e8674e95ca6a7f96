#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "clock.h"

namespace orvel::service {

enum class CookieSecurity { plain, secure };

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 8000;
    std::filesystem::path data_dir;
    // Origins whose pages may call the service with the user's cookie.
    std::vector<std::string> allowed_origins{};
    // The session cookie is sent from the app's own origin to the service's,
    // which is a cross-site request: only SameSite=None lets it through.
    std::string cookie_same_site = "None";
    CookieSecurity cookie_security = CookieSecurity::plain;
    // How often an idle bridge connection or output stream carries a
    // heartbeat, which is also how soon a dead peer is noticed.
    std::chrono::milliseconds heartbeat{5000};
    // How long a run waits for its bridge to come back before it ends in
    // `error`.
    std::chrono::milliseconds bridge_grace{30000};
    // Every bridge connection and every output stream holds one thread for
    // as long as it is open.
    std::size_t threads = 256;
    // The clock of the sign-in throttle; tests move it on.
    TimeSource clock = now_ms;
};

std::vector<std::string> default_allowed_origins();

}  // namespace orvel::service
