#include "vault/new_key.hpp"

#include <algorithm>

#include "vault/base_url.hpp"
#include "vault/providers.hpp"

namespace orvel::vault {
namespace {

bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char character) {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
               character == '\f' || character == '\v';
    });
}

bool is_printable_ascii_word(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char character) {
        const auto code = static_cast<unsigned char>(character);
        return code > 0x20 && code < 0x7F;
    });
}

}  // namespace

Status validate_new_key(const NewKey& key) {
    const auto* provider = find_provider(key.provider);
    if (provider == nullptr) {
        return make_error("unknown provider: " + key.provider);
    }
    if (is_blank(key.label) || is_blank(key.key)) {
        return make_error("Label and API key are required.");
    }
    if (!is_printable_ascii_word(key.key)) {
        return make_error("the API key may hold only printable ASCII characters, without spaces");
    }
    const bool has_base_url = key.base_url && !key.base_url->empty();
    if (!has_base_url) {
        if (!provider->api_base) {
            return make_error("an OpenAI-compatible key needs a base URL");
        }
        return Done{};
    }
    auto base = parse_base_url(*key.base_url);
    if (!base.ok()) {
        return make_error(base.error().message);
    }
    return check_key_transport(base.value());
}

}  // namespace orvel::vault
