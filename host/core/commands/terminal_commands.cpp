#include "commands/terminal_commands.hpp"

#include <fmt/format.h>

#include "bridge/event_hub.hpp"
#include "commands/log_targets.hpp"
#include "orvel/logger.h"

namespace orvel::commands {
namespace {

Result<terminal::SessionRegistry*> registry_of(const bridge::CommandContext& context) {
    if (context.terminals == nullptr) {
        return make_error("terminal sessions are not available in this host");
    }
    return context.terminals;
}

Result<bridge::Json> nothing_or_error(const Status& status) {
    ORVEL_TRY(status);
    return bridge::Json(nullptr);
}

bridge::Json optional_number(const std::optional<int>& value) {
    return value ? bridge::Json(*value) : bridge::Json(nullptr);
}

void log_end(terminal::SessionId id, const terminal::ExitStatus& status) {
    if (!logging::log_enabled(logging::Level::Info, pty_log_target)) {
        return;
    }
    const auto how = status.signal ? fmt::format("signal {}", *status.signal)
                     : status.code ? fmt::format("code {}", *status.code)
                                   : std::string("an unknown status");
    logging::log(logging::Level::Info, pty_log_target,
                 fmt::format("Terminal session {} ended with {}", id, how));
}

}  // namespace

std::string terminal_output_event(terminal::SessionId id) {
    return "pty:data:" + std::to_string(id);
}

std::string terminal_exit_event(terminal::SessionId id) {
    return "pty:exit:" + std::to_string(id);
}

// Only the command's name is logged: its arguments and environment may carry
// secrets.
Result<bridge::Json> pty_spawn(const PtySpawnArguments& arguments,
                               bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    terminal::SpawnRequest request{.command = arguments.command,
                                   .arguments = arguments.args.value_or(std::vector<std::string>{}),
                                   .working_directory = arguments.cwd.value_or("~"),
                                   .environment = {}};
    if (arguments.env) {
        request.environment.assign(arguments.env->begin(), arguments.env->end());
    }
    auto id = ORVEL_TRY(registry->spawn(request));
    if (logging::log_enabled(logging::Level::Info, pty_log_target)) {
        logging::log(logging::Level::Info, pty_log_target,
                     fmt::format("Terminal session {} started: {}", id, arguments.command));
    }
    return bridge::Json(id);
}

// The input may be anything the user typed, passwords included: it is never
// logged.
Result<bridge::Json> pty_write(const PtyWriteArguments& arguments,
                               bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    return nothing_or_error(registry->write(arguments.session_id, arguments.data));
}

Result<bridge::Json> pty_resize(const PtyResizeArguments& arguments,
                                bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    return nothing_or_error(
        registry->resize(arguments.session_id,
                         terminal::WindowSize{.rows = arguments.rows, .cols = arguments.cols}));
}

Result<bridge::Json> pty_kill(const PtySessionArguments& arguments,
                              bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    return nothing_or_error(registry->kill(arguments.session_id));
}

Result<bridge::Json> pty_ack(const PtyAcknowledgeArguments& arguments,
                             bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    return nothing_or_error(
        registry->acknowledge(arguments.session_id, static_cast<std::size_t>(arguments.bytes)));
}

terminal::SessionEvents terminal_session_events(bridge::EventHub& events) {
    return terminal::SessionEvents{
        .output =
            [&events](terminal::SessionId id, std::string bytes) {
                static_cast<void>(events.emit_bytes(terminal_output_event(id), std::move(bytes)));
            },
        .ended =
            [&events](terminal::SessionId id, terminal::ExitStatus status) {
                log_end(id, status);
                static_cast<void>(
                    events.emit(terminal_exit_event(id),
                                bridge::Json{{"code", optional_number(status.code)},
                                             {"signal", optional_number(status.signal)}}));
            },
    };
}

}  // namespace orvel::commands
