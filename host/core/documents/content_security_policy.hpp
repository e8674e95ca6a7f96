#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvel::documents {

// The policy sent with every packaged HTML document. `script_hashes` are the
// base64 SHA-256 digests of the inline scripts the build found; the page may
// otherwise load only its own documents, and connect only to its own origin,
// the command bridge and services on the IPv4 loopback address.
std::string content_security_policy(std::span<const std::string_view> script_hashes);

}  // namespace orvel::documents
