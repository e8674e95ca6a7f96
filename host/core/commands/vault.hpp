#pragma once

#include <string>

#include "bridge/command_table.hpp"

namespace orvel::commands {

// The API key vault. Placeholders: no key is kept, and the key text itself is
// never written anywhere, the log included.

struct StoreKeyArguments {
    std::string provider;
    std::string key;
    static constexpr auto fields() {
        return std::tuple{bridge::field("provider", &StoreKeyArguments::provider),
                          bridge::field("key", &StoreKeyArguments::key)};
    }
};

struct ProviderArguments {
    std::string provider;
    static constexpr auto fields() {
        return std::tuple{bridge::field("provider", &ProviderArguments::provider)};
    }
};

Result<bridge::Json> get_api_keys_metadata(const bridge::NoArguments& arguments,
                                           bridge::CommandContext& context);
Result<bridge::Json> store_api_key(const StoreKeyArguments& arguments,
                                   bridge::CommandContext& context);
Result<bridge::Json> delete_api_key(const ProviderArguments& arguments,
                                    bridge::CommandContext& context);

}  // namespace orvel::commands
