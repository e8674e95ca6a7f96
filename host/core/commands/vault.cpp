/*
 * Serves fixed key metadata and accepts store and delete requests without keeping anything, so
 * neither request affects a later listing. Apart from the empty-key refusal, the commands here
 * succeed with constant data or null.
 */
#include "commands/vault.hpp"

#include "commands/log_targets.hpp"
#include "commands/records.hpp"
#include "orvel/logger.h"

namespace orvel::commands {

Result<bridge::Json> get_api_keys_metadata(const bridge::NoArguments& /*arguments*/,
                                           bridge::CommandContext& /*context*/) {
    // The array order is fixed. The second entry has no last use, which to_json writes as null
    // instead of dropping the member.
    return bridge::Json::array({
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
Result<bridge::Json> store_api_key(const StoreKeyArguments& arguments,
                                   bridge::CommandContext& /*context*/) {
    // Refusing first means an empty key produces an error and no log line. The length is the sole
    // test: a single space is accepted.
    if (arguments.key.empty()) {
        return make_error("API key must not be empty");
    }
    // The message is joined from two strings, so the level is checked first to skip that work when
    // Info is off.
    if (logging::log_enabled(logging::Level::Info, vault_log_target)) {
        logging::log(logging::Level::Info, vault_log_target,
                     "Store API key stub for provider: " + arguments.provider);
    }
    return bridge::Json(nullptr);
}

// There is no lookup, so deleting an unknown provider, or the same one twice, also answers null.
Result<bridge::Json> delete_api_key(const ProviderArguments& arguments,
                                    bridge::CommandContext& /*context*/) {
    if (logging::log_enabled(logging::Level::Info, vault_log_target)) {
        logging::log(logging::Level::Info, vault_log_target,
                     "Delete API key stub for provider: " + arguments.provider);
    }
    return bridge::Json(nullptr);
}

}  // namespace orvel::commands
