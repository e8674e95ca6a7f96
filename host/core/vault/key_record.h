#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvel::vault {

// What the vault tells about a stored key. The key itself is never part of
// it: a record may go to the page, the log and the keychain's attributes,
// which are not secret.
struct KeyRecord {
    std::string id;
    std::string label;
    std::string provider;
    // Kept beside the other attributes so that listing keys never has to
    // read a secret.
    std::string key_preview;
    std::optional<std::string> base_url;
    std::string created_at;  // ISO 8601 UTC with milliseconds.
};

// A record as the page reads it: `id`, `label`, `provider`, `keyPreview`,
// `baseUrl` (only when the key has one), `createdAt`.
Json to_json(const KeyRecord& record);

// A short form of the key that is safe to show: its first and last four
// characters around "…". A key under 12 characters shows only "…" and its
// last two, and one under 8 shows "…" alone, so no preview ever gives away
// more than a quarter of a key.
std::string key_preview(std::string_view key);

}  // namespace orvel::vault
