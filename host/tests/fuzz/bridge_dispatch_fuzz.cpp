// Feeds random calls through the bridge's dispatch: the caller check, the
// host command table, argument decoding, the permission set and the core
// built-in operations. An input is a sequence of calls separated by the
// record separator (0x1E), so one input can subscribe and then emit, or make
// an image and then read it; each call is one byte choosing the caller, the
// command name up to the first newline, then the request body. Subscriptions
// and resources are dropped after each input, so inputs stay independent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "command_bridge/event_hub.h"
#include "command_bridge/resource_table.h"
#include "command_bridge/router.h"
#include "commands/command_context.h"
#include "commands/host_commands.h"
#include "orvel/logger.h"
#include "permissions/file_system_scope.h"
#include "permissions/permission_set.h"

namespace {

using orvel::command_bridge::CallOutcome;
using orvel::command_bridge::ErrorKind;

struct Harness {
    Harness() {
        static_cast<void>(orvel::logging::install_global_logger(logger));
        router.install_host_commands(orvel::commands::host_commands());
        orvel::builtins::register_event_operations(router, events);
        orvel::builtins::register_path_operations(
            router, orvel::builtins::PathEnvironment{
                        .base_directory = [](std::string_view name) -> std::optional<std::string> {
                            if (name == "home") {
                                return "/home/fuzz";
                            }
                            return std::nullopt;
                        },
                        .working_directory = [] { return std::string("/work"); }});
        orvel::builtins::register_application_operations(router, {.name = "Orvel AI",
                                                                  .version = "1.0.0",
                                                                  .identifier = "ai.orvel.desktop",
                                                                  .shell_version = "0.0.0"});
        orvel::builtins::register_resource_operations(router, resources);
        orvel::builtins::register_image_operations(
            router, resources, orvel::permissions::ui_file_system_scope(),
            {.decode_bytes = [](std::span<const std::uint8_t> bytes)
                 -> orvel::Result<orvel::builtins::ImagePixels> {
                 if (bytes.size() < 2) {
                     return orvel::make_error("not an image");
                 }
                 return orvel::builtins::ImagePixels{.width = 1, .height = 1, .rgba = {0, 0, 0, 0}};
             },
             .decode_file = [](const std::string&) -> orvel::Result<orvel::builtins::ImagePixels> {
                 // The empty scope forbids every path before a file is read.
                 std::abort();
             }});
        orvel::builtins::register_unsupported_operations(router);
    }

    // Every event goes through formatting and filtering, and nowhere else.
    orvel::logging::Logger logger{orvel::logging::LogFilter::parse("trace"),
                                  orvel::logging::Colours::off, [](std::string_view) {}};
    orvel::commands::HandleCounter handles;
    orvel::command_bridge::EventHub events{
        [](const std::vector<orvel::command_bridge::EventDelivery>& deliveries) {
            for (const auto& delivery : deliveries) {
                if (!delivery.payload || delivery.payload->empty()) {
                    std::abort();
                }
            }
        }};
    orvel::command_bridge::ResourceTable resources;
    orvel::command_bridge::Router router{orvel::permissions::ui_permission_set()};
};

orvel::Caller caller_for(std::uint8_t choice) {
    orvel::Caller caller{.window_label = "main",
                         .web_view_label = "main",
                         .origin = "orvel://localhost",
                         .content = orvel::ContentOrigin::local};
    switch (choice % 4) {
        case 1:
            caller.origin = "http://127.0.0.1:4444";
            caller.content = orvel::ContentOrigin::remote;
            break;
        case 2:
            caller.window_label = "";
            caller.web_view_label = "";
            break;
        case 3:
            caller.web_view_label = "other";
            break;
        default:
            break;
    }
    return caller;
}

// What must hold for every call, whatever it was.
void check(const orvel::Caller& caller, std::string_view name, const CallOutcome& outcome) {
    const auto& permissions = orvel::permissions::ui_permission_set();
    if (!permissions.admits_caller(caller)) {
        if (outcome.ok() || outcome.error().kind != ErrorKind::not_allowed ||
            outcome.error().message != orvel::permissions::not_allowed_message(name)) {
            std::abort();
        }
        return;
    }
    if (!outcome.ok() && outcome.error().kind == ErrorKind::not_found &&
        outcome.error().message != "Command " + std::string(name) + " not found") {
        std::abort();
    }
    // Only granted operations ever run.
    if (outcome.ok() && name.find('.') != std::string_view::npos &&
        !permissions.check(name, caller).ok()) {
        std::abort();
    }
    static_cast<void>(outcome.ok() ? orvel::dump_json(outcome.value()) : outcome.error().message);
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    std::string_view input(reinterpret_cast<const char*>(data), size);  // NOLINT: bytes as text.
    orvel::command_bridge::CommandContext context{.handles = harness.handles,
                                                  .events = &harness.events};
    while (!input.empty()) {
        const auto end = input.find('\x1e');
        const auto call = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (call.empty()) {
            continue;
        }
        const auto caller = caller_for(static_cast<std::uint8_t>(call.front()));
        const auto rest = call.substr(1);
        const auto newline = rest.find('\n');
        const auto name = rest.substr(0, newline);
        const auto body =
            newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        check(caller, name,
              orvel::command_bridge::dispatch_now(harness.router, context, caller, name, body));
    }
    for (const auto* owner : {"main", "other", ""}) {
        harness.events.forget_web_view(owner);
        harness.resources.forget_owner(owner);
    }
    return 0;
}
