#pragma once

#include <optional>
#include <string>

#include "result.hpp"

namespace orvel::vault {

// A key as the page hands it over for storing, the key text included.
struct NewKey {
    std::string label;
    std::string provider;
    std::optional<std::string> base_url;  // Empty text counts as not given.
    std::string key;
};

// Checks a key before anything is stored: a known provider, a label and a
// key that are not blank, a key of printable ASCII without spaces (it goes
// into an HTTP header, where a line break would start a header of its own),
// and a base URL the key may be sent to. An OpenAI-compatible key needs a
// base URL, since it has no published address to be tested at.
Status validate_new_key(const NewKey& key);

}  // namespace orvel::vault
