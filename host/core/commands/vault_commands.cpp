#include "commands/vault_commands.hpp"

#include <memory>
#include <utility>

#include "vault/key_vault.hpp"

namespace orvel::commands {
namespace {

// A host built without a keychain (a test's, for instance) refuses every
// vault command the way a desktop without one does.
Result<vault::KeyVault*> key_vault_of(const bridge::CommandContext& context) {
    if (context.key_vault == nullptr) {
        return make_error("the system keychain is not available: this host has none");
    }
    return context.key_vault;
}

}  // namespace

Result<bridge::Json> vault_list(const bridge::NoArguments& /*arguments*/,
                                bridge::CommandContext& context) {
    auto key_vault = ORVEL_TRY(key_vault_of(context));
    auto records = ORVEL_TRY(key_vault->list());
    auto listing = bridge::Json::array();
    for (const auto& record : records) {
        listing.push_back(vault::to_json(record));
    }
    return listing;
}

Result<bridge::Json> vault_create(const CreateKeyArguments& arguments,
                                  bridge::CommandContext& context) {
    auto key_vault = ORVEL_TRY(key_vault_of(context));
    auto record = ORVEL_TRY(key_vault->create(vault::NewKey{.label = arguments.label,
                                                            .provider = arguments.provider,
                                                            .base_url = arguments.base_url,
                                                            .key = arguments.key}));
    return vault::to_json(record);
}

Result<bridge::Json> vault_delete(const KeyIdArguments& arguments,
                                  bridge::CommandContext& context) {
    auto key_vault = ORVEL_TRY(key_vault_of(context));
    ORVEL_TRY(key_vault->remove(arguments.id));
    return bridge::Json(nullptr);
}

void vault_test(const KeyIdArguments& arguments, bridge::CommandContext& context,
                bridge::CommandReply reply) {
    auto key_vault = key_vault_of(context);
    if (!key_vault.ok()) {
        std::move(reply)(make_error(key_vault.error().message));
        return;
    }
    // The reply is shared with the vault's continuation, which may run on
    // another thread after this handler has returned; a std::function must
    // be copyable, so the move-only reply travels behind a shared pointer.
    auto shared_reply = std::make_shared<bridge::CommandReply>(std::move(reply));
    key_vault.value()->test(arguments.id, [shared_reply](Result<vault::KeyTestResult> result) {
        if (!result.ok()) {
            std::move (*shared_reply)(make_error(result.error().message));
            return;
        }
        std::move (*shared_reply)(vault::to_json(result.value()));
    });
}

}  // namespace orvel::commands
