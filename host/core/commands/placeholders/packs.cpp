/*
 * Answers the pack commands with fixed records after checking the input. Refusals take two forms:
 * a bad URL fails the call itself, while an empty path gives a successful call whose result says
 * success is false. No state is kept between calls, so installing or uninstalling never changes
 * what load_packs lists.
 */
#include "commands/placeholders/packs.h"

#include "base/log_targets.h"
#include "commands/placeholders/records.h"
#include "url/url.h"

namespace orvel::commands {
namespace {

// The agent's pack_id repeats the pack's own id, so the two must change together.
LocalPackRecord sample_pack() {
    return LocalPackRecord{
        .id = "hello-world",
        .name = "hello-world",
        .display_name = "Hello World Pack",
        .version = "1.0.0",
        .description = "Demo pack",
        .author = {.name = "Orvel AI", .email = "support@orvel.ai", .url = std::nullopt},
        .installed_at = "2026-04-19T00:00:00Z",
        .pack_dir = "~/.orvel/packs/hello-world/",
        .agents = {AgentRecord{.id = "agent-hello",
                               .pack_id = "hello-world",
                               .display_name = "Hello World Agent",
                               .status = "live",
                               .provider = "anthropic",
                               .model = "claude-haiku-4-5",
                               .system_prompt_tokens = 42}},
    };
}

// Shared by both install commands. Its pack id, "stub-pack", is not the "hello-world" that
// load_packs lists.
Json accepted_install() {
    return to_json(InstallResult{.success = true,
                                 .pack_id = "stub-pack",
                                 .error = std::nullopt,
                                 .preflight_warnings = std::nullopt});
}

}  // namespace

Result<Json> load_packs(const command_bridge::NoArguments& /*arguments*/,
                        command_bridge::CommandContext& /*context*/) {
    // The single pack is still wrapped in an array, since the answer is a list.
    return Json::array({to_json(sample_pack())});
}

Result<Json> install_pack_from_url(const InstallFromUrlArguments& arguments,
                                   command_bridge::CommandContext& /*context*/) {
    const auto parsed = url::parse(arguments.url);
    if (!parsed.ok()) {
        return make_error("Invalid URL");
    }
    const auto& address = parsed.value();
    if (address.scheme != "http" && address.scheme != "https") {
        return make_error("Only http/https URLs allowed");
    }
    // The host is optional, so its presence must be tested before it is dereferenced.
    if (!address.host || address.host->empty()) {
        return make_error("URL must have a host");
    }
    return accepted_install();
}

// Only the emptiness of the text is tested: the file itself is never read.
Result<Json> install_pack_from_file(const InstallFromFileArguments& arguments,
                                    command_bridge::CommandContext& /*context*/) {
    // A path of one space passes, as does a path to a file that does not exist.
    if (arguments.path.empty()) {
        return to_json(InstallResult{.success = false,
                                     .pack_id = std::nullopt,
                                     .error = "Path must not be empty",
                                     .preflight_warnings = std::nullopt});
    }
    return accepted_install();
}

Result<Json> uninstall_pack(const UninstallPackArguments& arguments,
                            command_bridge::CommandContext& /*context*/) {
    // Any id is accepted, installed or not, and the answer is null.
    packs_log.info("Uninstall stub called for pack: {}", arguments.pack_id);
    return Json(nullptr);
}

}  // namespace orvel::commands
