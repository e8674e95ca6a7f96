#pragma once

#include <string>

#include "bridge/command_table.hpp"

namespace orvel::commands {

// Pack management. Every command is a placeholder for the real installer: it
// checks its input and answers fixed data; nothing is fetched or written.

struct InstallFromUrlArguments {
    std::string url;
    static constexpr auto fields() {
        return std::tuple{bridge::field("url", &InstallFromUrlArguments::url)};
    }
};

struct InstallFromFileArguments {
    std::string path;
    static constexpr auto fields() {
        return std::tuple{bridge::field("path", &InstallFromFileArguments::path)};
    }
};

struct UninstallPackArguments {
    std::string pack_id;
    static constexpr auto fields() {
        return std::tuple{bridge::field("packId", &UninstallPackArguments::pack_id)};
    }
};

Result<bridge::Json> load_packs(const bridge::NoArguments& arguments,
                                bridge::CommandContext& context);
Result<bridge::Json> install_pack_from_url(const InstallFromUrlArguments& arguments,
                                           bridge::CommandContext& context);
Result<bridge::Json> install_pack_from_file(const InstallFromFileArguments& arguments,
                                            bridge::CommandContext& context);
Result<bridge::Json> uninstall_pack(const UninstallPackArguments& arguments,
                                    bridge::CommandContext& context);

}  // namespace orvel::commands
