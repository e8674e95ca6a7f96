#include "commands/vault_commands.h"

#include <memory>
#include <utility>

#include "vault/key_vault.h"

namespace orvel::commands {
namespace {

// A host built without a keychain (a test's, for instance) refuses every
// vault command the way a desktop without one does.
Result<vault::KeyVault*> key_vault_of(const command_bridge::CommandContext& context) {
    if (context.key_vault == nullptr) {
        return make_error("the system keychain is not available: this host has none");
    }
    return context.key_vault;
}

}  // namespace

Result<Json> vault_list(const command_bridge::NoArguments& /*arguments*/,
                        command_bridge::CommandContext& context) {
    auto key_vault = ORVEL_TRY(key_vault_of(context));
    auto records = ORVEL_TRY(key_vault->list());
    auto listing = Json::array();
    for (const auto& record : records) {
        listing.push_back(vault::to_json(record));
    }
    return listing;
}

Result<Json> vault_create(const CreateKeyArguments& arguments,
                          command_bridge::CommandContext& context) {
    auto key_vault = ORVEL_TRY(key_vault_of(context));
    auto record = ORVEL_TRY(key_vault->create(vault::NewKey{.label = arguments.label,
                                                            .provider = arguments.provider,
                                                            .base_url = arguments.base_url,
                                                            .key = arguments.key}));
    return vault::to_json(record);
}

Result<Json> vault_delete(const KeyIdArguments& arguments,
                          command_bridge::CommandContext& context) {
    auto key_vault = ORVEL_TRY(key_vault_of(context));
    ORVEL_TRY(key_vault->remove(arguments.id));
    return Json(nullptr);
}

void vault_test(const KeyIdArguments& arguments, command_bridge::CommandContext& context,
                command_bridge::CommandReply reply) {
    auto key_vault = key_vault_of(context);
    if (!key_vault.ok()) {
        std::move(reply)(make_error(key_vault.error().message));
        return;
    }
    // The reply is shared with the vault's continuation, which may run on
    // another thread after this handler has returned; a std::function must
    // be copyable, so the move-only reply travels behind a shared pointer.
    auto shared_reply = std::make_shared<command_bridge::CommandReply>(std::move(reply));
    key_vault.value()->test(arguments.id, [shared_reply](Result<vault::KeyTestResult> result) {
        if (!result.ok()) {
            std::move (*shared_reply)(make_error(result.error().message));
            return;
        }
        std::move (*shared_reply)(vault::to_json(result.value()));
    });
}

}  // namespace orvel::commands
