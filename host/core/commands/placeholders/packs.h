#pragma once

#include <string>

#include "commands/command_context.h"

namespace orvel::commands {

// Pack management. Every command is a placeholder for the real installer: it
// checks its input and answers fixed data; nothing is fetched or written.

struct InstallFromUrlArguments {
    std::string url;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("url", &InstallFromUrlArguments::url)};
    }
};

struct InstallFromFileArguments {
    std::string path;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("path", &InstallFromFileArguments::path)};
    }
};

struct UninstallPackArguments {
    std::string pack_id;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("packId", &UninstallPackArguments::pack_id)};
    }
};

Result<Json> load_packs(const command_bridge::NoArguments& arguments,
                        command_bridge::CommandContext& context);
Result<Json> install_pack_from_url(const InstallFromUrlArguments& arguments,
                                   command_bridge::CommandContext& context);
Result<Json> install_pack_from_file(const InstallFromFileArguments& arguments,
                                    command_bridge::CommandContext& context);
Result<Json> uninstall_pack(const UninstallPackArguments& arguments,
                            command_bridge::CommandContext& context);

}  // namespace orvel::commands
