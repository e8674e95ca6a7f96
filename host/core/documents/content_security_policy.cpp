#include "documents/content_security_policy.h"

#include <cctype>
#include <cstddef>
#include <string>

namespace orvel::documents {
namespace {

bool is_host_character(char character) {
    const auto code = static_cast<unsigned char>(character);
    return std::islower(code) != 0 || std::isdigit(code) != 0 || character == '.' ||
           character == '-';
}

bool is_ipv6_character(char character) {
    const auto code = static_cast<unsigned char>(character);
    return std::isdigit(code) != 0 || (character >= 'a' && character <= 'f') || character == ':' ||
           character == '.';
}

// The host and optional port after the scheme: "example.org", "[::1]:8000".
bool is_host_and_port(std::string_view rest) {
    std::size_t host_end = 0;
    if (rest.starts_with('[')) {
        host_end = rest.find(']');
        if (host_end == std::string_view::npos || host_end == 1) {
            return false;
        }
        for (const char character : rest.substr(1, host_end - 1)) {
            if (!is_ipv6_character(character)) {
                return false;
            }
        }
        ++host_end;
    } else {
        while (host_end < rest.size() && is_host_character(rest[host_end])) {
            ++host_end;
        }
        if (host_end == 0) {
            return false;
        }
    }
    const auto port = rest.substr(host_end);
    if (port.empty()) {
        return true;
    }
    constexpr std::size_t most_port_digits = 5;
    if (port.front() != ':' || port.size() < 2 || port.size() > 1 + most_port_digits) {
        return false;
    }
    for (const char digit : port.substr(1)) {
        if (std::isdigit(static_cast<unsigned char>(digit)) == 0) {
            return false;
        }
    }
    return true;
}

// The engine checks a frame's every navigation against the embedding page's
// frame sources before it asks the host's navigation rule, and drops one that
// fails without a word. A plain link in the hub to another site was therefore
// a dead click, while the same link with a target reached the host as a new
// window. The schemes the shell's open rule takes are let through, so that a
// click on such a link reaches the rule, which sends it to the browser before
// anything is requested.
constexpr std::string_view browser_schemes = " https: http: mailto: tel:";

}  // namespace

bool is_frame_origin(std::string_view origin) {
    for (const std::string_view scheme : {"https://", "http://"}) {
        if (origin.starts_with(scheme)) {
            return is_host_and_port(origin.substr(scheme.size()));
        }
    }
    return false;
}

std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> frame_origins) {
    std::string script_sources = "'self'";
    for (const auto hash : script_hashes) {
        script_sources += " 'sha256-";
        script_sources += hash;
        script_sources += "'";
    }
    std::string frames;
    for (const auto origin : frame_origins) {
        if (is_frame_origin(origin)) {
            frames += " ";
            frames += origin;
        }
    }
    auto policy = "default-src 'self'; script-src " + script_sources +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src "
                  "'self'; connect-src ipc: http://ipc.localhost http://127.0.0.1:*" +
                  frames;
    if (!frames.empty()) {
        policy += "; frame-src" + frames + std::string(browser_schemes);
    }
    return policy;
}

}  // namespace orvel::documents
