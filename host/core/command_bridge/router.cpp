/*
 * Decides what a page's call may reach and then runs it. `Router::route` turns a caller and a name
 * into a refusal, a host command or an operation without running anything; `run_route` carries
 * that out and guards the reply; `parse_arguments` makes the JSON object in between.
 * `dispatch_now` strings the three together for callers that need the outcome on return.
 */
#include "command_bridge/router.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "base/log_targets.h"
#include "command_bridge/argument_limits.h"
#include "orvel/json_depth.h"

namespace orvel::command_bridge {
namespace {

// Counted in bytes: a name of 70 bytes is logged as its first 64 followed by three dots.
constexpr std::size_t logged_name_limit = 64;

// A refused caller chose the command name itself: it is shortened and its
// control characters replaced before it reaches the log, so the log cannot
// be forged through it.
std::string printable(std::string_view text) {
    std::string shown;
    for (const char character : text.substr(0, logged_name_limit)) {
        // Where `char` is signed, bytes from 0x80 up would be negative and count as control
        // characters; as unsigned values they pass, so UTF-8 text stays readable.
        const auto code = static_cast<unsigned char>(character);
        shown += code < 0x20 || code == 0x7F ? '?' : character;
    }
    if (text.size() > logged_name_limit) {
        shown += "...";
    }
    return shown;
}

void log_refused_caller(const Caller& caller, std::string_view name) {
    // Asked first so that no strings are built for a message that would be dropped.
    if (!bridge_log.enabled(logging::Level::warn)) {
        return;
    }
    // The arguments are never logged: they may hold what a hostile page
    // wanted to smuggle in, or a secret it had no business sending.
    const auto source = caller.origin.empty() ? std::string("a page without an origin")
                                              : "origin `" + printable(caller.origin) + "`";
    bridge_log.warn(
        "Refused a call of `{}` from {} in window `{}`: only the packaged documents of the main "
        "window may call the host",
        printable(name), source, printable(caller.window_label));
}

}  // namespace

std::string unsupported_message(std::string_view operation) {
    return std::string(operation) + " is not supported on this platform";
}

Router::Router(const permissions::PermissionSet& permissions,
               std::span<const CommandEntry> host_commands)
    : m_host_commands(host_commands), m_permissions(permissions) {}

void Router::install_host_commands(std::span<const CommandEntry> host_commands) {
    // The span does not own its rows, so the table must live as long as the router can route to
    // it.
    m_host_commands = host_commands;
}

void Router::add_operation(std::string name, Operation operation) {
    // A name registered again replaces the earlier operation, including one put there by
    // `add_unsupported`.
    m_operations.insert_or_assign(std::move(name), std::move(operation));
}

void Router::add_unsupported(std::string_view name) {
    // The message is built now and held by the lambda, because `name` is only a view and may be
    // gone when the call comes.
    add_operation(
        std::string(name),
        Operation{.affinity = Affinity::main_thread,
                  .run = [message = unsupported_message(name)](
                             const Json& /*arguments*/, const Caller& /*caller*/,
                             const Reply& reply) { reply(CallOutcome::failed(message)); }});
}

bool Router::has_operation(std::string_view name) const {
    // Operations registered as unsupported count as present too.
    return m_operations.find(name) != m_operations.end();
}

Route Router::route(const Caller& caller, std::string_view name) const {
    // Comes before any lookup, so a caller that is not admitted gets the same refusal whether or
    // not the name exists.
    if (!m_permissions.admits_caller(caller)) {
        log_refused_caller(caller, name);
        return CallError{.kind = ErrorKind::not_allowed,
                         .message = permissions::not_allowed_message(name)};
    }
    // Host commands need no permission of their own beyond the caller check above, and they win
    // over an operation of the same name.
    if (const auto* command = find_command(m_host_commands, name)) {
        return HostCommandRoute{.command = command};
    }
    // The dot separates the two kinds of name: `open` can only have been a host command and is not
    // found, while `window.open` goes on to the permission check.
    if (name.find('.') == std::string_view::npos) {
        return CallError{.kind = ErrorKind::not_found,
                         .message = "Command " + std::string(name) + " not found"};
    }
    // Checked before the operation is looked up, so a caller without the grant is told that, not
    // whether the operation is there.
    if (auto granted = m_permissions.check(name, caller); !granted.ok()) {
        return CallError{.kind = ErrorKind::not_allowed, .message = granted.error().message};
    }
    const auto found = m_operations.find(name);
    if (found == m_operations.end()) {
        return CallError{.kind = ErrorKind::failed, .message = unsupported_message(name)};
    }
    // Points into the router's own map instead of copying the operation, so the router must
    // outlive the use of the route.
    return OperationRoute{.name = found->first, .operation = &found->second};
}

void run_route(const Route& route, std::string_view name, const Json& arguments,
               const Caller& caller, CommandContext& context, const Reply& reply) {
    // The reply must go out exactly once even when an operation throws after
    // replying. An operation may keep its reply and answer after this
    // function has returned (a dialog, a launch), so the wrapper owns
    // everything it uses.
    const auto replied = std::make_shared<std::atomic<bool>>(false);
    // `exchange` returns the previous value, so only the first answer sees false and passes; later
    // ones are dropped. The flag is atomic because an answer may come from another thread.
    const Reply once = [replied, reply](CallOutcome outcome) {
        if (!replied->exchange(true)) {
            reply(std::move(outcome));
        }
    };
    try {
        if (const auto* refused = std::get_if<CallError>(&route)) {
            once(*refused);
        } else if (const auto* host = std::get_if<HostCommandRoute>(&route)) {
            if (host->command->start != nullptr) {
                // If `start` throws, its reply may already have answered while being destroyed;
                // both that answer and the one in the handler below go through `once`, so just one
                // gets out.
                host->command->start(name, arguments, context, CommandReply(once, name));
            } else {
                once(host->command->run(name, arguments, context));
            }
        } else {
            std::get<OperationRoute>(route).operation->run(arguments, caller, once);
        }
    } catch (const std::exception& error) {
        once(CallOutcome::failed(std::string("internal error: ") + error.what()));
    }
}

namespace {

CallError invalid_arguments(std::string_view name, std::string_view reason) {
    return CallError{
        .kind = ErrorKind::invalid_arguments,
        .message = "invalid args for command `" + std::string(name) + "`: " + std::string(reason)};
}

}  // namespace

std::variant<Json, CallError> parse_arguments(std::string_view body, std::string_view name) {
    if (body.empty()) {
        // A call without a body counts as one with no named arguments.
        return Json::object();
    }
    // Measured on the raw text, so no value is built from input that nests too deeply.
    if (common::nests_deeper_than(body, most_argument_depth)) {
        return invalid_arguments(name, "the arguments nest deeper than " +
                                           std::to_string(most_argument_depth) + " levels");
    }
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested next.
    auto parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        return invalid_arguments(name, "the arguments are not valid JSON");
    }
    // Every command takes named arguments; reading a string or a list as no
    // arguments at all would run a command the page never asked for as such.
    if (!parsed.is_object()) {
        return invalid_arguments(name, invalid_type(parsed, "an object"));
    }
    return parsed;
}

