#pragma once

#include <optional>
#include <string>

#include "bridge/command_table.hpp"

namespace orvel::commands {

// The API key vault the page's key list talks to: `vault_list`,
// `vault_create`, `vault_delete` and `vault_test`. Keys live in the system
// keychain behind the command context's key vault; the placeholder commands
// beside them (`store_api_key`, ...) keep their fixed answers.

struct CreateKeyArguments {
    std::string label;
    std::string provider;
    std::optional<std::string> base_url;
    std::string key;
    static constexpr auto fields() {
        return std::tuple{bridge::field("label", &CreateKeyArguments::label),
                          bridge::field("provider", &CreateKeyArguments::provider),
                          bridge::field("baseUrl", &CreateKeyArguments::base_url),
                          bridge::field("key", &CreateKeyArguments::key)};
    }
};

struct KeyIdArguments {
    std::string id;
    static constexpr auto fields() { return std::tuple{bridge::field("id", &KeyIdArguments::id)}; }
};

Result<bridge::Json> vault_list(const bridge::NoArguments& arguments,
                                bridge::CommandContext& context);
Result<bridge::Json> vault_create(const CreateKeyArguments& arguments,
                                  bridge::CommandContext& context);
Result<bridge::Json> vault_delete(const KeyIdArguments& arguments, bridge::CommandContext& context);
// Answers later, once the provider has: a provider that stalls holds no
// worker while the test waits for it.
void vault_test(const KeyIdArguments& arguments, bridge::CommandContext& context,
                bridge::CommandReply reply);

}  // namespace orvel::commands
