#pragma once

#include <optional>
#include <string>

#include "result.h"

namespace orvel::vault {

// A key as the page hands it over for storing, the key text included.
struct NewKey {
    std::string label;
    std::string provider;
    std::optional<std::string> base_url;  // Empty text counts as not given.
    std::string key;
};

// Checks a key before anything is stored: a known provider, a label and a
// key that are not blank, a label without control characters (the keychain
// keeps it as C text, where a NUL ends it, and a line break or an escape
// would garble the list it is shown in), a key of printable ASCII without
// spaces (it goes into an HTTP header, where a line break would start a
// header of its own), and a base URL the key may be sent to. An
// OpenAI-compatible key needs a base URL, since it has no published address
// to be tested at.
//
// Yields the key as it is to be stored: its base URL in the URL parser's
// serialised form, the address that requests go to. Stored as typed, a base
// URL such as "http://0x7f.1:8765" or one with a line break in it would be
// shown as one address while requests went to another; an empty base URL
// becomes none.
Result<NewKey> validate_new_key(NewKey key);

}  // namespace orvel::vault
