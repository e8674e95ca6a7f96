#pragma once

#include <string>
#include <string_view>

#include "result.h"

// The WHATWG URL Standard's host parser and the parsers it delegates to. Each
// returns the host already serialised. Internal to the URL parser.
namespace orvel::url::detail {

// Special schemes' hosts are domains or IP addresses; the others are opaque.
enum class HostKind { domain, opaque };

Result<std::string> parse_host(std::u32string_view input, HostKind kind);

bool ends_in_a_number(std::string_view ascii_domain);
Result<std::string> parse_ipv4(std::string_view ascii_domain);
// `input` is what sat between the brackets; the result has the brackets back.
Result<std::string> parse_ipv6(std::u32string_view input);
Result<std::string> domain_to_ascii(std::u32string_view domain);

}  // namespace orvel::url::detail
