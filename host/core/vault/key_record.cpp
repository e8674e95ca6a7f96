/*
 * Turns a key's record into JSON for display and makes the shortened text that stands for the key
 * in it.
 */
#include "vault/key_record.h"

namespace orvel::vault {
namespace {

constexpr std::string_view ellipsis = "\u2026";
constexpr std::size_t full_preview_length = 12;
constexpr std::size_t tail_preview_length = 8;

}  // namespace

Json to_json(const KeyRecord& record) {
    Json json = {{"id", record.id},
                 {"label", record.label},
                 {"provider", record.provider},
                 {"keyPreview", record.key_preview}};
    // A key without its own base URL leaves the field out, so a reader must test for its presence
    // and not for null.
    if (record.base_url) {
        json["baseUrl"] = *record.base_url;
    }
    json["createdAt"] = record.created_at;
    return json;
}

// Keys are printable ASCII (the vault refuses anything else), so counting
// bytes counts characters.
std::string key_preview(std::string_view key) {
    // The longer limit is tested first, as a long key would pass both tests. "abcdefghijkl" gives
    // "abcd…ijkl", "abcdefghijk" gives "…jk" and "abcdefg" only "…".
    if (key.size() >= full_preview_length) {
        return std::string(key.substr(0, 4)) + std::string(ellipsis) +
               std::string(key.substr(key.size() - 4));
    }
    if (key.size() >= tail_preview_length) {
        return std::string(ellipsis) + std::string(key.substr(key.size() - 2));
    }
    return std::string(ellipsis);
}

}  // namespace orvel::vault
