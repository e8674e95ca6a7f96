#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/caller.h"
#include "command_bridge/arguments.h"
#include "command_bridge/call_outcome.h"
#include "command_bridge/command_table.h"
#include "permissions/permission_set.h"

namespace orvel::command_bridge {

// Where an operation must run. Host commands and facility work that may
// block run on the worker pool; operations that touch the toolkit run on the
// main thread and must not block it (a dialog replies when it is answered).
enum class Affinity { worker, main_thread };

// A granted operation of the window shell or one of its facilities, as a
// facility registers it.
struct Operation {
    Affinity affinity = Affinity::worker;
    std::function<void(const Json& arguments, const Caller& caller, Reply reply)> run;
};

// A call that passed every check, ready to run.
struct HostCommandRoute {
    const CommandEntry* command;
};
struct OperationRoute {
    std::string_view name;
    const Operation* operation;
};
using Route = std::variant<CallError, HostCommandRoute, OperationRoute>;

// "<operation> is not supported on this platform"
std::string unsupported_message(std::string_view operation);

// Decides what a call from the page runs, in this order: callers other than
// the packaged documents of a trusted window are refused outright; a plain
// name is a host command; a "group.operation" name must be granted by the
// permission set and registered by a facility.
class Router {
  public:
    explicit Router(const permissions::PermissionSet& permissions,
                    std::span<const CommandEntry> host_commands = {});

    // Makes `host_commands` the table that plain names are looked up in.
    void install_host_commands(std::span<const CommandEntry> host_commands);

    // Registration happens at start-up, before the first call is routed;
    // routing only reads, so workers may route concurrently afterwards.
    void add_operation(std::string name, Operation operation);
    void add_unsupported(std::string_view name);

    [[nodiscard]] Route route(const Caller& caller, std::string_view name) const;

    [[nodiscard]] const permissions::PermissionSet& permissions() const { return m_permissions; }
    [[nodiscard]] bool has_operation(std::string_view name) const;

  private:
    std::span<const CommandEntry> m_host_commands;
    const permissions::PermissionSet& m_permissions;
    std::map<std::string, Operation, std::less<>> m_operations;
};

// Runs a routed call on the calling thread. The transport calls it on a
// worker or on the main thread as the route's affinity says; tests and the
// fuzzer call it directly. A deferred host command and an operation that
// replies later may answer after it has returned. Exceptions never leave it:
// a throwing operation replies with a failure instead.
void run_route(const Route& route, std::string_view name, const Json& arguments,
               const Caller& caller, CommandContext& context, const Reply& reply);

// The deepest nesting of arrays and objects accepted in a call's arguments.
inline constexpr std::size_t most_argument_depth = 256;

// Parses a request body: the empty body counts as no arguments. A body that
// is not a JSON object, or that nests deeper than most_argument_depth, is
// refused as invalid arguments.
std::variant<Json, CallError> parse_arguments(std::string_view body, std::string_view name);

// Builds an operation from its argument struct and a function that is either
// synchronous, `Result<Json>(const Arguments&, const Caller&)`, or replies
// later, `void(const Arguments&, const Caller&, Reply)`.
template <ArgumentStruct Arguments, typename Function>
Operation make_operation(Affinity affinity, std::string name, Function function) {
    return Operation{.affinity = affinity,
                     .run = [name = std::move(name), function = std::move(function)](
                                const Json& arguments, const Caller& caller, Reply reply) {
                         auto decoded = decode_arguments<Arguments>(arguments, name);
                         if (!decoded.ok()) {
                             reply(CallError{.kind = ErrorKind::invalid_arguments,
                                             .message = decoded.error().message});
                             return;
                         }
                         if constexpr (std::is_invocable_v<const Function&, const Arguments&,
                                                           const Caller&, Reply>) {
                             function(decoded.value(), caller, std::move(reply));
                         } else {
                             reply(CallOutcome::from(function(decoded.value(), caller)));
                         }
                     }};
}

// Runs a call to completion on the calling thread, for tests and the fuzzer:
// every operation they register replies before returning.
CallOutcome dispatch_now(const Router& router, CommandContext& context, const Caller& caller,
                         std::string_view name, std::string_view body);

}  // namespace orvel::command_bridge
