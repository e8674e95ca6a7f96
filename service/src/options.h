#pragma once

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "sign_in_throttle.h"

namespace orvel::service {

enum class CookieSecurity { plain, secure };

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 8000;
    std::filesystem::path data_dir;
    // A PostgreSQL connection URI; when it is set, the records live there
    // instead of in SQLite under data_dir.
    std::optional<std::string> database_uri{};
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
    // A request's head (request line and headers) must arrive whole within
    // this time of its first byte, so a client cannot hold a thread by
    // sending it a byte at a time.
    std::chrono::milliseconds head_deadline{10000};
    // How long a connection may sit idle between requests.
    std::chrono::seconds idle_timeout{5};
    // Connections one client address may hold at once.
    std::size_t connections_per_address = 128;
    // Load balancers in front of the service: their connections are not
    // capped, and their requests count for the client their X-Forwarded-For
    // header names. None by default, loopback included, because the desktop
    // app itself connects over loopback.
    std::vector<boost::asio::ip::address> trusted_proxies{};
    // Password checks run at once, and how many more may wait for one.
    std::size_t password_checks = 2;
    std::size_t password_checks_waiting = 32;
    ThrottleSettings sign_in_throttle{};
    // The clock of the sign-in throttle; tests move it on.
    TimeSource clock = now_ms;
};

std::vector<std::string> default_allowed_origins();

}  // namespace orvel::service
