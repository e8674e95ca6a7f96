/*
 * Connects the page's terminal commands to the session registry, and the registry's callbacks to
 * page events. Commands go inward: each handler fetches the registry from the context, makes one
 * call on it and turns the outcome into JSON or an error. Output and exits come back through the
 * callbacks built by terminal_session_events, under event names that contain the session id. The
 * id returned by pty_spawn is thus the key to both directions: later commands pass it in, and the
 * page needs it to name the events it listens for.
 */
#include "commands/terminal_commands.h"

#include "base/log_targets.h"
#include "command_bridge/event_hub.h"

namespace orvel::commands {
namespace {

// Turns a missing registry into an ordinary command error, so handlers can use the pointer without
// a null check of their own. The pointer is borrowed from the context; handlers must not delete
// it.
Result<terminal::SessionRegistry*> registry_of(const command_bridge::CommandContext& context) {
    if (context.terminals == nullptr) {
        return make_error("terminal sessions are not available in this host");
    }
    return context.terminals;
}

// Adapts registry calls that yield only a status: a failure is passed on as the command's error,
// and success becomes null.
Result<Json> nothing_or_error(const Status& status) {
    ORVEL_TRY(status);
    return Json(nullptr);
}

// Keeps zero apart from absence: exit code 0 is written as 0, a missing code as null.
Json optional_number(const std::optional<int>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Names the signal when one ended the session, and the exit code otherwise.
void log_end(terminal::SessionId id, const terminal::ExitStatus& status) {
    // The signal is tested first, so it wins in the log if both are set. The exit event carries
    // both members regardless.
    if (status.signal) {
        pty_log.info("Terminal session {} ended with signal {}", id, *status.signal);
    } else if (status.code) {
        pty_log.info("Terminal session {} ended with code {}", id, *status.code);
    } else {
        pty_log.info("Terminal session {} ended with an unknown status", id);
    }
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
Result<Json> pty_spawn(const PtySpawnArguments& arguments,
                       command_bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    // Omitted arguments become an empty list and an omitted directory becomes "~", handed over
    // unexpanded. An omitted environment and an empty one both give an empty list of entries.
    terminal::SpawnRequest request{.command = arguments.command,
                                   .arguments = arguments.args.value_or(std::vector<std::string>{}),
                                   .working_directory = arguments.cwd.value_or("~"),
                                   .environment = {}};
    if (arguments.env) {
        request.environment.assign(arguments.env->begin(), arguments.env->end());
    }
    // A failed spawn returns here, so the start is logged only for a session that has an id.
    auto id = ORVEL_TRY(registry->spawn(request));
    pty_log.info("Terminal session {} started: {}", id, arguments.command);
    return Json(id);
}

// The input may be anything the user typed, passwords included: it is never
// logged.
Result<Json> pty_write(const PtyWriteArguments& arguments,
                       command_bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    return nothing_or_error(registry->write(arguments.session_id, arguments.data));
}

Result<Json> pty_resize(const PtyResizeArguments& arguments,
                        command_bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    // Rows and columns are both 16-bit numbers, so naming the members guards against swapping them
    // unnoticed.
    return nothing_or_error(
        registry->resize(arguments.session_id,
                         terminal::WindowSize{.rows = arguments.rows, .cols = arguments.cols}));
}

Result<Json> pty_kill(const PtySessionArguments& arguments,
                      command_bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    return nothing_or_error(registry->kill(arguments.session_id));
}

Result<Json> pty_ack(const PtyAcknowledgeArguments& arguments,
                     command_bridge::CommandContext& context) {
    auto registry = ORVEL_TRY(registry_of(context));
    // The count arrives as 64 bits and is converted to the registry's size type, which keeps every
    // value where std::size_t is also 64 bits wide.
    return nothing_or_error(
        registry->acknowledge(arguments.session_id, static_cast<std::size_t>(arguments.bytes)));
}

// Both callbacks hold a reference to the hub, so it must outlive whatever keeps the returned
// object.
terminal::SessionEvents terminal_session_events(command_bridge::EventHub& events) {
    return terminal::SessionEvents{
        .output =
            [&events](terminal::SessionId id, std::string bytes) {
                // The bytes are moved to avoid copying the output. The result of emitting is
                // dropped, so a failed delivery is not reported back to the session.
                static_cast<void>(events.emit_bytes(terminal_output_event(id), std::move(bytes)));
            },
        .ended =
            [&events](terminal::SessionId id, terminal::ExitStatus status) {
                // Logged before emitting, so the end is on record even if the event is not
                // delivered. A normal exit with code 0 sends {"code": 0, "signal": null}.
                log_end(id, status);
                static_cast<void>(events.emit(terminal_exit_event(id),
                                              Json{{"code", optional_number(status.code)},
                                                   {"signal", optional_number(status.signal)}}));
            },
    };
}

}  // namespace orvel::commands
