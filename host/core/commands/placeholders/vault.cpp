/*
 * Answers the key commands with fixed data. Storing and deleting touch no shared state, so the
 * listing stays the same whatever was called before it.
 */
#include "commands/placeholders/vault.h"

#include "base/log_targets.h"
#include "commands/placeholders/records.h"

namespace orvel::commands {

// The two records cover both shapes a reader must handle: one with a key and a last use, and one
// without a key, whose last_used_at becomes null.
Result<Json> get_api_keys_metadata(const command_bridge::NoArguments& /*arguments*/,
                                   command_bridge::CommandContext& /*context*/) {
    return Json::array({
        to_json(KeyMetadataRecord{.provider = "anthropic",
                                  .label = "Anthropic API Key",
                                  .has_key = true,
                                  .last_used_at = "2026-04-19T10:00:00Z",
                                  .created_at = "2026-04-15T00:00:00Z"}),
        to_json(KeyMetadataRecord{.provider = "openai",
                                  .label = "OpenAI API Key",
                                  .has_key = false,
                                  .last_used_at = std::nullopt,
                                  .created_at = "2026-04-15T00:00:00Z"}),
    });
}

// Only the provider is logged; the key is secret.
Result<Json> store_api_key(const StoreKeyArguments& arguments,
                           command_bridge::CommandContext& /*context*/) {
    // The check comes before the log line, so a refused call leaves no entry. Only a zero-length
    // key is refused; a key of blanks passes, and the provider is not checked.
    if (arguments.key.empty()) {
        return make_error("API key must not be empty");
    }
    vault_log.info("Store API key stub for provider: {}", arguments.provider);
    return Json(nullptr);
}

Result<Json> delete_api_key(const ProviderArguments& arguments,
                            command_bridge::CommandContext& /*context*/) {
    // Any provider name succeeds, including one that is not in the listing.
    vault_log.info("Delete API key stub for provider: {}", arguments.provider);
    return Json(nullptr);
}

}  // namespace orvel::commands
