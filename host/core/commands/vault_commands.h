#pragma once

#include <optional>
#include <string>

#include "commands/command_context.h"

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
        return std::tuple{command_bridge::field("label", &CreateKeyArguments::label),
                          command_bridge::field("provider", &CreateKeyArguments::provider),
                          command_bridge::field("baseUrl", &CreateKeyArguments::base_url),
                          command_bridge::field("key", &CreateKeyArguments::key)};
    }
};

struct KeyIdArguments {
    std::string id;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("id", &KeyIdArguments::id)};
    }
};

Result<Json> vault_list(const command_bridge::NoArguments& arguments,
                        command_bridge::CommandContext& context);
Result<Json> vault_create(const CreateKeyArguments& arguments,
                          command_bridge::CommandContext& context);
Result<Json> vault_delete(const KeyIdArguments& arguments, command_bridge::CommandContext& context);
// Answers later, once the provider has: a provider that stalls holds no
// worker while the test waits for it.
void vault_test(const KeyIdArguments& arguments, command_bridge::CommandContext& context,
                command_bridge::CommandReply reply);

}  // namespace orvel::commands
