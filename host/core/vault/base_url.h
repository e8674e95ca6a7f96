#pragma once

#include <string>
#include <string_view>

#include "result.h"
#include "url/url.h"

namespace orvel::vault {

// Parses a key's base URL: an absolute http or https URL with a host, and
// with no user name, password, query or fragment, since "/models" is
// appended to its path.
Result<url::Url> parse_base_url(std::string_view text);

// A key travels only over HTTPS, or over plain HTTP to this machine's
// loopback address, where nobody else can read it on the wire.
Status check_key_transport(const url::Url& base);

// The provider's model list under `base`: its path with "/models" appended.
std::string models_address(const url::Url& base);

}  // namespace orvel::vault
