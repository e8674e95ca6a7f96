/*
 * Decides whether a new key may be stored and puts its base URL into the form to be stored. The
 * checks run from the provider through label and key text to the base URL, and the first that
 * fails gives the error. The key is taken by value, so the caller's copy stays as it was and the
 * changed one is returned.
 */
#include "vault/new_key.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "vault/base_url.h"
#include "vault/providers.h"

namespace orvel::vault {
namespace {

// Empty text is blank too, because all_of is true for an empty range.
bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char character) {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
               character == '\f' || character == '\v';
    });
}

// Empty text would pass this test, so validate_new_key has to run is_blank first.
bool is_printable_ascii_word(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char character) {
        const auto code = static_cast<unsigned char>(character);
        return code > 0x20 && code < 0x7F;
    });
}

// C0 controls, DEL, and the C1 controls as UTF-8 writes them (0xC2 0x80 to
// 0xC2 0x9F); a label is otherwise free text in any script.
bool has_control_character(std::string_view text) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto code = static_cast<unsigned char>(text[index]);
        if (code < 0x20 || code == 0x7F) {
            return true;
        }
        if (code == 0xC2 && index + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[index + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

Result<NewKey> validate_new_key(NewKey key) {
    const auto* provider = find_provider(key.provider);
    if (provider == nullptr) {
        return make_error("unknown provider: " + key.provider);
    }
    if (is_blank(key.label) || is_blank(key.key)) {
        return make_error("Label and API key are required.");
    }
    if (has_control_character(key.label)) {
        return make_error("the label may not hold control characters such as line breaks or tabs");
    }
    if (!is_printable_ascii_word(key.key)) {
        return make_error("the API key may hold only printable ASCII characters, without spaces");
    }
    const bool has_base_url = key.base_url && !key.base_url->empty();
    if (!has_base_url) {
        if (!provider->api_base) {
            return make_error("an OpenAI-compatible key needs a base URL");
        }
        // Empty text must become none: models_request only asks whether a base URL is present, and
        // would try to parse "" instead of using the provider's address.
        key.base_url.reset();
        return key;
    }
    auto base = ORVEL_TRY(parse_base_url(*key.base_url));
    ORVEL_TRY(check_key_transport(base));
    // Replaced only after both checks, which looked at the same parsed URL that is serialised
    // here.
    key.base_url = base.href();
    return key;
}

}  // namespace orvel::vault
