#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvel::documents {

// Whether `origin` is a serialised http(s) origin that the policy may name: the
// scheme, a host of lower-case letters, digits, dots and hyphens (or an IPv6
// literal in brackets) and an optional port. Nothing else passes, so no value
// can end a directive or add one.
bool is_frame_origin(std::string_view origin);

// The policy sent with every packaged HTML document. `script_hashes` are the
// base64 SHA-256 digests of the inline scripts the build found; the page may
// otherwise load only its own documents, and connect only to its own origin,
// the command bridge and services on the IPv4 loopback address. The
// `frame_origins` (the marketplace hub's) may be framed and connected to as
// well; a value that is not an origin is left out. With a hub, a frame may
// also be sent to any address the system's browser opens, so that the host's
// navigation rule, not the policy, decides a link that leaves the hub.
std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> frame_origins);

}  // namespace orvel::documents
