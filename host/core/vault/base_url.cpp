#include "vault/base_url.h"

namespace orvel::vault {
namespace {

// The parser has already serialised IPv4 hosts in dotted decimal, so any
// address in 127.0.0.0/8 is a literal starting with "127."; a name such as
// "127.example.com" is not an address and does not count.
bool is_loopback_host(std::string_view host) {
    const bool ipv4_literal = host.find_first_not_of("0123456789.") == std::string_view::npos;
    return host == "localhost" || host == "[::1]" || (ipv4_literal && host.starts_with("127."));
}

}  // namespace

Result<url::Url> parse_base_url(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed.ok() || (parsed.value().scheme != "http" && parsed.value().scheme != "https") ||
        !parsed.value().host || parsed.value().host->empty()) {
        return make_error("the base URL is not an absolute http or https URL: " +
                          std::string(text));
    }
    const auto& base = parsed.value();
    if (!base.username.empty() || !base.password.empty()) {
        return make_error("the base URL must not hold a user name or password");
    }
    if (base.query || base.fragment) {
        return make_error("the base URL must not have a query or a fragment");
    }
    return parsed;
}

Status check_key_transport(const url::Url& base) {
    if (base.scheme == "https") {
        return Done{};
    }
    if (base.scheme == "http" && base.host && is_loopback_host(*base.host)) {
        return Done{};
    }
    return make_error(
        "a key is sent only over HTTPS, or over plain HTTP to this machine's loopback address");
}

std::string models_address(const url::Url& base) {
    auto address = base.href();
    while (address.ends_with('/')) {
        address.pop_back();
    }
    return address + "/models";
}

}  // namespace orvel::vault