CallOutcome dispatch_now(const Router& router, CommandContext& context, const Caller& caller,
                         std::string_view name, std::string_view body) {
    std::optional<CallOutcome> outcome;
    // Writes into a local by reference, so this function suits only routes that answer before
    // `run_route` returns.
    const Reply keep = [&outcome](CallOutcome result) { outcome.emplace(std::move(result)); };
    const auto route = router.route(caller, name);
    // Refusals are settled before the body is looked at, so a refused caller learns nothing about
    // its arguments; the null JSON merely fills the parameter.
    if (std::holds_alternative<CallError>(route)) {
        run_route(route, name, Json(), caller, context, keep);
    } else if (auto oversized = refuse_oversized_arguments(name, body.size())) {
        return std::move(*oversized);
    } else {
        auto arguments = parse_arguments(body, name);
        if (auto* refused = std::get_if<CallError>(&arguments)) {
            return *refused;
        }
        run_route(route, name, std::get<Json>(arguments), caller, context, keep);
    }
    // Turns a silent return into a failure, so the caller always has an outcome to pass on.
    if (!outcome) {
        return CallOutcome::failed("internal error: `" + std::string(name) +
                                   "` did not reply before returning");
    }
    return std::move(*outcome);
}

}  // namespace orvel::command_bridge
