/*
 * Turns the host text of a URL into its serialised form, picking a parser by shape and kind. A
 * leading '[' means IPv6 for either kind; other opaque hosts are only checked and percent-encoded,
 * while domains go through domain to ASCII and then, if they look numeric, the IPv4 parser.
 */
#include "url/host_parser.h"

#include <algorithm>

#include "url/code_points.h"
#include "url/percent_encoding.h"

namespace orvel::url::detail {

namespace {

Result<std::string> parse_opaque_host(std::u32string_view input) {
    if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) {
        return make_error("opaque host contains a forbidden host code point");
    }
    return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace

Result<std::string> parse_host(std::u32string_view input, HostKind kind) {
    if (!input.empty() && input.front() == U'[') {
        if (input.size() < 2 || input.back() != U']') {
            return make_error("IPv6 address is missing its closing bracket");
        }
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (kind == HostKind::opaque) {
        return parse_opaque_host(input);
    }
    // Percent-decoding may produce any bytes, so decoding them as UTF-8 turns
    // malformed sequences into U+FFFD, which domain to ASCII then rejects.
    const std::u32string domain = utf8_decode(percent_decode(utf8_encode(input)));
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain.ok()) {
        return ascii_domain;
    }
    // Tested on the ASCII form, after all mapping: "1.2.3.foo" stays a domain, while "foo.1" must
    // parse as IPv4 and so fails.
    if (ends_in_a_number(ascii_domain.value())) {
        return parse_ipv4(ascii_domain.value());
    }
    return ascii_domain;
}

}  // namespace orvel::url::detail
