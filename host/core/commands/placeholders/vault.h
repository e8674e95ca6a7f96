#pragma once

#include <string>

#include "commands/command_context.h"

namespace orvel::commands {

// The API key vault. Placeholders: no key is kept, and the key text itself is
// never written anywhere, the log included.

struct StoreKeyArguments {
    std::string provider;
    std::string key;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("provider", &StoreKeyArguments::provider),
                          command_bridge::field("key", &StoreKeyArguments::key)};
    }
};

struct ProviderArguments {
    std::string provider;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("provider", &ProviderArguments::provider)};
    }
};

Result<Json> get_api_keys_metadata(const command_bridge::NoArguments& arguments,
                                   command_bridge::CommandContext& context);
Result<Json> store_api_key(const StoreKeyArguments& arguments,
                           command_bridge::CommandContext& context);
Result<Json> delete_api_key(const ProviderArguments& arguments,
                            command_bridge::CommandContext& context);

}  // namespace orvel::commands
