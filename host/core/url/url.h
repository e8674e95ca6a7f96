#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace orvel::url {

// A URL after the WHATWG URL Standard's basic URL parser, with every component
// already in its serialised form so callers never re-encode anything.
struct Url {
    std::string scheme;  // Lower-cased, without the trailing ':'.
    std::string username;
    std::string password;
    // The serialised host: a domain, "1.2.3.4", "[::1]" or an opaque host.
    // `std::nullopt` means the URL has no host; "" is the empty host.
    std::optional<std::string> host;
    // `std::nullopt` when the port is absent or is the scheme's default port.
    std::optional<std::uint16_t> port;
    // The serialised path, or the opaque path of a URL that cannot be a base.
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    [[nodiscard]] std::string href() const;
};

// Parses `input` as an absolute URL (there is no base URL) by the WHATWG URL
// Standard. The input is UTF-8; invalid sequences are read as U+FFFD.
Result<Url> parse(std::string_view input);

}  // namespace orvel::url
